// The health checks against the real system: what each kind must not take for a pass (a file
// dated ahead of the clock, a zombie, a name given by `exec -a` or cut to the kernel's 15
// characters, the service itself, a pid file naming nothing that runs), a check stuck in the
// system, and the processes a check command leaves behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "health_checks.h"
#include "process_tools.h"
#include "service_processes.h"

namespace pk::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using cli::service::CheckResult;
using cli::service::CommandCheck;
using cli::service::FileAgeCheck;
using cli::service::PidFileCheck;
using cli::service::ProcessCheck;
using cli::service::RunCommandWithin;

const std::string kPid = std::to_string(getpid());

std::string TempPath(const std::string& name)
{
    return testing::TempDir() + "pk17-checks-" + kPid + "-" + name;
}

// A copy of a program whose file has exactly the name of the test's choosing.
struct ProgramCopy {
    ProgramCopy(const std::string& program, const std::string& name) : path_(testing::TempDir() + name)
    {
        fs::copy_file(program, path_, fs::copy_options::overwrite_existing);
    }
    ~ProgramCopy() { fs::remove(path_); }
    const std::string path_;
};

TEST(ServiceFileCheck, PassesOnlyForAFileWrittenWithinItsAgeAndNotDatedAheadOfTheClock)
{
    const std::string beat = TempPath("beat");
    const struct {
        std::chrono::seconds writtenFromNow;
        bool passes;
        const char* reason;  // what follows "file PATH"
    } cases[] = {
        {-1s, true, ""},
        {3s, true, ""},  // a file server's clock a little ahead
        {-90s, false, " was last written 1 min 30 s ago (limit 1 min)"},
        {120s, false, " is dated 2 min ahead of this computer's clock (at most 5 s allowed): its time says nothing about "
                       "when it was written"},
        {1h, false, " is dated 1 h ahead of this computer's clock (at most 5 s allowed): its time says nothing about "
                       "when it was written"},
    };
    std::atomic<bool> never{false};
    FileAgeCheck check(beat, 60s, 5s);
    for (const auto& c : cases) {
        std::ofstream(beat) << "alive";
        fs::last_write_time(beat, fs::file_time_type::clock::now() + c.writtenFromNow);
        const CheckResult result = check.Run(never);
        EXPECT_EQ(result.passed, c.passes) << c.writtenFromNow.count() << " s: " << result.reason;
        EXPECT_EQ(result.reason, c.passes ? "" : "file " + beat + c.reason);
    }
    fs::remove(beat);
    const CheckResult missing = check.Run(never);
    EXPECT_FALSE(missing.passed);
    EXPECT_EQ(missing.reason, "file " + beat + " cannot be read: No such file or directory");
}

TEST(ServiceProcessCheck, MatchesTheWholeProgramFileOfALiveProcessOnly)
{
    // Longer than the 15 characters the kernel keeps as the command name.
    const std::string name = "pk17-check-long-name-" + kPid;
    ProgramCopy program("/bin/sleep", name);
    ChildProcess running(program.path_, {name, "60"});
    ASSERT_TRUE(running.WaitForProgram(program.path_));
    // Only argv[0] says the name, as after `exec -a NAME sleep 60`.
    const std::string alias = "pk17-alias-" + kPid;
    ChildProcess renamed("/bin/sleep", {alias, "60"});
    ASSERT_TRUE(renamed.WaitForProgram("/bin/sleep"));
    // A process of the name that has ended, not yet reaped.
    const std::string ended = "pk17-zombie-" + kPid;
    ProgramCopy endedProgram("/bin/true", ended);
    ChildProcess zombie(endedProgram.path_, {ended});
    ASSERT_TRUE(WaitUntil([&] { return ProcessStateLetter(zombie.Pid()) == 'Z'; }));

    const struct {
        std::string name;
        bool passes;
        const char* what;
    } cases[] = {
        {name, true, "the program file's whole name"},
        {program.path_, true, "the program file's whole path"},
        {name.substr(0, 15), false, "the 15-character command name"},
        {name.substr(0, name.size() - 1), false, "a part of the name"},
        {"/elsewhere/" + name, false, "another path"},
        {alias, false, "a name given in argv[0] only"},
        {ended, false, "a zombie"},
    };
    std::atomic<bool> never{false};
    for (const auto& c : cases) {
        const CheckResult result = ProcessCheck(c.name, 5s).Run(never);
        EXPECT_EQ(result.passed, c.passes) << c.what << ": " << c.name;
        EXPECT_EQ(result.reason, c.passes ? "" : "no process named " + c.name + " runs") << c.what;
    }
}

// The real program as a service: a process whose program file has the name runs (it), yet the
// check fails, since the service itself is not what it watches.
TEST(ServiceProcessCheck, TheServiceItselfDoesNotCount)
{
    const std::string name = "pk17-self-" + kPid;
    ProgramCopy program(PK17_PROGRAM, name);
    char folder[] = "/tmp/pk-ports-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, output[1], 2);
    const std::string portFolder = std::string("PK_SERIAL_DIR=") + folder;
    const char* const envp[] = {portFolder.c_str(), nullptr};
    const char* const argv[] = {name.c_str(), "service", "run", "--port", "31", "--check-process", name.c_str(),
                                "--check-interval", "50", "--grace", "0", nullptr};
    pid_t service = 0;
    ASSERT_EQ(posix_spawn(&service, program.path_.c_str(), &actions, nullptr, const_cast<char* const*>(argv),
                          const_cast<char* const*>(envp)),
              0);
    posix_spawn_file_actions_destroy(&actions);
    close(output[1]);
    fcntl(output[0], F_SETFL, O_NONBLOCK);
    std::string text;
    const std::string failure = "health check failed: no process named " + name + " runs";
    const bool told = WaitUntil([&] {
        char buffer[512];
        ssize_t n = 0;
        while ((n = read(output[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, size_t(n));
        return text.find(failure) != std::string::npos;
    });
    // Seen from another process, the service is a process of that name.
    std::atomic<bool> never{false};
    const CheckResult fromOutside = ProcessCheck(name, 5s).Run(never);
    kill(service, SIGTERM);
    waitpid(service, nullptr, 0);
    close(output[0]);
    rmdir(folder);
    EXPECT_TRUE(told) << text;
    EXPECT_TRUE(fromOutside.passed) << fromOutside.reason;
}

TEST(ServicePidFileCheck, PassesOnlyForTheNumberOfAProcessThatRuns)
{
    ChildProcess live("/bin/sleep", {"sleep", "60"});
    ChildProcess zombie("/bin/true", {"true"});
    ASSERT_TRUE(WaitUntil([&] { return ProcessStateLetter(zombie.Pid()) == 'Z'; }));
    ChildProcess reaped("/bin/true", {"true"});
    const pid_t gone = reaped.Pid();
    reaped.End();
    // /proc/N answers for a thread too, which is no process of its own.
    std::atomic<pid_t> threadId{0};
    std::atomic<bool> release{false};
    std::thread thread([&] {
        threadId = pid_t(syscall(SYS_gettid));
        while (!release)
            std::this_thread::sleep_for(5ms);
    });
    ASSERT_TRUE(WaitUntil([&] { return threadId != 0; }));
    const std::string folder = TempPath("pid-folder");
    fs::create_directory(folder);

    const std::string file = TempPath("app.pid");
    const auto names = [&](pid_t pid) { return "pid file " + file + " names process " + std::to_string(pid); };
    const struct {
        std::string text;
        bool passes;
        std::string reason;
    } cases[] = {
        {std::to_string(live.Pid()) + "\n", true, ""},
        {" " + std::to_string(live.Pid()) + " \r\n", true, ""},
        {std::to_string(zombie.Pid()), false, names(zombie.Pid()) + ", which has ended (a zombie)"},
        {std::to_string(gone), false, names(gone) + ", which does not run"},
        {std::to_string(threadId), false, names(threadId) + ", which does not run"},
        {kPid, false, names(getpid()) + ", which is this service itself"},
        {"", false, "pid file " + file + " does not hold a process number"},
        {std::to_string(live.Pid()) + "abc", false, "pid file " + file + " does not hold a process number"},
        {"0", false, "pid file " + file + " does not hold a process number"},
        {"-" + std::to_string(live.Pid()), false, "pid file " + file + " does not hold a process number"},
        {"99999999999", false, "pid file " + file + " does not hold a process number"},
        {std::string(100, '1'), false, "pid file " + file + " cannot be read: holds more than 64 bytes"},
    };
    std::atomic<bool> never{false};
    PidFileCheck check(file, 5s);
    for (const auto& c : cases) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        const CheckResult result = check.Run(never);
        EXPECT_EQ(result.passed, c.passes) << c.text;
        EXPECT_EQ(result.reason, c.reason) << c.text;
    }
    fs::remove(file);
    EXPECT_EQ(check.Run(never).reason, "pid file " + file + " cannot be read: No such file or directory");
    EXPECT_EQ(PidFileCheck(folder, 5s).Run(never).reason,
              "pid file " + folder + " cannot be read: is a folder, not a file");
    fs::remove(folder);
    release = true;
    thread.join();
}

// A check stuck in the system (here the opening of a FIFO that nobody writes; a stat on a dead
// network mount hangs alike) fails at its limit instead of keeping its last verdict, fails at
// once while it stays stuck, gives way to a stop at once, and is asked afresh once it answers.
TEST(ServiceCheckTimeLimit, AStuckCheckFailsAtItsLimitAndGivesWayToAStop)
{
    const std::string fifo = TempPath("stuck.pid");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> never{false};
    PidFileCheck check(fifo, 300ms);
    CheckResult result = check.Run(never);
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.reason, "pid file " + fifo + ": the check did not answer within 300 ms");
    result = check.Run(never);
    EXPECT_FALSE(result.passed);
    EXPECT_EQ(result.reason.rfind("pid file " + fifo + ": the check has not answered for ", 0), 0u) << result.reason;
    EXPECT_NE(result.reason.find("(limit 300 ms)"), std::string::npos) << result.reason;

    PidFileCheck patient(fifo, 10min);
    std::atomic<bool> cancel{false};
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        cancel = true;
    });
    const auto asked = std::chrono::steady_clock::now();
    result = patient.Run(cancel);
    stopper.join();
    EXPECT_EQ(result.reason, "pid file " + fifo + " was stopped");
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1min) << "the stop waited for the check's limit";

    // The FIFO answers (both openings end); then it is a pid file naming a live process.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0) << std::strerror(errno);
    close(writer);
    fs::remove(fifo);
    ChildProcess live("/bin/sleep", {"sleep", "60"});
    std::ofstream(fifo) << live.Pid();
    EXPECT_TRUE(WaitUntil([&] { return (result = check.Run(never)).passed; })) << result.reason;
    fs::remove(fifo);
}

TEST(ServiceCommandCheck, SaysWhyItFails)
{
    const struct {
        const char* command;
        bool passed;
        const char* reason;
    } commands[] = {
        {"true", true, ""},
        {"echo fine; exit 0", true, ""},
        {"echo first; echo 'database down' >&2; exit 3", false,
         "command 'echo first; echo 'database down' >&2; exit 3' exited with 3: database down"},
        {"kill -9 $$", false, "exited with 137"},
        {"sleep 30", false, "command 'sleep 30' did not end within 200 ms"},
    };
    std::atomic<bool> never{false};
    for (const auto& c : commands) {
        const CheckResult result = CommandCheck(c.command, 200ms).Run(never);
        EXPECT_EQ(result.passed, c.passed) << c.command;
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
    }
}

// What the command started in the background ends with it: when it exits by itself (one
// `sleep` would be left per round otherwise), at its limit, and when the check is cancelled.
TEST(ServiceCommandCheck, WhatTheCommandStartedEndsWithIt)
{
    std::atomic<bool> never{false};
    const std::string exits = "3001." + kPid;
    const auto exited = RunCommandWithin("sleep " + exits + " & exit 0", 10s, never);
    EXPECT_EQ(exited.exitCode, 0);
    EXPECT_TRUE(WaitUntil([&] { return ProcessesWithArgument(std::string("sleep\0", 6) + exits) == 0; }, 5s));

    const std::string late = "3002." + kPid;
    const auto timedOut = RunCommandWithin("sleep " + late + " & sleep " + late, 200ms, never);
    EXPECT_TRUE(timedOut.timedOut);
    EXPECT_FALSE(timedOut.cancelled);
    EXPECT_TRUE(WaitUntil([&] { return ProcessesWithArgument(std::string("sleep\0", 6) + late) == 0; }, 5s));

    const std::string stopped = "3003." + kPid;
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        WaitUntil([&] { return ProcessesWithArgument(std::string("sleep\0", 6) + stopped) == 2; }, 5s);
        cancel = true;
    });
    const auto cancelled = RunCommandWithin("sleep " + stopped + " & sleep " + stopped, 10min, cancel);
    canceller.join();
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_FALSE(cancelled.timedOut);
    EXPECT_TRUE(WaitUntil([&] { return ProcessesWithArgument(std::string("sleep\0", 6) + stopped) == 0; }, 5s));

    const auto missing = RunCommandWithin("no-such-command-anywhere", 5s, never);
    EXPECT_TRUE(missing.started);  // the shell starts and says so
    EXPECT_EQ(missing.exitCode, 127);
    EXPECT_NE(missing.lastLine.find("not found"), std::string::npos) << missing.lastLine;
}

}  // namespace
}  // namespace pk::test

// The health checks on Windows: a command through cmd.exe with its exit code, its last line
// and its time limit (which takes down everything the command started), a process found by
// its program's whole name and never this one, a pid file, a file's age and its date ahead.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "health_checks.h"
#include "pk17_path.h"
#include "process_tools.h"

namespace {

using namespace std::chrono_literals;
using namespace pk::cli::service;

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

TEST(Pk17ServiceChecksWin, CommandsRunThroughCmdWithTheirExitCodeAndLastLine)
{
    std::atomic<bool> never{false};
    const struct {
        const char* command;
        bool passed;
        const char* reason;
    } cases[] = {
        {"exit 0", true, ""},
        {"echo fine", true, ""},
        {"echo first& echo database down& exit 3", false, "exited with 3: database down"},
        {"no-such-program-anywhere", false, "exited with 9009: "},
    };
    for (const auto& c : cases) {
        const CheckResult result = CommandCheck(c.command, 20s).Run(never);
        EXPECT_EQ(result.passed, c.passed) << c.command << ": " << result.reason;
        EXPECT_NE(result.reason.find(c.reason), std::string::npos) << result.reason;
    }
}

// pk17 keeping a silent line is a command that never ends by itself; cmd.exe starts it, so
// ending cmd.exe alone would leave it running.
TEST(Pk17ServiceChecksWin, ACommandAtItsLimitTakesWhatItStartedAlong)
{
    ASSERT_FALSE(Env("PK_EMU_PORT_SILENT").empty());
    ASSERT_FALSE(ProcessRunning("pk17"));
    const std::string command =
        "\"" + Narrow(PK17_EXE_PATH) + "\" service run --port " + Env("PK_EMU_PORT_SILENT") + " --interval 1000";
    std::atomic<bool> never{false};
    const CommandResult late = RunCommandWithin(command, 1500ms, never);
    EXPECT_TRUE(late.started) << late.error;
    EXPECT_TRUE(late.timedOut);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (ProcessRunning("pk17") && std::chrono::steady_clock::now() < deadline)
        Sleep(50);
    EXPECT_FALSE(ProcessRunning("pk17")) << "pk17 outlived its check";
    const CheckResult result = CommandCheck(command, 500ms).Run(never);
    EXPECT_EQ(result.reason.rfind("command '" + command + "' did not end within 500 ms", 0), 0u) << result.reason;
}

// What a command started and left running when it exited by itself ends with it: otherwise
// one would pile up every round.
TEST(Pk17ServiceChecksWin, WhatACommandLeftRunningEndsWhenItExits)
{
    ASSERT_FALSE(Env("PK_EMU_PORT_SILENT").empty());
    ASSERT_FALSE(ProcessRunning("pk17"));
    const std::string command = "start \"\" /b \"" + Narrow(PK17_EXE_PATH) + "\" service run --port " +
                                Env("PK_EMU_PORT_SILENT") + " --interval 1000 & ping -n 3 127.0.0.1 >nul & exit 0";
    std::atomic<bool> done{false};
    std::atomic<bool> seen{false};
    std::thread watcher([&] {
        while (!done && !seen) {
            seen = ProcessRunning("pk17");
            Sleep(20);
        }
    });
    std::atomic<bool> never{false};
    const CommandResult ran = RunCommandWithin(command, 60s, never);
    done = true;
    watcher.join();
    EXPECT_EQ(ran.exitCode, 0) << ran.lastLine;
    ASSERT_TRUE(seen) << "the command did not start pk17: " << ran.lastLine;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (ProcessRunning("pk17") && std::chrono::steady_clock::now() < deadline)
        Sleep(50);
    EXPECT_FALSE(ProcessRunning("pk17")) << "pk17 outlived the command that started it";
}

TEST(Pk17ServiceChecksWin, ProcessesByProgramNameAndFilesByAge)
{
    std::atomic<bool> never{false};
    // Wine's and Windows' own service manager.
    EXPECT_TRUE(ProcessCheck("services", 10s).Run(never).passed);
    EXPECT_TRUE(ProcessCheck("SERVICES.EXE", 10s).Run(never).passed);
    EXPECT_EQ(ProcessCheck("no-such-program", 10s).Run(never).reason, "no process named no-such-program runs");
    EXPECT_FALSE(ProcessCheck("servic", 10s).Run(never).passed);

    namespace fs = std::filesystem;
    const fs::path beat = fs::temp_directory_path() / ("pk17-beat-" + std::to_string(GetCurrentProcessId()));
    std::ofstream(beat) << "x";
    FileAgeCheck file(beat.u8string(), 60s, 10s);
    EXPECT_TRUE(file.Run(never).passed);
    fs::last_write_time(beat, fs::file_time_type::clock::now() - 2h);
    const CheckResult old = file.Run(never);
    EXPECT_FALSE(old.passed);
    EXPECT_NE(old.reason.find("was last written 2 h ago (limit 1 min)"), std::string::npos) << old.reason;
    // Not a round hour: the time the file keeps may lose the fraction of a second it was set
    // with, and an hour less a second reads "59 min 59 s".
    fs::last_write_time(beat, fs::file_time_type::clock::now() + 1h + 10min);
    const CheckResult ahead = file.Run(never);
    EXPECT_FALSE(ahead.passed);
    EXPECT_NE(ahead.reason.find("is dated 1 h 10 min ahead of this computer's clock"), std::string::npos)
        << ahead.reason;
    fs::remove(beat);
}

// A pid file passes for a process that runs; not for one that has ended (though a handle
// keeps it known), nor for this process itself.
TEST(Pk17ServiceChecksWin, PidFilesNameARunningProcessOtherThanThisOne)
{
    std::wstring line = L"cmd.exe /c exit 0";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &child));
    CloseHandle(child.hThread);
    namespace fs = std::filesystem;
    const fs::path file = fs::temp_directory_path() / ("pk17-app-" + std::to_string(GetCurrentProcessId()) + ".pid");
    std::atomic<bool> never{false};
    PidFileCheck check(file.u8string(), 10s);
    std::ofstream(file) << child.dwProcessId << "\r\n";
    const CheckResult running = check.Run(never);
    EXPECT_TRUE(running.passed) << running.reason;
    TerminateProcess(child.hProcess, 1);
    WaitForSingleObject(child.hProcess, 10000);
    const CheckResult ended = check.Run(never);
    EXPECT_NE(ended.reason.find("which has ended"), std::string::npos) << ended.reason;
    CloseHandle(child.hProcess);
    std::ofstream(file) << GetCurrentProcessId();
    EXPECT_NE(check.Run(never).reason.find("which is this service itself"), std::string::npos);
    fs::remove(file);
}

}  // namespace

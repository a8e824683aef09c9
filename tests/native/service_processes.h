// Processes for the watchdog service's tests: children started under a name of the test's
// choosing, waits with a generous bound, and a look at what runs.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace pk::test {

template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// How many processes have `marker` in their command line (arguments joined by NULs).
inline size_t ProcessesWithArgument(const std::string& marker)
{
    size_t count = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        // Read with read(): a process may end between the opening and the reading, which a
        // stream buffer reports by throwing.
        const int file = open((entry.path() / "cmdline").c_str(), O_RDONLY | O_CLOEXEC);
        if (file < 0)
            continue;
        std::string line;
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(file, buffer, sizeof buffer)) > 0)
            line.append(buffer, size_t(n));
        close(file);
        if (line.find(marker) != std::string::npos)
            ++count;
    }
    return count;
}

// The state letter of /proc/PID/status ('S', 'R', 'Z', ...), or 0.
inline char ProcessStateLetter(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("State:", 0) == 0)
            return line.size() > 7 ? line[7] : 0;
    return 0;
}

// A child running `program` with `argv` (argv[0] included, so a test can give it any name),
// killed and reaped when it goes.
class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& argv)
    {
        std::vector<char*> args;
        for (const std::string& arg : argv)
            args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, args.data(), environ) != 0)
            pid_ = 0;
    }
    ~ChildProcess() { End(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t Pid() const { return pid_; }
    // Waits until it runs `program` (posix_spawn may return before the exec).
    bool WaitForProgram(const std::string& program) const
    {
        const std::string link = "/proc/" + std::to_string(pid_) + "/exe";
        std::error_code ignored;
        const auto wanted = std::filesystem::canonical(program, ignored);
        return pid_ != 0 && WaitUntil([&] {
                   std::error_code failure;
                   return std::filesystem::read_symlink(link, failure) == wanted;
               });
    }
    // Kills it and reaps it, so that its number names no process.
    void End()
    {
        if (pid_ == 0)
            return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = 0;
    }

private:
    pid_t pid_ = 0;
};

}  // namespace pk::test

#include "process_tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>

extern char** environ;

namespace pk::cli::service {

namespace {

constexpr size_t kOutputKept = 64 * 1024;

void Drain(int fd, std::string& output)
{
    char buffer[4096];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) {
        output.append(buffer, size_t(n));
        if (output.size() > kOutputKept)
            output.erase(0, output.size() - kOutputKept);
    }
}

std::string BaseName(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<int64_t> ProcessNumber(const char* folderName)
{
    if (folderName[0] < '1' || folderName[0] > '9')
        return std::nullopt;
    char* end = nullptr;
    const long long number = std::strtoll(folderName, &end, 10);
    return *end == '\0' ? std::optional<int64_t>(number) : std::nullopt;
}

// The program file a process runs, as the kernel knows it: unlike argv[0] and the command
// name, the process cannot set it. Nothing for kernel threads, zombies, and processes of
// other users when this one may not look at them (only root sees every process's program).
std::optional<std::string> ProgramPath(int64_t pid)
{
    char target[PATH_MAX + 1];
    const std::string link = "/proc/" + std::to_string(pid) + "/exe";
    const ssize_t length = readlink(link.c_str(), target, PATH_MAX);
    if (length <= 0)
        return std::nullopt;
    std::string path(target, size_t(length));
    // A program file replaced by an upgrade while it runs is still that program.
    const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

}  // namespace

CommandResult RunCommandWithin(const std::string& command, std::chrono::milliseconds limit,
                               const std::atomic<bool>& cancel)
{
    CommandResult result;
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        result.error = std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that a command killed at its limit takes what it started along.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none, defaults;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/bin/sh", &actions, &attributes, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        result.error = std::strerror(spawned);
        return result;
    }
    result.started = true;
    fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
    std::string output;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        pollfd ready{pipeEnds[0], POLLIN, 0};
        poll(&ready, 1, 10);
        Drain(pipeEnds[0], output);
        siginfo_t ended{};
        if (waitid(P_PID, id_t(child), &ended, WEXITED | WNOHANG | WNOWAIT) == 0 && ended.si_pid == child) {
            // The shell has ended but is not reaped yet, so the number of its group cannot
            // go to another process: what it left running in the background ends here, or one
            // would pile up every round.
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        const bool late = std::chrono::steady_clock::now() >= deadline;
        if (late || cancel.load()) {
            kill(-child, SIGKILL);
            waitpid(child, &status, 0);
            result.timedOut = late;
            result.cancelled = !late;
            break;
        }
    }
    Drain(pipeEnds[0], output);
    close(pipeEnds[0]);
    if (!result.timedOut && !result.cancelled) {
        if (WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result.exitCode = 128 + WTERMSIG(status);
    }
    result.lastLine = LastLine(output);
    return result;
}

bool ProcessRunning(const std::string& name)
{
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return false;
    const bool wholePath = name.find('/') != std::string::npos;
    const int64_t self = OwnProcessId();
    bool found = false;
    while (dirent* entry = readdir(proc)) {
        const auto pid = ProcessNumber(entry->d_name);
        if (!pid || *pid == self)
            continue;
        const auto program = ProgramPath(*pid);
        if (!program || (wholePath ? *program : BaseName(*program)) != name)
            continue;
        if (ProcessStateOf(*pid) == ProcessState::Running) {
            found = true;
            break;
        }
    }
    closedir(proc);
    return found;
}

ProcessState ProcessStateOf(int64_t pid)
{
    if (pid <= 0 || pid > INT32_MAX)
        return ProcessState::Missing;
    // /proc/N also answers for the threads of a process, which are no process of their own.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    char state = 0;
    int64_t group = 0;
    while (std::getline(status, line)) {
        if (line.rfind("State:", 0) == 0 && line.size() > 7)
            state = line[line.find_first_not_of(" \t", 6)];
        else if (line.rfind("Tgid:", 0) == 0)
            group = std::strtoll(line.c_str() + 5, nullptr, 10);
    }
    if (state == 0 || group != pid)
        return ProcessState::Missing;
    return state == 'Z' || state == 'X' ? ProcessState::Ended : ProcessState::Running;
}

int64_t OwnProcessId()
{
    return int64_t(getpid());
}

}  // namespace pk::cli::service

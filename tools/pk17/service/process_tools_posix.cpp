#include "process_tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <thread>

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
        if (waitpid(child, &status, WNOHANG) == child)
            break;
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
    bool found = false;
    while (dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        const std::string folder = std::string("/proc/") + entry->d_name;
        std::string comm;
        std::getline(std::ifstream(folder + "/comm"), comm);
        // The command name is cut at 15 characters; the program path has the whole name.
        std::string argument0;
        std::getline(std::ifstream(folder + "/cmdline"), argument0, '\0');
        if (comm == name || (!argument0.empty() && BaseName(argument0) == name)) {
            found = true;
            break;
        }
    }
    closedir(proc);
    return found;
}

}  // namespace pk::cli::service

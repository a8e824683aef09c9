// What the health checks ask of the operating system: run a command under a time limit, and
// whether a process of a given name, or of a given number, runs. One implementation per system.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace pk::cli::service {

struct CommandResult {
    bool started = false;
    bool timedOut = false;   // killed at the time limit, with every process it started
    bool cancelled = false;  // killed because `cancel` was set
    int exitCode = -1;       // when it ended by itself
    std::string lastLine;    // the last non-empty line it wrote (standard output or error), shortened
    std::string error;       // why it did not start
};

// Runs `command` through the system's shell (/bin/sh -c, or cmd.exe /c) and waits at most
// `limit`. `cancel` is looked at every few milliseconds, so a stop need not wait for the limit.
// Whatever the command started ends with it: at the limit, at `cancel`, and when the command
// itself exits (a process group on POSIX, a job object on Windows). A process that leaves the
// group (setsid, a daemon's double fork) is beyond reach on POSIX.
CommandResult RunCommandWithin(const std::string& command, std::chrono::milliseconds limit,
                               const std::atomic<bool>& cancel);

// True when a process other than this one runs whose program file is `name`: the whole file
// name of its executable (on Linux the link /proc/PID/exe, which argv[0], `exec -a` and the
// 15-character command name do not change; on Windows the image file name, with or without
// ".exe", in any case), or the whole path when `name` holds a slash (or a backslash on
// Windows). Ended processes that wait to be reaped (zombies) do not count.
bool ProcessRunning(const std::string& name);

enum class ProcessState {
    Running,
    Ended,    // it has exited and waits for its parent to reap it (a zombie)
    Missing,  // no process has this number
};
// The state of the process numbered `pid`.
ProcessState ProcessStateOf(int64_t pid);
// This process's own number, which a check must never take for the process it looks for.
int64_t OwnProcessId();

// Keeps the last non-empty line of `output`, at most 200 characters of it.
std::string LastLine(const std::string& output);

}  // namespace pk::cli::service

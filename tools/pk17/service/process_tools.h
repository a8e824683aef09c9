// What the health checks ask of the operating system: run a command under a time limit, and
// whether a process of a given name runs. One implementation per system.
#pragma once

#include <atomic>
#include <chrono>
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
CommandResult RunCommandWithin(const std::string& command, std::chrono::milliseconds limit,
                               const std::atomic<bool>& cancel);

// True when a process whose program name is `name` runs. On Linux the name is the
// process's command name or the last part of its program path; on Windows the program's
// file name, with or without ".exe", in any case.
bool ProcessRunning(const std::string& name);

// Keeps the last non-empty line of `output`, at most 200 characters of it.
std::string LastLine(const std::string& output);

}  // namespace pk::cli::service

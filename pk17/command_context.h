// What every subcommand gets: its command line, where to write, and the helpers that turn
// outcomes into output and exit codes in one way for all of them.
#pragma once

#include <cstdio>
#include <string>

#include "command_line.h"
#include "device_session.h"
#include "exit_codes.h"

namespace pk::cli {

struct CommandContext {
    const Invocation& invocation;
    std::FILE* out;
    std::FILE* err;
    ConnectionSettings settings;
    bool json = false;
    // The port as the command line named it when that was a path; empty for a number or COMn.
    std::string portPath;

    // The positional argument after the subcommand words, or nothing.
    const std::string* Argument(size_t index) const;
    void Print(const std::string& text) const;         // to out, as is
    // "pk17: message" on err, one line: control characters of names from outside are escaped.
    int Fail(int code, const std::string& message) const;
};

// Opens the session's port; on failure reports it, with the port's path and the system's
// reason when the open itself failed, and returns the exit code.
int ConnectSession(const CommandContext& context, CDeviceSession& session);
// ExitOk for a clean answer; otherwise reports what went wrong with `what` and returns the
// matching code (no answer, device error).
int CheckOutcome(const CommandContext& context, const RequestOutcome& outcome, const std::string& what);

// The subcommands; `words` after the command name itself are their arguments.
int RunInfo(CommandContext& context);
int RunState(CommandContext& context);
int RunMode(CommandContext& context);
int RunReset(CommandContext& context);
int RunPress(CommandContext& context);
int RunRelays(CommandContext& context);
int RunSend(CommandContext& context);
int RunMemory(CommandContext& context);
int RunFirmware(CommandContext& context);
int RunTables(CommandContext& context);
int RunTable(CommandContext& context);
int RunScan(CommandContext& context);
int RunWatchdog(CommandContext& context);
int RunService(CommandContext& context);  // service/commands_service.cpp

}  // namespace pk::cli

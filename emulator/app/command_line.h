// Options of the PeltaKestra17Emu program.
#pragma once

#include <string>
#include <vector>

#include "pty/emulator_options.h"

namespace pk::emu {

enum class CommandLineAction { Run, ShowHelp, Fail };

struct CommandLine {
    CommandLineAction action = CommandLineAction::Run;
    EmulatorOptions options;
    std::string error;  // set when action is Fail
};

// `args` excludes the program name. Values go in the next argument or after '='.
CommandLine ParseCommandLine(const std::vector<std::string>& args);

std::string UsageText(const std::string& programName);

}  // namespace pk::emu

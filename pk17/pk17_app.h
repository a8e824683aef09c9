// The whole program behind main(): parses the command line, picks the subcommand, runs it.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace pk::cli {

// `arguments` excludes the program name. Returns the exit code.
int RunPk17(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err);

// The help text for the subcommand words given (the longest known prefix of them).
std::string HelpText(const std::vector<std::string>& words);

}  // namespace pk::cli

// The help texts of pk17 as parts, for the manual page and the shell completion that are
// made from them: one text per command, and the options that every command takes.
#pragma once

#include <string>
#include <vector>

namespace pk::cli {

// One line: what pk17 is.
const char* ToolSummary();
// The commands that have a help text of their own, in alphabetical order.
std::vector<std::string> HelpTopics();
// A command's help, from its "usage: pk17 ..." line on, without the common options; the
// overview for "" or an unknown command.
std::string CommandHelp(const std::string& topic);
// The options of every command and the exit codes.
std::string OptionsHelp();

}  // namespace pk::cli

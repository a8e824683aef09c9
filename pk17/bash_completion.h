// Bash completion for pk17, made from the usage lines of its help texts: the words a command
// takes at each place come from there, so the completion offers what --help shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pk::cli {

// The usage line(s) of one help text as word sequences without options, one per
// alternative: "memory sizes | memory read program|data|eeprom FILE" gives "memory sizes"
// and "memory read program|data|eeprom FILE". Options and their values are left out; an
// alternative that does not start with the command gets it in front.
std::vector<std::string> UsageWordLines(const std::string& command, const std::string& help);

struct CompletionWords {
    std::vector<std::string> usages;        // UsageWordLines of every command
    std::vector<std::string> valueOptions;  // without "--"
    std::vector<std::string> flagOptions;
    std::vector<uint32_t> speeds;           // the values offered after --baud
};

// A bash script that defines _pk17 and registers it with `complete` for pk17.
std::string BashCompletionScript(const CompletionWords& words);

}  // namespace pk::cli

// The command line of pk17 as words and options: options may stand anywhere, as "--name
// value" or "--name=value"; "-h" is "--help"; everything else (negative numbers included)
// is a word.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pk::cli {

struct Invocation {
    std::vector<std::string> words;              // the subcommand words and their arguments
    std::map<std::string, std::string> values;   // options that take a value
    std::map<std::string, bool> flags;           // options without a value

    bool Flag(const std::string& name) const { return flags.count(name) != 0; }
    const std::string* Value(const std::string& name) const;
};

struct ParseOutcome {
    std::optional<Invocation> invocation;
    std::string error;  // set when invocation is not
};

ParseOutcome ParseCommandLine(const std::vector<std::string>& arguments);

// The option names, without "--": those that take a value and those that do not.
const std::set<std::string>& ValueOptions();
const std::set<std::string>& FlagOptions();

// A decimal number within [min, max]; nothing for any other text.
std::optional<int64_t> ParseInteger(const std::string& text, int64_t min, int64_t max);
// A number in decimal, or in hexadecimal with 0x, within [min, max].
std::optional<int64_t> ParseIntegerOrHex(const std::string& text, int64_t min, int64_t max);
// True for text that starts with 0x or 0X.
bool IsHexText(const std::string& text);
// The 64 bits that 0x and 1 to 16 hexadecimal digits (leading zeros aside) spell; nothing
// for any other text.
std::optional<uint64_t> ParseHexBits(const std::string& text);

}  // namespace pk::cli

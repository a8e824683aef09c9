/*
 * Sorts the arguments into words, valued options and flags, and turns single texts into numbers.
 * ParseCommandLine stops at the first bad option and keeps values as text; a command checks their
 * form and range later with the number parsers, which return nothing rather than part of a number.
 * The two name sets decide how an option is read.
 */
#include "command_line.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <set>

namespace pk::cli {

namespace {

// A name missing from both sets is refused as unknown. Bash completion also uses this set to tell
// which options in a usage line are followed by a value.
const std::set<std::string> kValueOptions = {"port", "baud", "timeout-byte", "timeout-cmd", "ms",
                                             "interval", "count",
                                             // service
                                             "check-command", "check-timeout", "check-file", "check-age",
                                             "check-process", "check-pidfile", "check-interval", "grace", "poll", "metrics",
                                             "config", "service-name"};
const std::set<std::string> kFlagOptions = {"json", "help", "probe", "no-mode-change", "whole-frame", "hex",
                                            "as-service"};

std::optional<int64_t> ParseInBase(const std::string& text, int base, int64_t min, int64_t max)
{
    if (text.empty())
        return std::nullopt;
    // strtoll reports overflow through errno but does not clear it on success, so an old error
    // would spoil a good number.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, base);
    // The end of the text, not its first NUL: "5\0" "00" is no number.
    if (errno != 0 || end != text.c_str() + text.size() || text[0] == ' ' || text[0] == '+')
        return std::nullopt;
    if (value < min || value > max)
        return std::nullopt;
    return int64_t(value);
}

}  // namespace

const std::set<std::string>& ValueOptions()
{
    return kValueOptions;
}

const std::set<std::string>& FlagOptions()
{
    return kFlagOptions;
}

const std::string* Invocation::Value(const std::string& name) const
{
    const auto found = values.find(name);
    return found == values.end() ? nullptr : &found->second;
}

ParseOutcome ParseCommandLine(const std::vector<std::string>& arguments)
{
    Invocation invocation;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-h") {
            invocation.flags["help"] = true;
            continue;
        }
        // A lone "--" is an ordinary word and does not end the options; "-5" is a word too.
        if (argument.rfind("--", 0) != 0 || argument.size() == 2) {
            invocation.words.push_back(argument);
            continue;
        }
        std::string name = argument.substr(2);
        std::optional<std::string> value;
        // The first "=" splits: "--config=a=b" has the value "a=b", and "--config=" has an empty
        // value, not a missing one.
        if (const size_t equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name.resize(equals);
        }
        if (kFlagOptions.count(name) != 0) {
            if (value)
                return {std::nullopt, "option --" + name + " takes no value"};
            invocation.flags[name] = true;
        } else if (kValueOptions.count(name) != 0) {
            if (!value) {
                if (i + 1 >= arguments.size())
                    return {std::nullopt, "option --" + name + " needs a value"};
                // The next argument is taken whatever it looks like: in "--ms --json" the value is
                // "--json". A repeated option keeps its last value.
                value = arguments[++i];
            }
            invocation.values[name] = *value;
        } else {
            return {std::nullopt, "unknown option --" + name};
        }
    }
    return {invocation, ""};
}

std::optional<int64_t> ParseInteger(const std::string& text, int64_t min, int64_t max)
{
    return ParseInBase(text, 10, min, max);
}

// At least one character must follow the prefix, so callers may read text[2].
bool IsHexText(const std::string& text)
{
    return text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

std::optional<uint64_t> ParseHexBits(const std::string& text)
{
    // strtoull would skip blanks and accept a sign, so that "0x-1" became all ones; the first
    // character must therefore be a digit.
    if (!IsHexText(text) || !std::isxdigit(static_cast<unsigned char>(text[2])))
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str() + 2, &end, 16);
    if (errno != 0 || *end != '\0')
        return std::nullopt;
    return uint64_t(value);
}

std::optional<int64_t> ParseIntegerOrHex(const std::string& text, int64_t min, int64_t max)
{
    if (IsHexText(text)) {
        // ParseInBase allows a minus for decimal numbers, so without this test "0x-5" would pass
        // as -5.
        if (text[2] == '-' || text[2] == '+')
            return std::nullopt;
        return ParseInBase(text.substr(2), 16, min, max);
    }
    return ParseInBase(text, 10, min, max);
}

}  // namespace pk::cli

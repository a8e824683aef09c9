/*
 * Turns a config file and the command line into one ServiceSettings. A single table, Rules, ties
 * each key to its documentation, its parser and the wording for a bad value; the key list and the
 * option names are derived from it. ResolveServiceSettings reads and splits the file, then sends
 * the file's entries and after them the command line's options through ApplySetting, so a later
 * value overwrites an earlier one. Errors travel up as text, with each level putting its own
 * context in front.
 */
#include "service_settings.h"

#include <cctype>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>

#include "line_speeds.h"
#include "port_argument.h"
#include "small_file.h"

namespace pk::cli::service {

namespace {

constexpr Milliseconds kHour{3600000};
constexpr Milliseconds kDay{86400000};

std::string Trim(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    // Text of blanks only gives an empty string. Past this point a non-blank character exists, so
    // find_last_not_of below must find one.
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

using Setter = std::function<bool(ServiceSettings&, const std::string&)>;

// Makes the setter of a whole-millisecond key. The lambda captures by value because it lives on in
// the static rule table after this call has returned. A refused value leaves the member as it was.
Setter Millis(Milliseconds ServiceSettings::*member, int64_t min, int64_t max)
{
    return [=](ServiceSettings& s, const std::string& value) {
        const auto number = ParseInteger(value, min, max);
        if (number)
            s.*member = Milliseconds(*number);
        return number.has_value();
    };
}

// Takes seconds but stores milliseconds, so "30" becomes 30000. With zeroAllowed false, "0" and
// "0.000" are refused, which makes 0.001 the smallest value.
Setter Seconds(Milliseconds ServiceSettings::*member, Milliseconds max, bool zeroAllowed)
{
    return [=](ServiceSettings& s, const std::string& value) {
        const auto time = ParseSeconds(value, max);
        if (!time || (!zeroAllowed && time->count() == 0))
            return false;
        s.*member = *time;
        return true;
    };
}

Setter Text(std::string ServiceSettings::*member)
{
    return [=](ServiceSettings& s, const std::string& value) {
        // An empty string is how HasChecks recognises a check that is not set, so it is refused as
        // a value instead of quietly turning the check off.
        if (value.empty())
            return false;
        s.*member = value;
        return true;
    };
}

// Like Millis, but for the nested connection settings. The range given must fit in uint32_t, or
// the cast would change the number.
Setter Number(uint32_t ConnectionSettings::*member, int64_t min, int64_t max)
{
    return [=](ServiceSettings& s, const std::string& value) {
        const auto number = ParseInteger(value, min, max);
        if (number)
            s.connection.*member = uint32_t(*number);
        return number.has_value();
    };
}

// `set` stores a good value and returns true, or returns false; ApplySetting then ends its message
// with `expected`, which must read well after "is not".
struct KeyRule {
    SettingKey key;
    Setter set;
    const char* expected;  // what a bad value is told it should be
};

// A key added here is at once accepted in the file, listed by SettingKeys and looked up on the
// command line. The default texts are for documentation only: the values in force come from the
// initialisers of the settings structs, so the two must be changed together. The same goes for the
// limits and the `expected` texts.
const std::vector<KeyRule>& Rules()
{
    static const std::vector<KeyRule> rules = {
        {{"port", "none (required)", "the device's port: 3, COM3 or, on Linux, a device path"},
         [](ServiceSettings& s, const std::string& v) {
             // Parsed only to test it; the text itself is kept.
             if (!ParsePortArgument(v))
                 return false;
             s.port = v;
             return true;
         },
         "a number, COMn or a device path"},
        {{"baud", "9600", "line speed"},
         [](ServiceSettings& s, const std::string& v) {
             // The range check comes first so that the cast cannot wrap a huge number round to a
             // valid speed.
             const auto number = ParseInteger(v, 1, UINT32_MAX);
             if (!number || !IsLineSpeed(uint32_t(*number)))
                 return false;
             s.connection.baudRate = uint32_t(*number);
             return true;
         },
         "one of the device's speeds"},
        {{"timeout-byte", "200", "read interval time-out, ms"},
         Number(&ConnectionSettings::timeoutByte, 0, 600000), "0..600000 ms"},
        {{"timeout-cmd", "500", "read time-out of an answer, ms"},
         Number(&ConnectionSettings::timeoutCmd, 0, 600000), "0..600000 ms"},
        {{"interval", "1000", "ms between watchdog feeds"}, Millis(&ServiceSettings::interval, 1, kHour.count()),
         "1..3600000 ms"},
        {{"poll", "5000", "ms between reads of the mode and the relays"},
         Millis(&ServiceSettings::poll, 1, kDay.count()), "1..86400000 ms"},
        {{"grace", "30", "seconds of failing checks before feeding stops"},
         Seconds(&ServiceSettings::grace, kDay, true), "0..86400 seconds"},
        {{"check-command", "none", "a command that must exit 0 within check-timeout"},
         Text(&ServiceSettings::checkCommand), "a command"},
        {{"check-timeout", "10", "seconds each health check may take"},
         Seconds(&ServiceSettings::checkTimeout, kHour, false), "0.001..3600 seconds"},
        {{"check-file", "none", "a file that must have been written within check-age"},
         Text(&ServiceSettings::checkFile), "a path"},
        {{"check-age", "60", "seconds since the check file was last written"},
         Seconds(&ServiceSettings::checkAge, kDay * 366, false), "0.001..31622400 seconds"},
        {{"check-process", "none", "a process whose program file has this name (or path) must run"},
         Text(&ServiceSettings::checkProcess), "a program's file name or path"},
        {{"check-pidfile", "none", "a file holding the number of a process that must run"},
         Text(&ServiceSettings::checkPidFile), "a path"},
        {{"check-interval", "5000", "ms between rounds of the health checks"},
         Millis(&ServiceSettings::checkInterval, 1, kHour.count()), "1..3600000 ms"},
        {{"metrics", "none (off)", "HOST:PORT of the metrics endpoint; a bare PORT is on 127.0.0.1"},
         [](ServiceSettings& s, const std::string& v) {
             // Assigned before it is tested, so unlike the other setters a bad value leaves
             // `metrics` empty.
             s.metrics = ParseMetricsAddress(v);
             return s.metrics.has_value();
         },
         "HOST:PORT or PORT"},
    };
    return rules;
}

// Matches the exact name, case included, and returns null for an unknown key. The pointer stays
// valid because the table is static and const.
const KeyRule* FindRule(const std::string& key)
{
    for (const KeyRule& rule : Rules())
        if (key == rule.key.name)
            return &rule;
    return nullptr;
}

}  // namespace

const std::vector<SettingKey>& SettingKeys()
{
    // Filled on the first call and then shared, so callers may keep the reference and the name
    // pointers.
    static const std::vector<SettingKey> keys = [] {
        std::vector<SettingKey> list;
        for (const KeyRule& rule : Rules())
            list.push_back(rule.key);
        return list;
    }();
    return keys;
}

std::vector<std::string> ServiceRunOptionNames()
{
    // "config" is added by hand because it is an option but not a key: a config file that names
    // another one is refused with "unknown setting".
    std::vector<std::string> names{"config"};
    for (const SettingKey& key : SettingKeys())
        names.push_back(key.name);
    return names;
}

std::optional<std::vector<ConfigEntry>> ParseConfigText(const std::string& source, std::string* error)
{
    std::string text = source;
    // rfind from position 0 looks only at the very start, so the same bytes further on are left
    // alone.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0)
        text.erase(0, 3);
    std::vector<ConfigEntry> entries;
    std::istringstream lines(text);
    std::string line;
    // Skipped lines are counted too, so the numbers in messages match those of an editor.
    for (int number = 1; std::getline(lines, line); ++number) {
        const auto refuse = [&](const std::string& why) {
            *error = "line " + std::to_string(number) + ": " + why;
            return std::nullopt;
        };
        // Removes a single CR. A line ending in CR CR LF keeps one, which the character check
        // below refuses.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > kMaxConfigLineBytes)
            return refuse("longer than " + std::to_string(kMaxConfigLineBytes) + " bytes");
        // Runs before comments are skipped, so a control character inside a comment is refused as
        // well.
        for (const char c : line) {
            if (c == '\0')
                return refuse("a NUL byte: a config file is text");
            if (c == '\r')
                return refuse("a CR inside the line: lines must end in LF or CR LF, not CR alone");
            // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for
            // control characters without the cast.
            if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F) {
                char code[8];
                std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned char>(c));
                return refuse(std::string("control character ") + code + ": a config file is text");
            }
        }
        const std::string trimmed = Trim(line);
        // A comment must start its line: "poll = 5000 # ms" gives the value "5000 # ms", which the
        // rule for poll then refuses.
        if (trimmed.empty() || trimmed[0] == '#' || trimmed[0] == ';')
            continue;
        // Only the first '=' splits, so "check-command = run a=b" keeps "run a=b" whole.
        const size_t equals = trimmed.find('=');
        if (equals == std::string::npos)
            return refuse("no '=' in '" + trimmed + "'");
        ConfigEntry entry{Trim(trimmed.substr(0, equals)), Trim(trimmed.substr(equals + 1)), number};
        // The length test keeps a lone quote from counting as both ends. Since trimming came
        // first, quotes are the way to keep blanks at the ends of a value.
        if (entry.value.size() >= 2 && entry.value.front() == '"' && entry.value.back() == '"')
            entry.value = entry.value.substr(1, entry.value.size() - 2);
        // Compares with every entry so far; kMaxConfigBytes, applied when the file is read, keeps
        // that list short.
        for (const ConfigEntry& earlier : entries) {
            if (earlier.key == entry.key)
                return refuse(entry.key + " was given on line " + std::to_string(earlier.line) + " already");
        }
        entries.push_back(entry);
    }
    return entries;
}

// Values from the file and the command line both pass through here, so they meet the same rules. A
// refusal reads like "poll: '0' is not 1..86400000 ms".
bool ApplySetting(ServiceSettings& settings, const std::string& key, const std::string& value, std::string* error)
{
    const KeyRule* rule = FindRule(key);
    if (rule == nullptr) {
        *error = "unknown setting '" + key + "'";
        return false;
    }
    // A value is read up to its first NUL by much below, so "5<NUL>00" would be 5.
    if (value.find('\0') != std::string::npos) {
        *error = key + ": the value holds a NUL byte";
        return false;
    }
    if (!rule->set(settings, value)) {
        *error = key + ": '" + value + "' is not " + rule->expected;
        return false;
    }
    return true;
}

std::optional<ServiceSettings> ResolveServiceSettings(const Invocation& invocation, std::string* error)
{
    ServiceSettings settings;
    if (const std::string* path = invocation.Value("config")) {
        // Put before any error from the file. ParseConfigText already names the line, whereas
        // ApplySetting does not, so the loop below adds it.
        const std::string file = "config file " + *path + ": ";
        const auto text = ReadSmallFile(*path, kMaxConfigBytes, error);
        if (!text) {
            *error = file + *error;
            return std::nullopt;
        }
        const auto entries = ParseConfigText(*text, error);
        if (!entries) {
            *error = file + *error;
            return std::nullopt;
        }
        // Each entry must be valid, even one that the command line goes on to override.
        for (const ConfigEntry& entry : *entries) {
            if (!ApplySetting(settings, entry.key, entry.value, error)) {
                *error = file + "line " + std::to_string(entry.line) + ": " + *error;
                return std::nullopt;
            }
        }
    }
    // Must come after the file for the command line to win. Options that were not given return
    // null and leave the value from the file or the default.
    for (const SettingKey& key : SettingKeys()) {
        if (const std::string* value = invocation.Value(key.name))
            if (!ApplySetting(settings, key.name, *value, error))
                return std::nullopt;
    }
    // Tested last, since either source may supply the port and it has no default.
    if (settings.port.empty()) {
        *error = "no port: give --port or port = ... in the config file";
        return std::nullopt;
    }
    return settings;
}

std::optional<MetricsAddress> ParseMetricsAddress(const std::string& text)
{
    MetricsAddress address;
    std::string portText = text;
    // "[::1]:9100" has its "]:" at index 4, giving host "::1" and port text "9100". A `close` of 1
    // means empty brackets. Without "]:" there is no port, and the text is refused.
    if (!text.empty() && text[0] == '[') {
        const size_t close = text.find("]:");
        if (close == std::string::npos || close == 1)
            return std::nullopt;
        address.host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else if (const size_t colon = text.rfind(':'); colon != std::string::npos) {
        address.host = text.substr(0, colon);
        portText = text.substr(colon + 1);
        // ":9100" is refused here rather than taken to mean every interface, and "::1:9100"
        // because its host part "::1" still holds a colon.
        if (address.host.empty() || address.host.find(':') != std::string::npos)
            return std::nullopt;  // an IPv6 address needs its brackets
    }
    for (char c : address.host)
        if (std::isspace(static_cast<unsigned char>(c)) || c == '/')
            return std::nullopt;
    // The range makes the cast below exact; 0 is allowed and leaves the choice of port to the
    // system.
    const auto port = ParseInteger(portText, 0, 65535);
    if (!port)
        return std::nullopt;
    address.port = uint16_t(*port);
    return address;
}

std::optional<Milliseconds> ParseSeconds(const std::string& text, Milliseconds max)
{
    const size_t point = text.find('.');
    const std::string whole = text.substr(0, point);
    std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
    // Digits are needed on both sides of a point, so ".5" and "5." are refused. A fourth decimal
    // is refused too, rather than rounded.
    if (whole.empty() || fraction.size() > 3 || (point != std::string::npos && fraction.empty()))
        return std::nullopt;
    // Leaves no room for signs, blanks, exponents or a second point, so std::stoi below gets
    // nothing but digits.
    for (char c : whole + fraction)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
    // Limiting the whole seconds first keeps the multiplication by 1000 from overflowing.
    const auto seconds = ParseInteger(whole, 0, max.count() / 1000);
    if (!seconds)
        return std::nullopt;
    // Pads on the right to make milliseconds: "1.5" has "5" become "500" and gives 1500, while
    // "1.05" gives 1050. No fraction becomes "000".
    fraction.resize(3, '0');
    const Milliseconds total(*seconds * 1000 + std::stoi(fraction));
    // The fraction can still go past the limit: with a maximum of 3600 s, "3600.5" passes the
    // check on whole seconds but totals 3600500 ms.
    if (total > max)
        return std::nullopt;
    return total;
}

}  // namespace pk::cli::service

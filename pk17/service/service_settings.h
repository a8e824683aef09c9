// What the watchdog keeper is told: the same settings from a config file and from the command
// line. The file holds "key = value" lines whose keys are the long option names; the command
// line wins over the file, and the file over the defaults.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "command_line.h"
#include "device_session.h"

namespace pk::cli::service {

using Milliseconds = std::chrono::milliseconds;

// Where the metrics endpoint listens. Loopback unless an address is given.
struct MetricsAddress {
    std::string host = "127.0.0.1";
    uint16_t port = 0;  // 0: any free port, as the operating system chooses
};

struct ServiceSettings {
    std::string port;                 // as --port takes it: 3, COM3 or a device path
    ConnectionSettings connection;    // line speed and read time-outs; portNumber set when resolved
    Milliseconds interval{1000};      // between feeds
    Milliseconds poll{5000};          // between reads of the mode and the relays
    Milliseconds grace{30000};        // feeding goes on this long after the checks start failing
    std::string checkCommand;         // must exit 0 within checkTimeout
    Milliseconds checkTimeout{10000}; // each check's time limit
    std::string checkFile;            // must have been written within checkAge
    Milliseconds checkAge{60000};
    std::string checkProcess;         // a process of this name must run
    std::string checkPidFile;         // must hold the number of a process that runs
    Milliseconds checkInterval{5000}; // between rounds of the checks
    std::optional<MetricsAddress> metrics;
    // Waits between attempts to reach a device that has gone: from the first, doubled after
    // each failure up to the last.
    Milliseconds reconnectFirst{1000};
    Milliseconds reconnectLast{30000};

    bool HasChecks() const
    {
        return !checkCommand.empty() || !checkFile.empty() || !checkProcess.empty() || !checkPidFile.empty();
    }
};

// One setting as it is written in a file or on the command line.
struct SettingKey {
    const char* name;          // the key, and the option without "--"
    const char* defaultText;   // as documented
    const char* meaning;       // one line
};
// Every key the config file takes, in the order the documentation lists them.
const std::vector<SettingKey>& SettingKeys();

struct ConfigEntry {
    std::string key;
    std::string value;
    int line = 0;
};

// A config file larger than this, or with a line longer than this, is not one (a log, a
// binary, /dev/zero named by mistake).
constexpr size_t kMaxConfigBytes = 64 * 1024;
constexpr size_t kMaxConfigLineBytes = 4096;

// Lines "key = value"; blank lines and lines whose first character (after blanks) is '#' or
// ';' are skipped. The value is everything after the first '=', trimmed, with one pair of
// surrounding double quotes removed. A UTF-8 byte order mark and CR LF line ends are allowed.
// Nothing, with `error` set to "line N: why", for a line without '=', a key given twice, a
// line longer than kMaxConfigLineBytes, and anything that is not text: a NUL or another
// control character, a CR that does not end a line (a file with CR-only line ends would
// otherwise read as one line).
std::optional<std::vector<ConfigEntry>> ParseConfigText(const std::string& text, std::string* error);

// Applies one key to `settings`; false with `error` set for an unknown key or a bad value.
bool ApplySetting(ServiceSettings& settings, const std::string& key, const std::string& value, std::string* error);

// Defaults, then the file named by --config (if any), then the command line's own options.
// Nothing, with `error` set, when a value is bad, the file cannot be read (a folder, missing,
// unreadable, larger than kMaxConfigBytes) or is not a config file, or no port is given
// anywhere. Errors of the file name it, and the line where there is one.
std::optional<ServiceSettings> ResolveServiceSettings(const Invocation& invocation, std::string* error);

// The options of `service run` that the command line takes (those of SettingKeys and
// "config"), for copying them into a service's command line.
std::vector<std::string> ServiceRunOptionNames();

// "HOST:PORT", "[IPv6]:PORT" or a bare "PORT" (loopback).
std::optional<MetricsAddress> ParseMetricsAddress(const std::string& text);
// "1.5" seconds as 1500 ms; whole milliseconds only, at most `max`.
std::optional<Milliseconds> ParseSeconds(const std::string& text, Milliseconds max);

}  // namespace pk::cli::service

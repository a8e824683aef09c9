// Where the keeper's messages go: the journal or a terminal on Linux, the event log or a
// console on Windows, a list in tests. Priorities are syslog's, as the journal reads them.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace pk::cli::service {

enum class LogPriority : int {
    Error = 3,    // the watchdog is in danger: feeding stopped, the device cannot be reached
    Warning = 4,  // a health check fails; feeding goes on within the grace
    Notice = 5,   // something came back: the link, the checks, feeding
    Info = 6,     // start, stop, the device's changes
};

// "error", "warning", "notice", "info".
const char* PriorityName(LogPriority priority);

// Every message passes Write, which escapes its control characters (log_text.h): a device
// name or a check's output cannot break a line, whichever log it goes to.
class ServiceLog {
public:
    virtual ~ServiceLog() = default;
    // May be called from any thread.
    void Write(LogPriority priority, const std::string& text);

protected:
    // One line, its control characters already escaped.
    virtual void Put(LogPriority priority, const std::string& line) = 0;
};

// One line per message on a stream: "<N>text" for the journal, which takes N as the
// priority, or "2026-12-15 12:30:01.123 warning: text" for a person.
class StreamLog : public ServiceLog {
public:
    StreamLog(std::FILE* stream, bool journal) : stream_(stream), journal_(journal) {}

protected:
    void Put(LogPriority priority, const std::string& line) override;

private:
    std::mutex lock_;
    std::FILE* stream_;
    const bool journal_;
};

// True when `stream` is connected to the journal: systemd names that connection in
// JOURNAL_STREAM as "device:inode".
bool StreamIsJournal(std::FILE* stream);

}  // namespace pk::cli::service

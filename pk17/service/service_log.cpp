/*
 * Formats and writes the keeper's log lines. Write escapes a message and hands it to the Put of
 * the concrete log; StreamLog's Put adds a journal priority or a local time and flushes.
 * StreamIsJournal finds out which of the two forms suits a stream.
 */
#include "service_log.h"

#include <chrono>
#include <cstdlib>
#include <ctime>

#include "core/device/frame_log_format.h"
#include "log_text.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace pk::cli::service {

namespace {

LogTime LocalNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    // Keeps the part below a second: 1234567 ms gives 567.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    // std::tm counts years from 1900 and months from 0, so 126 and 11 become 2026 and 12.
    return {unsigned(local.tm_year + 1900), unsigned(local.tm_mon + 1), unsigned(local.tm_mday),
            unsigned(local.tm_hour), unsigned(local.tm_min), unsigned(local.tm_sec), unsigned(millis)};
}

}  // namespace

const char* PriorityName(LogPriority priority)
{
    switch (priority) {
    case LogPriority::Error: return "error";
    case LogPriority::Warning: return "warning";
    case LogPriority::Notice: return "notice";
    case LogPriority::Info: return "info";
    }
    return "info";
}

void ServiceLog::Write(LogPriority priority, const std::string& text)
{
    Put(priority, EscapeControlCharacters(text));
}

void StreamLog::Put(LogPriority priority, const std::string& line)
{
    // Messages may come from several threads; the lock keeps each line and its flush together.
    std::lock_guard<std::mutex> guard(lock_);
    if (journal_)
        std::fprintf(stream_, "<%d>%s\n", int(priority), line.c_str());
    else
        std::fprintf(stream_, "%s %s: %s\n", FormatLogTime(LocalNow()).c_str(), PriorityName(priority), line.c_str());
    std::fflush(stream_);
}

bool StreamIsJournal(std::FILE* stream)
{
#ifdef _WIN32
    (void)stream;
    return false;
#else
    const char* named = std::getenv("JOURNAL_STREAM");
    if (named == nullptr)
        return false;
    unsigned long long device = 0, inode = 0;
    if (std::sscanf(named, "%llu:%llu", &device, &inode) != 2)
        return false;
    struct stat info {};
    if (fstat(fileno(stream), &info) != 0)
        return false;
    // Child processes inherit the variable even when their output is redirected, so its presence
    // proves nothing; the stream itself must be that device and inode.
    return static_cast<unsigned long long>(info.st_dev) == device &&
           static_cast<unsigned long long>(info.st_ino) == inode;
#endif
}

}  // namespace pk::cli::service

#include "pty/counters_file.h"

#include <cstdio>

namespace pk::emu {

std::string FormatCounters(const EmulatorCounters& c)
{
    char text[512];
    std::snprintf(text, sizeof text,
                  "requests %llu\nanswers %llu\nfaults %llu\ndropped %llu\ngarbage %llu\npartial %llu\ncorrupt %llu\n"
                  "watchdog_feeds %llu\nwatchdog_resets %llu\n"
                  "late %llu\nlost %llu\nsilenced %llu\nbad_block_reads %llu\n",
                  static_cast<unsigned long long>(c.requests), static_cast<unsigned long long>(c.answers),
                  static_cast<unsigned long long>(c.faults.Total()), static_cast<unsigned long long>(c.faults.dropped),
                  static_cast<unsigned long long>(c.faults.garbage), static_cast<unsigned long long>(c.faults.partial),
                  static_cast<unsigned long long>(c.faults.corrupt), static_cast<unsigned long long>(c.watchdogFeeds),
                  static_cast<unsigned long long>(c.watchdogResets), static_cast<unsigned long long>(c.faults.late),
                  static_cast<unsigned long long>(c.faults.lost), static_cast<unsigned long long>(c.faults.silenced),
                  static_cast<unsigned long long>(c.faults.badBlockReads));
    return text;
}

bool WriteCountersFile(const std::string& path, const EmulatorCounters& counters)
{
    const std::string temporary = path + ".tmp";
    std::FILE* file = std::fopen(temporary.c_str(), "w");
    if (file == nullptr)
        return false;
    const std::string text = FormatCounters(counters);
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    const bool closed = std::fclose(file) == 0;
    return written && closed && std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace pk::emu

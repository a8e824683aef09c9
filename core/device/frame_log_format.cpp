#include "frame_log_format.h"

#include "core/codecs/hex_bytes.h"

#include <cstdio>

namespace pk {

namespace {

std::string Hex(const uint8_t* bytes, size_t length)
{
    return length != 0 ? " " + HexBytes(bytes, length) : std::string();
}

}  // namespace

std::string FormatLogTime(const LogTime& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return text;
}

std::string FormatSentLine(const LogTime& time, int attempt, const uint8_t* frame, size_t length)
{
    const std::string kind = attempt <= 1 ? " send" : " retry " + std::to_string(attempt);
    return FormatLogTime(time) + kind + Hex(frame, length) + "\r\n";
}

std::string FormatReceivedLine(const LogTime& time, const uint8_t* frame, size_t length)
{
    return FormatLogTime(time) + " recv" + Hex(frame, length) + "\r\n";
}

std::string FormatErrorLine(const LogTime& time, uint8_t command, uint32_t resultCode, uint32_t win32ErrorCode,
                            uint32_t errorType)
{
    char text[96];
    std::snprintf(text, sizeof text, " error cmd %02X result %lu win32 %lu type %lu\r\n", unsigned(command),
                  static_cast<unsigned long>(resultCode), static_cast<unsigned long>(win32ErrorCode),
                  static_cast<unsigned long>(errorType));
    return FormatLogTime(time) + text;
}

}  // namespace pk

/*
 * Builds the text of the frame log. The line formatters put the time in front and end the line
 * with CR LF, while the two note functions return bare text, without time or line end, which
 * FormatNoteLine can wrap. Frames are printed through one hex helper.
 */
#include "frame_log_format.h"

#include "core/codecs/hex_bytes.h"

#include <cstdio>

namespace pk {

namespace {

// The separating space belongs to the bytes, so an empty frame leaves no blank before the line
// end.
std::string Hex(const uint8_t* bytes, size_t length)
{
    return length != 0 ? " " + HexBytes(bytes, length) : std::string();
}

}  // namespace

std::string FormatLogTime(const LogTime& t)
{
    char text[32];
    // The widths are minimums: normal values give 23 characters, and snprintf cuts larger ones to
    // fit the buffer.
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
    return text;
}

std::string FormatSentLine(const LogTime& time, int attempt, const uint8_t* frame, size_t length)
{
    // Attempts of 1 or less count as the first send; attempt 2 gives " retry 2".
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
    // The casts match %lu, because uint32_t need not be unsigned long.
    std::snprintf(text, sizeof text, " error cmd %02X result %lu win32 %lu type %lu\r\n", unsigned(command),
                  static_cast<unsigned long>(resultCode), static_cast<unsigned long>(win32ErrorCode),
                  static_cast<unsigned long>(errorType));
    return FormatLogTime(time) + text;
}

std::string FormatIgnoredLine(const LogTime& time, AnswerMatch why, const uint8_t* frame, size_t length)
{
    return FormatLogTime(time) + (why == AnswerMatch::Echo ? " echo" : " stale") + Hex(frame, length) + "\r\n";
}

std::string FormatNoteLine(const LogTime& time, const std::string& note)
{
    return FormatLogTime(time) + " note " + note + "\r\n";
}

std::string TransferStopNote(const TransferStop& stop)
{
    char where[96];
    // The kind is tested before the block number because memory blocks start at 0, whereas
    // firmware blocks start at 1. Block 0 of an upload can therefore stand for a mode switch.
    if (stop.kind == TransferStop::Kind::MemoryRead)
        std::snprintf(where, sizeof where, "read of memory %02X stopped at block %lu", unsigned(stop.memType),
                      static_cast<unsigned long>(stop.block));
    else if (stop.block != 0)
        std::snprintf(where, sizeof where, "upload stopped at firmware block %lu", static_cast<unsigned long>(stop.block));
    else
        std::snprintf(where, sizeof where, "upload stopped at the mode switch %02X", unsigned(stop.command));
    std::string why;
    // A refusal reports the device's result code, a failed file write the system error; both come
    // from the same error record.
    switch (stop.reason) {
    case TransferStop::Reason::NoAnswer: why = "no answer"; break;
    case TransferStop::Reason::Refused: why = "refused with error " + std::to_string(stop.error.resultCode); break;
    case TransferStop::Reason::FileNotWritten:
        why = "the file did not take the block (system error " + std::to_string(stop.error.win32ErrorCode) + ")";
        break;
    }
    return std::string(where) + ": " + why;
}

std::string ConfirmedAtNewSpeedNote(const uint8_t* request, size_t length)
{
    const auto wanted = RequestedPortSettings(request, length);
    // A request that yields no port settings is reported with speed 0.
    return "port settings unconfirmed at the old speed, confirmed at " +
           std::to_string(wanted ? wanted->baudRate : 0) + " bit/s";
}

}  // namespace pk

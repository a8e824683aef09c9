// The lines of the frame log: one per frame written, retried or received and one per
// error, each starting with the local time to the millisecond:
//   2026-12-15 12:30:01.123 send 02 01 00 01 01 01
//   2026-12-15 12:30:01.440 retry 2 02 01 00 01 01 01
//   2026-12-15 12:30:01.512 recv 02 01 00 24 01 00 ...
//   2026-12-15 12:30:04.900 error cmd 01 result 1 win32 0 type 1
//   2026-12-15 12:30:05.010 stale 02 07 00 02 0B 00 0E      (an answer meant for another request)
//   2026-12-15 12:30:05.020 echo 02 08 00 01 01 08           (the line gave the request back)
//   2026-12-15 12:30:06.300 note upload stopped at firmware block 5: refused with error 51
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/device/device_connection.h"
#include "core/protocol/answer_match.h"

namespace pk {

struct LogTime {
    unsigned year, month, day, hour, minute, second, millisecond;
};

// "2026-12-15 12:30:01.123"
std::string FormatLogTime(const LogTime& time);

// attempt 1 is a first send ("send"), later ones are retries ("retry N").
std::string FormatSentLine(const LogTime& time, int attempt, const uint8_t* frame, size_t length);
std::string FormatReceivedLine(const LogTime& time, const uint8_t* frame, size_t length);
std::string FormatErrorLine(const LogTime& time, uint8_t command, uint32_t resultCode, uint32_t win32ErrorCode,
                            uint32_t errorType);

// A valid frame that was not the answer to the request waited for.
std::string FormatIgnoredLine(const LogTime& time, AnswerMatch why, const uint8_t* frame, size_t length);
std::string FormatNoteLine(const LogTime& time, const std::string& note);

// The notes: where a transfer stopped and why; a port-settings request that the device
// answered only at its new speed.
std::string TransferStopNote(const TransferStop& stop);
std::string ConfirmedAtNewSpeedNote(const uint8_t* request, size_t length);

}  // namespace pk

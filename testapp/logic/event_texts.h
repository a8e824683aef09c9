// The texts that the test program's event sink shows, built from the events'
// values alone: no window, no COM. Portable, so that they are tested natively as tables.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/device/command_codes.h"
#include "core/device/device_reports.h"

namespace pk::testapp {

// " 02 0A 00 (hex)": a space and two upper-case digits per byte, then " (hex)".
std::wstring ByteLine(const uint8_t* bytes, size_t count);
inline std::wstring ByteLine(const std::vector<uint8_t>& bytes) { return ByteLine(bytes.data(), bytes.size()); }

// OnError with error type 1: the driver's description of `resultCode` is given.
std::wstring DriverErrorText(uint32_t resultCode, const std::wstring& description, uint8_t cmd);
// OnError with any other error type.
std::wstring OtherErrorText(uint32_t resultCode, uint32_t win32ErrorCode, uint32_t errorType, uint8_t cmd);
// The line that follows either text for a request that goes out only once (a button press,
// a relay pulse): it may have acted although its answer is missing, and where to see what it
// did. Empty for every other command.
std::wstring UnansweredActionLine(uint8_t cmd);

// What OnResponseReceived does with the result field.
struct ResponseOutcome {
    bool setsResult = false;        // false: the result field keeps its text
    std::wstring result;            // the new text when setsResult
    bool clearsStateRequest = false;  // the state text was shown: m_bStateRequested goes false
};

// `answer` is the whole answer frame (LEN at index 3, command 4, error code 5, data from 6).
// Bytes that the texts would read but the answer does not hold are never read; see the
// decisions in the comments of event_texts.cpp.
ResponseOutcome DescribeResponse(uint8_t cmd, const std::vector<uint8_t>& answer, bool stateRequested);

// The parts, for tests and for reuse; `error` is the answer's error byte.
std::wstring DeviceTypeText(const std::vector<uint8_t>& answer);
std::wstring PortSettingsText(const PortSettingsReport& settings, uint8_t error);
std::wstring DeviceModeText(const DeviceModeReport& mode, uint8_t error);
std::wstring StateText(const DeviceStateReport& state, uint8_t error);

// OnGetRelayState: relays 1 to 4, each 0 (off) or any other value (on).
using RelayStates = std::array<uint8_t, 4>;
// "OnGetRelayState", then the four states on a second line.
std::wstring RelayStateText(const RelayStates& states);

}  // namespace pk::testapp

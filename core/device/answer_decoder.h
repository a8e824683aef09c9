// Turns one checked answer, together with the request it answers, into what the driver
// object must do: the events to fire in order, the device error to record, a change of the
// port settings, a memory block to append to the dump file; and, for the tools that show
// them, the records of what the device reports about itself.
//
// Decisions about malformed input (any byte strings are safe; nothing past either frame is
// ever read, whatever its LEN byte says):
// - A field is read only when it lies before the frame's last byte, the checksum. LEN is
//   not consulted: the worker only hands over answers of LEN + 5 bytes.
// - The request's command is its byte 4, or 0 for a request shorter than 5 bytes.
// - An answer's error byte is its byte 5 only when a checksum follows it, so an answer with
//   LEN 0 or 1 has none: it records no device error and raises no event of its own.
// - An answer or request shorter than the layout of its command raises none of the
//   command's own events and has no side effect; OnResponseReceived still fires. So a 0x13
//   answer without mode and purpose, a relay answer without the state byte, a table answer
//   with fewer than 49 bytes before the checksum, a numeric field answer with fewer than
//   48 + 2 * len, a memory block answer with fewer than 72, a 0x0B request without its
//   field byte and a port-settings request of 10 bytes or less are all silent.
// - A device error 93 names the undefined table by request byte 5; without that byte only
//   the error is recorded.
// - The reports (identity, port settings, mode, state, relays) are filled in for the answers
//   of the requests that ask for them and that record no device error, whether events are
//   enabled or not. Each holds what its decoder in device_identity.h or device_reports.h
//   gives, so an answer too short for a report's fields has none (the identity, as
//   DecodeDeviceIdentity, is always there, its missing bytes 0).
// - Only OnGetFieldValue, OnGetDeviceMode (for 0x10, 0x12 and 0x13) and OnResponseReceived
//   depend on `eventsEnabled`. The structure, size and relay events answer questions the
//   client asked explicitly, and the side effects keep the driver's own state right.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/device/decoded_events.h"
#include "core/device/device_identity.h"
#include "core/device/device_reports.h"

namespace pk {

constexpr uint8_t kErrorTableNotDefined = 93;
constexpr size_t kMemoryBlockSize = 64;

struct PortSettingsChange {
    uint32_t baudRate = 0;
    uint32_t readIntervalTimeout = 0;  // milliseconds
};

struct DecodeResult {
    std::vector<DecodedEvent> events;                                // fire in this order
    std::optional<uint8_t> deviceError;                              // record as (error, unchanged, 4)
    std::optional<PortSettingsChange> portSettings;                  // apply after this answer
    std::optional<std::array<uint8_t, kMemoryBlockSize>> memoryBlock;  // append to the request's file
    // What the device reports, by the request's command:
    std::optional<DeviceIdentity> identity;                  // 0x01
    std::optional<PortSettingsReport> portSettingsReport;    // 0x02 (the device's, not a change to apply)
    std::optional<DeviceModeReport> mode;                    // 0x13
    std::optional<DeviceStateReport> state;                  // 0x75
    std::optional<RelayStateReport> relays;                  // 0x77, 0x78, 0x79
};

// The settings a port-settings request (0x03) asks for; nothing for a request too short to
// carry the speed code and the four time-out bytes.
std::optional<PortSettingsChange> RequestedPortSettings(const uint8_t* request, size_t length);

// The block number a memory block answer (0x18) echoes before its 64 bytes; nothing for an
// answer too short to hold the number and the whole block before its checksum.
std::optional<uint16_t> MemoryBlockAnswerNumber(const uint8_t* answer, size_t length);

DecodeResult DecodeAnswer(const uint8_t* request, size_t requestLength, const uint8_t* answer, size_t answerLength,
                          bool eventsEnabled);

}  // namespace pk

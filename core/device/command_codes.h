// Command codes of the requests that the driver builds, decodes answers to, or that the
// worker treats specially (a memory block request queues its successor).
#pragma once

#include <cstdint>

namespace pk {

constexpr uint8_t kCmdGetDeviceType = 0x01;
constexpr uint8_t kCmdGetPortSettings = 0x02;
constexpr uint8_t kCmdSetPortSettings = 0x03;
constexpr uint8_t kCmdSetFieldValue = 0x0A;
constexpr uint8_t kCmdGetFieldValue = 0x0B;
constexpr uint8_t kCmdTableInit = 0x0C;
constexpr uint8_t kCmdGetTableStruct = 0x0D;
constexpr uint8_t kCmdGetFieldStruct = 0x0E;
constexpr uint8_t kCmdEnterProgrammingMode = 0x10;
constexpr uint8_t kCmdFirmwareBlock = 0x11;
constexpr uint8_t kCmdEnterMainMode = 0x12;
constexpr uint8_t kCmdGetDeviceMode = 0x13;
constexpr uint8_t kCmdGetMemorySize = 0x17;
constexpr uint8_t kCmdGetMemoryBlock = 0x18;
constexpr uint8_t kCmdReset = 0x15;
constexpr uint8_t kCmdGetState = 0x75;  // also feeds the watchdog
constexpr uint8_t kCmdButtonsControl = 0x76;
constexpr uint8_t kCmdSetRelayState = 0x77;
constexpr uint8_t kCmdImpulseRelayState = 0x78;
constexpr uint8_t kCmdGetRelayState = 0x79;

// Whether a request may go out again when its answer did not come back. The answer may have
// been lost after the device acted: a button press or a relay pulse sent again would act
// twice (two short POWER presses cancel each other out), so those go out once. Everything
// else is a read, or sets a state that a second request sets the same way.
constexpr bool RequestMayBeRepeated(uint8_t command)
{
    return command != kCmdButtonsControl && command != kCmdImpulseRelayState;
}

}  // namespace pk

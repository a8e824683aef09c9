// The emulated controller without any I/O: one request frame in, the answer frame out.
// Commands are routed to units; a command no unit claims is answered with kErrorUnknownCommand.
// Time enters only through the `now` given with a request or to Tick(); timed behaviour
// (presses, pulses, the delayed power-off, the watchdog) is worked out from it lazily, so the
// answers depend on the times given and nothing else.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/buttons_unit.h"
#include "device/computer.h"
#include "device/device_frames.h"
#include "device/device_settings.h"
#include "device/device_time.h"
#include "device/firmware_unit.h"
#include "device/identity_unit.h"
#include "device/line_settings_unit.h"
#include "device/memory_unit.h"
#include "device/mode_unit.h"
#include "device/relay_unit.h"
#include "device/state_unit.h"
#include "device/table_unit.h"
#include "device/watchdog.h"

namespace pk::emu {

// A snapshot of what the device is doing, for tests and tools; hosts learn it by asking.
struct DeviceStatus {
    DeviceMode mode = DeviceMode::Main;
    uint8_t modeReason = kModeReasonMain;
    uint8_t state = kStateNormalControl;
    uint8_t flags = kDefaultStateFlags;
    uint8_t relays = kAllRelaysOn;
    bool watchdogRunning = false;
    uint32_t watchdogResets = 0;
    uint32_t watchdogFeeds = 0;
    FirmwareProgress firmware;
};

class DeviceModel {
public:
    // `baud` is the line speed the device starts at; `utf8Name` is reported by 0x01.
    DeviceModel(uint32_t baud, const std::string& utf8Name);
    explicit DeviceModel(const DeviceSettings& settings);
    DeviceModel(const DeviceModel&) = delete;
    DeviceModel& operator=(const DeviceModel&) = delete;

    // Nothing when `request` is not a valid request frame: a real device ignores such bytes.
    // Requests without a `now` are served at the latest time the model was given.
    std::optional<std::vector<uint8_t>> Answer(const std::vector<uint8_t>& request);
    std::optional<std::vector<uint8_t>> Answer(const std::vector<uint8_t>& request, DeviceTime now);
    std::vector<uint8_t> Answer(const RequestFrame& request);
    std::vector<uint8_t> Answer(const RequestFrame& request, DeviceTime now);

    // Brings timed behaviour up to `now`. A time earlier than one already given changes nothing.
    void Tick(DeviceTime now);
    DeviceTime Now() const;

    // Line settings accepted by 0x03 take effect here, after their answer left at the old speed.
    void ApplyPendingLineSettings();

    uint32_t Baud() const;
    uint32_t ByteTimeoutMs() const;
    DeviceMode Mode() const;
    // As of Now().
    DeviceStatus Status() const;
    // The memory as 0x18 would read it now, uploads included.
    const std::vector<uint8_t>& Memory(MemoryType type) const;
    // The stored bytes of a table cell; empty when there is no such cell.
    std::vector<uint8_t> TableCell(uint8_t table, uint16_t row, uint8_t field) const;

private:
    void Route(Unit& unit);

    TimeSource time_;
    Computer computer_;
    Watchdog watchdog_;
    IdentityUnit identity_;
    LineSettingsUnit lineSettings_;
    ModeUnit mode_;
    StateUnit state_;
    ButtonsUnit buttons_;
    RelayUnit relays_;
    TableUnit tables_;
    MemoryUnit memory_;
    FirmwareUnit firmware_;
    std::array<Unit*, 256> routes_{};
};

}  // namespace pk::emu

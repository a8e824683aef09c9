// The emulated controller without any I/O: one request frame in, the answer frame out.
// Commands are routed to units; a command no unit claims is answered with kErrorUnknownCommand.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/device_frames.h"
#include "device/identity_unit.h"
#include "device/line_settings_unit.h"
#include "device/mode_unit.h"
#include "device/state_unit.h"

namespace pk::emu {

class DeviceModel {
public:
    // `baud` is the line speed the device starts at; `utf8Name` is reported by 0x01.
    DeviceModel(uint32_t baud, const std::string& utf8Name);
    DeviceModel(const DeviceModel&) = delete;
    DeviceModel& operator=(const DeviceModel&) = delete;

    // Nothing when `request` is not a valid request frame: a real device ignores such bytes.
    std::optional<std::vector<uint8_t>> Answer(const std::vector<uint8_t>& request);
    std::vector<uint8_t> Answer(const RequestFrame& request);

    // Line settings accepted by 0x03 take effect here, after their answer left at the old speed.
    void ApplyPendingLineSettings();

    uint32_t Baud() const;
    uint32_t ByteTimeoutMs() const;
    DeviceMode Mode() const;

private:
    void Route(Unit& unit);

    IdentityUnit identity_;
    LineSettingsUnit lineSettings_;
    ModeUnit mode_;
    StateUnit state_;
    std::array<Unit*, 256> routes_{};
};

}  // namespace pk::emu

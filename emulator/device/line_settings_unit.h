// Answers "get port settings" (0x02) and "set port settings" (0x03).
// A new speed must not apply to the answer that confirms it: the host still listens at the old
// speed until it has that answer. So 0x03 only stages the settings; the owner of the line
// applies them once the answer has gone out.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "device/unit.h"

namespace pk::emu {

constexpr uint8_t kCommandGetLineSettings = 0x02;
constexpr uint8_t kCommandSetLineSettings = 0x03;
constexpr uint32_t kDefaultByteTimeoutMs = 200;

class LineSettingsUnit : public Unit {
public:
    // An unknown `baud` falls back to kDefaultBaud; callers validate what users type.
    explicit LineSettingsUnit(uint32_t baud);

    std::vector<uint8_t> Commands() const override;
    Reply Handle(uint8_t command, const std::vector<uint8_t>& data) override;

    void ApplyPending();
    uint32_t Baud() const;
    uint32_t ByteTimeoutMs() const;

private:
    struct Settings {
        uint8_t speedCode = 0;
        uint32_t byteTimeoutMs = kDefaultByteTimeoutMs;
    };

    Settings current_;
    std::optional<Settings> pending_;
};

}  // namespace pk::emu

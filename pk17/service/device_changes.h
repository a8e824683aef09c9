// What the keeper knows of the device, and each change of it in words for the log: the state
// and its flags (from every feed, which is the state request), the mode and the relays (from
// the polls). The first reading of each is told as it is; later ones only when they differ.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pk::cli::service {

struct DeviceView {
    std::optional<uint8_t> state;
    std::optional<uint8_t> flags;
    std::optional<uint8_t> mode;    // 0 main, otherwise programming
    std::optional<uint8_t> modeReason;
    std::optional<uint8_t> relays;  // bit 0 relay 1 .. bit 3 relay 4
};

class DeviceChanges {
public:
    // Each returns the lines to log; none when nothing changed.
    std::vector<std::string> OnState(uint8_t state, uint8_t flags);
    std::vector<std::string> OnMode(uint8_t mode, uint8_t reason);
    std::vector<std::string> OnRelays(uint8_t relays);

    const DeviceView& View() const { return view_; }

private:
    DeviceView view_;
};

}  // namespace pk::cli::service

/*
 * Turns raw readings of state, mode and relays into log lines by comparing them with the readings
 * kept in view_. An empty optional there marks a first reading, which is told whole; after that a
 * line appears for a difference and an unchanged reading gives an empty list. The comparison has
 * to come before the store, because the stored reading supplies the "before" half of the line.
 */
#include "device_changes.h"

#include "device_texts.h"

namespace pk::cli::service {

namespace {

constexpr int kRelayCount = 4;

std::string OnOff(bool on)
{
    return RelayStateText(on);
}

std::string Change(const std::string& what, const std::string& before, const std::string& after)
{
    return what + ": " + before + " -> " + after;
}

std::string ModeText(uint8_t mode, uint8_t reason)
{
    const std::string name = ModeName(mode);
    // Mode 0 is named without its reason, which matches OnMode ignoring a reason that changes
    // while the mode stays 0.
    return mode == 0 ? name : name + " (" + ModeReasonText(reason) + ")";
}

}  // namespace

std::vector<std::string> DeviceChanges::OnState(uint8_t state, uint8_t flags)
{
    std::vector<std::string> lines;
    if (!view_.state) {
        std::string line = "device state: " + StateName(state);
        for (const FlagBit& bit : StateFlagBits())
            line += std::string(", ") + bit.text + " " + OnOff((flags & bit.mask) != 0);
        lines.push_back(line);
    } else {
        if (*view_.state != state)
            lines.push_back(Change("device state", StateName(*view_.state), StateName(state)));
        for (const FlagBit& bit : StateFlagBits()) {
            // view_.flags is read on the strength of view_.state alone: OnState stores the two
            // together, so one is never set without the other.
            const bool before = (*view_.flags & bit.mask) != 0;
            const bool after = (flags & bit.mask) != 0;
            if (before != after)
                lines.push_back(Change(bit.text, OnOff(before), OnOff(after)));
        }
    }
    view_.state = state;
    view_.flags = flags;
    return lines;
}

std::vector<std::string> DeviceChanges::OnMode(uint8_t mode, uint8_t reason)
{
    std::vector<std::string> lines;
    if (!view_.mode)
        lines.push_back("device mode: " + ModeText(mode, reason));
    else if (*view_.mode != mode || (mode != 0 && *view_.modeReason != reason))
        lines.push_back(Change("device mode", ModeText(*view_.mode, *view_.modeReason), ModeText(mode, reason)));
    view_.mode = mode;
    view_.modeReason = reason;
    return lines;
}

std::vector<std::string> DeviceChanges::OnRelays(uint8_t relays)
{
    std::vector<std::string> lines;
    if (!view_.relays) {
        std::string line = "relays:";
        for (int i = 0; i < kRelayCount; ++i)
            line += std::string(i ? "," : "") + " " + std::to_string(i + 1) + " " + OnOff((relays >> i) & 1);
        lines.push_back(line);
    } else {
        for (int i = 0; i < kRelayCount; ++i) {
            // Bit i belongs to relay i + 1. Going from 0b0101 to 0b0100 differs in bit 0 alone and
            // gives one line, for relay 1.
            const bool before = (*view_.relays >> i) & 1;
            const bool after = (relays >> i) & 1;
            if (before != after)
                lines.push_back(Change("relay " + std::to_string(i + 1), OnOff(before), OnOff(after)));
        }
    }
    view_.relays = relays;
    return lines;
}

}  // namespace pk::cli::service

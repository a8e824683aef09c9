// What the connection dialog refuses before it accepts its settings or tests a connection.
#pragma once

#include <cstdint>

namespace pk::dialogs {

enum class SettingsProblem {
    None,
    NoPort,
    NoSpeed,
    NoByteTimeout,
    NoCommandTimeout,
};

struct SettingsInput {
    bool portSelected = false;
    bool speedSelected = false;
    int32_t byteTimeout = 0;
    int32_t commandTimeout = 0;
};

// The first problem, in the order a person reads the dialog: port, speed, byte time-out,
// command time-out. A time-out must be positive.
SettingsProblem CheckSettings(const SettingsInput& input);

}  // namespace pk::dialogs

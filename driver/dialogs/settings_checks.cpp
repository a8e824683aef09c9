#include "driver/dialogs/settings_checks.h"

namespace pk::dialogs {

// The connection test uses the same rule as OK: a negative time-out would reach the port as
// an unsigned value of weeks, and the test blocks the dialog for as long as it waits.
SettingsProblem CheckSettings(const SettingsInput& input)
{
    if (!input.portSelected)
        return SettingsProblem::NoPort;
    if (!input.speedSelected)
        return SettingsProblem::NoSpeed;
    if (input.byteTimeout <= 0)
        return SettingsProblem::NoByteTimeout;
    if (input.commandTimeout <= 0)
        return SettingsProblem::NoCommandTimeout;
    return SettingsProblem::None;
}

}  // namespace pk::dialogs

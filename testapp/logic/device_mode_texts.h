// The device mode as the firmware page shows it, and the reason texts that the event sink
// shares. Portable.
#pragma once

#include <cstdint>
#include <string>

namespace pk::testapp {

inline constexpr uint8_t kProgrammingMode = 1;

// The reason for entering the programming mode; empty for an unknown purpose.
std::wstring ModeChangeReason(uint8_t purpose);

// "рабочий" for mode 0; otherwise "программирования, причина перехода: " and the reason.
std::wstring FirmwareModeText(uint8_t mode, uint8_t purpose);

}  // namespace pk::testapp

// Lists the serial ports COM1 to COM63 that exist, in increasing order.
#pragma once

#include <cstdint>

namespace pk {

// Tries to open each port; lists those that open and, with `includeAccessDenied`, those
// that another program holds. Stops at `capacity`. Returns the count, or 255 without a list.
uint8_t ScanPorts(uint8_t* list, uint8_t capacity, bool includeAccessDenied);

}  // namespace pk

#include "core/transport/port_scan.h"

#include "core/transport/serial_port.h"

namespace pk {

namespace {
// COM64 and above are never offered: the dialogs size their lists for 64 entries.
constexpr unsigned kLastScannedPort = 63;
constexpr uint8_t kNoList = 255;
}  // namespace

uint8_t ScanPorts(uint8_t* list, uint8_t capacity, bool includeAccessDenied)
{
    if (list == nullptr)
        return kNoList;
    uint8_t count = 0;
    for (unsigned n = 1; n <= kLastScannedPort && count < capacity; ++n) {
        uint32_t osError = 0;
        if (serial_port::Port* port = serial_port::Open(n, &osError)) {
            serial_port::Close(port);
            list[count++] = static_cast<uint8_t>(n);
        } else if (includeAccessDenied && serial_port::IsAccessDenied(osError)) {
            list[count++] = static_cast<uint8_t>(n);
        }
    }
    return count;
}

}  // namespace pk

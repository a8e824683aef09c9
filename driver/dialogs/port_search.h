// The device search over the rows of the search dialog: every ticked port at every speed, in
// order, until the device answers. It sees the rows only through ISearchRows, so the dialog
// decides how a row is read and shown from the search thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "core/device/device_identity.h"
#include "core/device/line_speeds.h"
#include "core/transport/serial_port.h"

namespace pk::dialogs {

// One row of the search list. `found` and `baudRate` are set by a successful probe and
// never cleared by a later search.
struct PortSearchEntry {
    bool found = false;
    int32_t baudRate = 0;
    uint8_t portNumber = 0;
};

class ISearchRows {
public:
    virtual ~ISearchRows() = default;
    virtual size_t RowCount() = 0;
    // The port to probe for a row; false for a row that is not ticked or has no entry.
    virtual bool PortToProbe(size_t row, uint8_t* portNumber) = 0;
    virtual void ShowSpeedTried(size_t row, int32_t baudRate) = 0;
    // `name` is the device's name as it sent it (Windows-1251 bytes).
    virtual void MarkFound(size_t row, int32_t baudRate, const std::string& name) = 0;
    virtual void ShowNotFound(size_t row) = 0;
};

using DeviceProbe =
    std::function<bool(uint8_t portNumber, const LineSettings&, const PortTimeouts&, DeviceIdentity*)>;

// The read limits of every search probe.
PortTimeouts SearchTimeouts();
// Eight data bits, no parity, one stop bit at `baudRate`.
LineSettings SearchLineSettings(int32_t baudRate);

// Runs on the search thread. `abortRequested` is looked at before each probe, so an abort
// takes effect when the probe in progress ends.
void SearchPorts(ISearchRows& rows, const int32_t* speeds, size_t speedCount,
                 const std::atomic<bool>& abortRequested, const DeviceProbe& probe);

}  // namespace pk::dialogs

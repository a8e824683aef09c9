// What the driver's dialogs need from the driver object they are opened for.
#pragma once

#include <unknwn.h>

#include <cstdint>
#include <string>

#include "core/device/device_identity.h"
#include "core/transport/serial_port.h"

namespace pk::dialogs {

class IDialogDriver {
public:
    virtual ~IDialogDriver() = default;

    // The port number the connection dialog preselects (1 for a new object).
    virtual unsigned StoredPortNumber() const = 0;
    // The current read interval time-out and read total time-out constant, in ms.
    virtual uint32_t ByteTimeout() const = 0;
    virtual uint32_t CommandTimeout() const = 0;
    virtual std::wstring DriverVersion() const = 0;
    // One device-type query on a port handle of its own; records an open failure in the
    // object's error triple. `identity` may be null.
    virtual bool ProbeDevice(uint8_t portNumber, const LineSettings& settings, const PortTimeouts& timeouts,
                             DeviceIdentity* identity) = 0;
    // The object whose event connection point the connection dialog's sink joins; null
    // runs the dialog without a sink.
    virtual IUnknown* EventSource() = 0;
};

}  // namespace pk::dialogs

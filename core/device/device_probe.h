// A one-shot device-type query on a port handle of its own, outside any command queue:
// how the dialogs find and test the device.
#pragma once

#include <cstdint>

#include "core/device/device_identity.h"
#include "core/transport/error_triple.h"
#include "core/transport/serial_port.h"

namespace pk {

// Opens port n, applies `settings` and `timeouts`, sends the device-type request with
// sequence 0 once and reads the answer. True when an answer with a valid checksum arrived
// (whatever its command and error bytes); then `identity`, when given, receives what the
// answer holds. When the port cannot be opened, `error` becomes (2, unchanged, 1); no other
// outcome touches it.
bool ProbeDeviceOnPort(unsigned portNumber, const LineSettings& settings, const PortTimeouts& timeouts,
                       DeviceIdentity* identity, ErrorTriple& error);

}  // namespace pk

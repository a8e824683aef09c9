// Russian descriptions of device error bytes and driver result codes, kept as string
// resources of the driver module.
#pragma once

#include <cstdint>
#include <string>

namespace pk::com {

std::wstring DeviceErrorDescription(uint8_t errorCode);
std::wstring DriverErrorDescription(uint32_t errorCode);

}  // namespace pk::com

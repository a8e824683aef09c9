// What the probe tests pass in and check: the device's line at a chosen speed, short read
// limits, and a record a caller might hand over, which nothing but a valid answer may change.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/device/device_identity.h"
#include "core/transport/serial_port.h"

namespace pk::test {

inline LineSettings EightNoneOne(uint32_t baud)
{
    LineSettings s;
    s.baudRate = baud;
    s.byteSize = 8;
    s.parity = 0;
    s.stopBits = 0;
    return s;
}

// A silent line costs a fraction of a second.
inline PortTimeouts QuickTimeouts()
{
    PortTimeouts t;
    t.readIntervalTimeout = 50;
    t.readTotalTimeoutMultiplier = 0;
    t.readTotalTimeoutConstant = 300;
    return t;
}

inline std::vector<uint8_t> RawOf(const DeviceIdentity& identity)
{
    return std::vector<uint8_t>(identity.raw, identity.raw + kIdentityBytes);
}

inline DeviceIdentity StaleRecord()
{
    DeviceIdentity identity;
    for (size_t i = 0; i < kIdentityBytes; ++i)
        identity.raw[i] = uint8_t(0xA0 + i);
    identity.name = "stale";
    return identity;
}

inline void ExpectSameRecord(const DeviceIdentity& actual, const DeviceIdentity& expected)
{
    EXPECT_EQ(RawOf(actual), RawOf(expected));
    EXPECT_EQ(actual.name, expected.name);
}

}  // namespace pk::test

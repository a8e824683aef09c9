// What only the Win32 back end shows. The shared behaviour of both back ends is in
// tests/common/serial_device_test.cpp.
#include <gtest/gtest.h>

#include "core/transport/serial_port.h"

namespace pk {
namespace {

// Each back end names its ports its own way: here the device namespace, the only way to
// reach COM10 and above.
TEST(SerialPortPathWin, NumberIsDecimalWithoutLeadingZeros)
{
    EXPECT_EQ(serial_port::PortPath(12), "\\\\.\\COM12");
    EXPECT_EQ(serial_port::PortPath(3), "\\\\.\\COM3");
}

}  // namespace
}  // namespace pk

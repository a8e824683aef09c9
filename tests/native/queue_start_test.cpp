#include <gtest/gtest.h>

#include "emulator_set.h"
#include "recording_queue_device.h"

namespace pk {
namespace {

// Wine's serial ports take any speed; the POSIX back end refuses one a terminal cannot express.
TEST(QueueStart, FailedStartLeavesNothingOpen)
{
    test::EmulatorSet emulators;
    test::RecordingQueueDevice device;
    const unsigned port = emulators.Port(test::EmulatorKind::Ok);
    device.timeouts = {20, 0, 100, 0, 500};
    device.lineSettings_ = {12345, 8, 0, 0};
    EXPECT_EQ(device.Start(port), ErrorTypeSystem);
    EXPECT_FALSE(device.IsOpen());
    EXPECT_FALSE(device.IsWorkerRunning());

    device.lineSettings_ = {9600, 8, 0, 0};
    ASSERT_EQ(device.Start(port), ErrorTypeNone) << "no 273: the failed start kept nothing";
    const uint8_t state[] = {0x75};
    ASSERT_TRUE(device.QueueMessage(state, 1, false));
    ASSERT_TRUE(device.WaitForOutcomes(1));
    EXPECT_EQ(device.Answers().size(), 1u);
}

}  // namespace
}  // namespace pk

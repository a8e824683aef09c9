// ProbeDeviceOnPort against emulators behind port numbers: pseudo-terminals natively, COM
// ports under Wine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator_set.h"
#include "probe_records.h"
#include "core/device/device_probe.h"
#include "core/device/line_speeds.h"

namespace pk {
namespace {

using test::EmulatorKind;
using test::ExpectSameRecord;
using test::QuickTimeouts;
using test::StaleRecord;

// Type 17.1, protocol 1.2, software 3.5 of 15.12.25, serial number 17000042.
const std::vector<uint8_t> kEmulatorIdentity{17, 1, 1, 2, 3, 5, 15, 12, 25, 0x6A, 0x66, 0x03, 0x01, 0, 0, 0, 0};

// GoogleTest builds a new fixture for each test, so the emulators and the error triple start
// fresh, but within one test the triple carries over from probe to probe.
class DeviceProbeTest : public ::testing::Test {
protected:
    test::EmulatorSet emulators_;
    ErrorTriple error_;

    // The expectation does not stop the test: a zero port number is reported and still returned.
    unsigned PortOf(EmulatorKind kind)
    {
        const unsigned number = emulators_.Port(kind);
        EXPECT_NE(number, 0u) << "under Wine, run this program through run-under-wine.sh";
        return number;
    }

    bool Probe(unsigned port, uint32_t baud, DeviceIdentity* identity)
    {
        return ProbeDeviceOnPort(port, test::EightNoneOne(baud), QuickTimeouts(), identity, error_);
    }
};

TEST_F(DeviceProbeTest, AnswersOnlyAtTheDeviceSpeedWithItsIdentityAndName)
{
    const struct {
        EmulatorKind kind;
        uint32_t speed;
        std::string name;  // Windows-1251
    } devices[] = {
        {EmulatorKind::Ok, 9600, "PeltaKestra17 EMU"},
        {EmulatorKind::Named19200, 19200, "\xCA\xE5\xF1\xF2\xF0\xE0 19200"},
    };
    // Marker values: had any probe below written to the triple, the last check would see it.
    error_.Set(7, 8, 9);
    for (const auto& d : devices) {
        const unsigned port = PortOf(d.kind);
        for (const int32_t baud : kLineSpeeds) {
            SCOPED_TRACE(testing::Message() << "COM" << port << " at " << baud);
            // Refilled before each probe, so a failed probe that wrote even part of the record
            // shows up in the comparison.
            DeviceIdentity identity = StaleRecord();
            const bool answered = Probe(port, uint32_t(baud), &identity);
            // Each emulator must answer at its own speed and at no other: the first one at 9600,
            // and a probe at 19200 must fail.
            EXPECT_EQ(answered, uint32_t(baud) == d.speed);
            if (answered) {
                // The raw bytes hold the serial number low byte first: 6A 66 03 01 is 0x0103666A,
                // which is 17000042.
                EXPECT_EQ(test::RawOf(identity), kEmulatorIdentity);
                EXPECT_EQ(identity.DeviceTypeMajor(), 17);
                EXPECT_EQ(identity.DeviceTypeMinor(), 1);
                EXPECT_EQ(identity.name, d.name);
            } else {
                ExpectSameRecord(identity, StaleRecord());
            }
        }
        EXPECT_TRUE(Probe(port, d.speed, nullptr)) << "a caller may want no record";
    }
    EXPECT_EQ(error_.Load(), (ErrorSnapshot{7, 8, 9})) << "only an open failure touches the triple";
}

TEST_F(DeviceProbeTest, SilentAndFaultyLinesFailLeaveTheRecordAndGiveThePortBack)
{
    // Three ways for the exchange to fail after the port has opened; each must look the same to
    // the caller.
    for (EmulatorKind kind : {EmulatorKind::Silent, EmulatorKind::Partial, EmulatorKind::Corrupt}) {
        const unsigned port = PortOf(kind);
        SCOPED_TRACE(testing::Message() << "COM" << port);
        DeviceIdentity identity = StaleRecord();
        EXPECT_FALSE(Probe(port, 9600, &identity));
        ExpectSameRecord(identity, StaleRecord());

        // Natively a port left open would refuse this open.
        uint32_t osError = 0;
        // Opening the same port again shows that the failed probe closed its handle.
        serial_port::Port* again = serial_port::Open(port, &osError);
        EXPECT_NE(again, nullptr) << osError;
        serial_port::Close(again);
    }
    // Nothing seeded the triple here, so it must still equal a default snapshot: a failed exchange
    // is reported by the return value alone.
    EXPECT_EQ(error_.Load(), ErrorSnapshot{});
}

TEST_F(DeviceProbeTest, PortThatCannotBeOpenedSetsResultAndTypeOnly)
{
    for (EmulatorKind kind : {EmulatorKind::Denied, EmulatorKind::Missing}) {
        const unsigned port = PortOf(kind);
        SCOPED_TRACE(testing::Message() << "COM" << port);
        // The middle value 1234 must survive, while the first and last are replaced by the open
        // failure's result and type. Seeding again in each pass keeps the first port's failure
        // from hiding a missing write for the second.
        error_.Set(0, 1234, 4);
        DeviceIdentity identity = StaleRecord();
        EXPECT_FALSE(Probe(port, 9600, &identity));
        EXPECT_EQ(error_.Load(), (ErrorSnapshot{ResultOpenFailed, 1234, ErrorTypeDriver}));
        ExpectSameRecord(identity, StaleRecord());
    }
}

}  // namespace
}  // namespace pk

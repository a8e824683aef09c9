// ScanPorts through \\.\COMn, with only the runner's emulators linked into the prefix.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "emulator_set.h"
#include "core/transport/port_scan.h"

namespace pk {
namespace {

using test::EmulatorKind;

class PortScanWinTest : public ::testing::Test {
protected:
    test::EmulatorSet emulators_;
    std::vector<uint8_t> linked_;

    void SetUp() override
    {
        // Every port this program's runner links (it starts the corrupting device and the
        // devices and lines of the answer faults too).
        for (EmulatorKind kind : {EmulatorKind::Ok, EmulatorKind::Silent, EmulatorKind::Tenth, EmulatorKind::Slow,
                                  EmulatorKind::Partial, EmulatorKind::Flaky, EmulatorKind::Named19200,
                                  EmulatorKind::Corrupt, EmulatorKind::Late, EmulatorKind::NoEcho,
                                  EmulatorKind::EchoLine, EmulatorKind::LostFirstAnswers, EmulatorKind::BadBlock}) {
            const unsigned port = emulators_.Port(kind);
            ASSERT_NE(port, 0u) << "run this program through run-under-wine.sh";
            linked_.push_back(uint8_t(port));
        }
        std::sort(linked_.begin(), linked_.end());
    }

    std::vector<uint8_t> Scan(uint8_t capacity, bool includeAccessDenied)
    {
        std::vector<uint8_t> list(64, 0);
        const uint8_t count = ScanPorts(list.data(), capacity, includeAccessDenied);
        if (count > capacity) {
            ADD_FAILURE() << "count " << int(count) << " above capacity " << int(capacity);
            return {};
        }
        list.resize(count);
        return list;
    }
};

TEST_F(PortScanWinTest, ListsExactlyTheLinkedPortsInOrderUpToCapacity)
{
    EXPECT_EQ(Scan(64, false), linked_);
    EXPECT_EQ(Scan(2, false), std::vector<uint8_t>(linked_.begin(), linked_.begin() + 2));
    EXPECT_EQ(Scan(0, false), std::vector<uint8_t>{});
    EXPECT_EQ(ScanPorts(nullptr, 64, false), 255);
}

// Wine lets a second handle open a serial port, so the port in use here is one that the
// runner makes refuse its open with error 5, as Windows refuses a port another program holds.
TEST_F(PortScanWinTest, PortThatRefusesAccessIsListedOnlyWhenAskedFor)
{
    const char* denied = std::getenv("PK_PORT_DENIED");
    ASSERT_NE(denied, nullptr);
    const uint8_t inUse = uint8_t(std::atoi(denied));
    std::vector<uint8_t> withInUse = linked_;
    withInUse.insert(std::upper_bound(withInUse.begin(), withInUse.end(), inUse), inUse);

    EXPECT_EQ(Scan(64, false), linked_);
    EXPECT_EQ(Scan(64, true), withInUse);
}

}  // namespace
}  // namespace pk

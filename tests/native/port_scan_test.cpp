// ScanPorts over a folder of COMn links, as the POSIX back end maps port numbers.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <vector>

#include "pty_fixture.h"
#include "core/transport/port_scan.h"

namespace pk {
namespace {

// Marks slots that ScanPorts has not filled. The highest port these tests expect in a list is 63,
// so 0xEE cannot pass for a listed port.
constexpr uint8_t kUnwritten = 0xEE;

class PortScanTest : public ::testing::Test {
protected:
    test::PortFolder folder_;
    // Declared after folder_, so the devices are destroyed first, while the folder object still
    // exists.
    std::vector<std::unique_ptr<test::PtyDevice>> devices_;

    void AddPorts(std::initializer_list<unsigned> numbers)
    {
        for (unsigned n : numbers)
            devices_.push_back(std::make_unique<test::PtyDevice>(folder_, n));
    }

    // The listed ports; the slot after them must still hold what it held before.
    std::vector<uint8_t> Scan(uint8_t capacity, bool includeAccessDenied)
    {
        // The extra slot keeps the pointer non-null at capacity 0, and gives a full list a slot to
        // check after its last port.
        std::vector<uint8_t> list(size_t(capacity) + 1, kUnwritten);
        const uint8_t count = ScanPorts(list.data(), capacity, includeAccessDenied);
        EXPECT_LE(count, capacity);
        // EXPECT_LE records a failure but does not stop, so this return keeps an oversized count
        // from indexing past the vector.
        if (count > capacity)
            return {};
        EXPECT_EQ(list[count], kUnwritten) << "written past the listed ports";
        return std::vector<uint8_t>(list.begin(), list.begin() + count);
    }
};

TEST(PortScan, WithoutAListReturns255)
{
    EXPECT_EQ(ScanPorts(nullptr, 64, false), 255);
    EXPECT_EQ(ScanPorts(nullptr, 64, true), 255);
}

TEST_F(PortScanTest, NoPortsGiveAnEmptyList)
{
    EXPECT_EQ(Scan(64, true), std::vector<uint8_t>{});
}

TEST_F(PortScanTest, ListsTerminalsInOrderUpToCapacityAndNothingAbove63)
{
    // Added out of order, so the ascending result cannot come from creation order. 63 and 64 sit
    // on either side of the upper limit.
    AddPorts({5, 1, 3, 63, 64});
    // A COMn that is not a terminal is no serial port, even for includeAccessDenied.
    std::ofstream(folder_.LinkPath(2)) << "not a terminal";

    // Capacity 255 has room for port 64 and still leaves it out, so that limit does not come from
    // capacity. A short list keeps the lowest ports: capacity 2 gives 1 and 3.
    const struct {
        uint8_t capacity;
        std::vector<uint8_t> expected;
    } cases[] = {
        {64, {1, 3, 5, 63}},
        {255, {1, 3, 5, 63}},
        {2, {1, 3}},
        {1, {1}},
        {0, {}},
    };
    for (const auto& c : cases) {
        // Without the cast, uint8_t would print as a character instead of a number.
        SCOPED_TRACE(int(c.capacity));
        EXPECT_EQ(Scan(c.capacity, false), c.expected);
        EXPECT_EQ(Scan(c.capacity, true), c.expected);
    }
}

TEST_F(PortScanTest, PortHeldByAnotherHandleIsListedOnlyWhenAskedFor)
{
    AddPorts({1, 3, 5});
    uint32_t osError = 0;
    serial_port::Port* holder = serial_port::Open(3, &osError);
    ASSERT_NE(holder, nullptr);

    EXPECT_EQ(Scan(64, false), (std::vector<uint8_t>{1, 5}));
    EXPECT_EQ(Scan(64, true), (std::vector<uint8_t>{1, 3, 5}));
    // The held port takes up a slot like any other, so port 5 no longer fits.
    EXPECT_EQ(Scan(2, true), (std::vector<uint8_t>{1, 3}));

    // Once the handle is closed, port 3 is listed again without the flag, which ties its absence
    // above to the open handle.
    serial_port::Close(holder);
    EXPECT_EQ(Scan(64, false), (std::vector<uint8_t>{1, 3, 5}));
}

}  // namespace
}  // namespace pk

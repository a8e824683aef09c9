// The search over the dialog's rows, with a recording view of the rows.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/dialogs/port_search.h"
#include "pty/pty_emulator.h"
#include "pty_fixture.h"
#include "core/device/device_probe.h"

namespace pk::dialogs {
namespace {

// The expected lines below depend on this ascending order.
const int32_t kSpeeds[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};

struct Row {
    uint8_t port;
    bool ticked;
    bool hasEntry;
};

// Records what the search shows, one line per call, and what it probes.
class RecordingRows final : public ISearchRows {
public:
    explicit RecordingRows(std::vector<Row> rows) : rows_(std::move(rows)) {}

    // All three display methods append to this one list, so a comparison checks the order of calls
    // across them as well as their content.
    std::vector<std::string> shown_;

    size_t RowCount() override { return rows_.size(); }
    // The port is written even when the result is false; only a row both ticked and with an entry
    // returns true and is to be probed.
    bool PortToProbe(size_t row, uint8_t* port) override
    {
        *port = rows_[row].port;
        return rows_[row].ticked && rows_[row].hasEntry;
    }
    void ShowSpeedTried(size_t row, int32_t baudRate) override
    {
        shown_.push_back(std::to_string(row) + " speed " + std::to_string(baudRate));
    }
    void MarkFound(size_t row, int32_t baudRate, const std::string& name) override
    {
        shown_.push_back(std::to_string(row) + " found " + std::to_string(baudRate) + " " + name);
    }
    void ShowNotFound(size_t row) override { shown_.push_back(std::to_string(row) + " not found"); }

private:
    std::vector<Row> rows_;
};

// Builds the lines for speeds that all fail, two per speed: row 0 with 2400 and 4800 gives "0
// speed 2400", "0 not found", "0 speed 4800", "0 not found".
std::vector<std::string> TriedWithoutAnswer(size_t row, std::initializer_list<int32_t> speeds)
{
    std::vector<std::string> lines;
    for (int32_t s : speeds) {
        lines.push_back(std::to_string(row) + " speed " + std::to_string(s));
        lines.push_back(std::to_string(row) + " not found");
    }
    return lines;
}

class PortSearchTest : public ::testing::Test {
protected:
    test::PortFolder folder_;
    std::unique_ptr<emu::PtyEmulator> emulator_;
    ErrorTriple error_;
    // SearchPorts gets this same object, so a probe can set it while the search is running.
    std::atomic<bool> abortRequested_{false};
    // Holds one entry per probe, not per port, so repeats show how many speeds were tried on a
    // port.
    std::vector<uint8_t> probedPorts_;

    // Returns void because ASSERT_TRUE can only be used in a function without a return value. The
    // emulator belongs to the fixture and so keeps running after this call.
    void StartEmulator(unsigned port, uint32_t baud, const std::string& name)
    {
        emu::EmulatorOptions options;
        options.linkPath = folder_.LinkPath(port);
        options.baud = baud;
        options.name = name;
        emulator_ = std::make_unique<emu::PtyEmulator>(options);
        std::string why;
        ASSERT_TRUE(emulator_->Start(&why)) << why;
    }

    // The real probe; every call is checked for the search's settings and limits.
    DeviceProbe RealProbe()
    {
        // The lambda captures the fixture by pointer, so it must not outlive the test. It does not
        // check the speed in s; the lines recorded by the rows cover that.
        return [this](uint8_t port, const LineSettings& s, const PortTimeouts& t, DeviceIdentity* identity) {
            probedPorts_.push_back(port);
            EXPECT_EQ(s.byteSize, 8);
            EXPECT_EQ(s.parity, 0);
            EXPECT_EQ(s.stopBits, 0);
            EXPECT_EQ(t.readIntervalTimeout, 200u);
            EXPECT_EQ(t.readTotalTimeoutMultiplier, 50u);
            EXPECT_EQ(t.readTotalTimeoutConstant, 500u);
            EXPECT_NE(identity, nullptr);
            return ProbeDeviceOnPort(port, s, t, identity, error_);
        };
    }
};

TEST_F(PortSearchTest, FindsTheDeviceAtItsSpeedAndSkipsRowsNotTickedOrWithoutEntry)
{
    StartEmulator(4, 19200, "Kestra-4");
    // COM7 has no link: every speed fails there at once.
    RecordingRows rows({{1, false, true}, {4, true, true}, {5, true, false}, {7, true, true}});

    SearchPorts(rows, kSpeeds, std::size(kSpeeds), abortRequested_, RealProbe());

    // The leading numbers are row indexes, not ports: row 1 is port 4 and row 3 is port 7. Rows 0
    // and 2 must leave no line at all.
    std::vector<std::string> expected = TriedWithoutAnswer(1, {2400, 4800, 9600});
    expected.push_back("1 speed 19200");
    // A find ends the work on that row, so 38400 and above are not tried on port 4, yet the search
    // goes on to row 3.
    expected.push_back("1 found 19200 Kestra-4");
    for (const std::string& line : TriedWithoutAnswer(3, {2400, 4800, 9600, 19200, 38400, 57600, 115200}))
        expected.push_back(line);
    EXPECT_EQ(rows.shown_, expected);
    // Port 4 answers at the fourth speed, giving four probes; port 7 fails at all seven.
    EXPECT_EQ(probedPorts_, (std::vector<uint8_t>{4, 4, 4, 4, 7, 7, 7, 7, 7, 7, 7}));
}

TEST_F(PortSearchTest, AbortStopsAfterTheProbeInProgress)
{
    RecordingRows rows({{2, true, true}, {3, true, true}});
    int probes = 0;
    // Raises the flag from inside the second call, so the abort arrives while row 0 is being tried
    // at 4800.
    const DeviceProbe abortingProbe = [&](uint8_t, const LineSettings&, const PortTimeouts&, DeviceIdentity*) {
        if (++probes == 2)
            abortRequested_ = true;
        return false;
    };

    SearchPorts(rows, kSpeeds, std::size(kSpeeds), abortRequested_, abortingProbe);

    EXPECT_EQ(probes, 2);
    // The probe during which the abort came still gets its "not found" line. Neither 9600 nor row
    // 1 is reached.
    EXPECT_EQ(rows.shown_, TriedWithoutAnswer(0, {2400, 4800}));
}

TEST_F(PortSearchTest, AbortBeforeTheStartProbesNothing)
{
    RecordingRows rows({{2, true, true}});
    // Set before the call, so the test also shows that SearchPorts does not clear the flag on
    // entry.
    abortRequested_ = true;
    SearchPorts(rows, kSpeeds, std::size(kSpeeds), abortRequested_, RealProbe());
    // Not even a speed line appears, so the flag is checked before the first speed is shown.
    EXPECT_TRUE(rows.shown_.empty());
    EXPECT_TRUE(probedPorts_.empty());
}

}  // namespace
}  // namespace pk::dialogs

// pk17 on lines that deliver answers late, lose them after the device acted, echo the
// requests, or on a device that does not echo the sequence byte: every answer it prints is
// the answer to its own request, and no action happens twice.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

#include "exit_codes.h"
#include "json_reader.h"
#include "pk17_run.h"
#include "pty/pty_emulator.h"
#include "pty_fixture.h"

namespace pk::test {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

constexpr unsigned kCleanPort = 41;
constexpr unsigned kFaultyPort = 42;
// Tables 0 to 3, which includes the long one.
constexpr int kTables = 4;
constexpr int kSmallTables = 3;  // table 3 has 300 rows: too many answers to wait for on a slow line

// The process id keeps test processes running side by side from sharing a file; within one process
// the name alone must be unique.
std::string TempFile(const std::string& name)
{
    return testing::TempDir() + "pk17-lines-" + std::to_string(getpid()) + "-" + name;
}

// A file that does not exist reads as empty, the same as an empty one.
Bytes ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs the pk17 tool against two emulated devices that differ only in their faults. The clean one
// serves as the reference, so the tests need no stored copy of the tables. StartDevices must come
// before Run, and faulty_ is then asked what really reached the device.
class Pk17BadLines : public testing::Test {
protected:
    // A clean device on kCleanPort and one with `faults` on kFaultyPort.
    void StartDevices(const emu::FaultPlan& faults)
    {
        for (unsigned port : {kCleanPort, kFaultyPort}) {
            emu::EmulatorOptions options;
            options.linkPath = folder_.LinkPath(port);
            if (port == kFaultyPort)
                options.faults = faults;
            auto emulator = std::make_unique<emu::PtyEmulator>(options);
            std::string why;
            // A failed ASSERT leaves only this helper, and the test body goes on after it.
            ASSERT_TRUE(emulator->Start(&why)) << why;
            (port == kFaultyPort ? faulty_ : clean_) = std::move(emulator);
        }
    }

    ToolRun Run(std::vector<std::string> arguments, unsigned port, std::vector<std::string> extra = {})
    {
        // The port follows the command and its operands, and the extra options come last.
        arguments.insert(arguments.end(), {"--port", std::to_string(port)});
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return RunTool(arguments);
    }

    // Each of the first `tables` tables exported from the faulty device is the export of the
    // clean one, and so is the list of tables.
    void ExpectTablesAsOnACleanLine(const std::vector<std::string>& options, int tables)
    {
        const ToolRun cleanList = Run({"tables"}, kCleanPort);
        const ToolRun faultyList = Run({"tables"}, kFaultyPort, options);
        // The exit code is checked before the text, so two runs that both failed with empty output
        // cannot pass as equal.
        ASSERT_EQ(faultyList.exitCode, cli::ExitOk) << faultyList.err;
        EXPECT_EQ(faultyList.out, cleanList.out);
        for (int table = 0; table < tables; ++table) {
            SCOPED_TRACE("table " + std::to_string(table));
            const ToolRun clean = Run({"table", "export", std::to_string(table)}, kCleanPort);
            ASSERT_EQ(clean.exitCode, cli::ExitOk) << clean.err;
            const ToolRun faulty = Run({"table", "export", std::to_string(table)}, kFaultyPort, options);
            ASSERT_EQ(faulty.exitCode, cli::ExitOk) << faulty.err;
            EXPECT_EQ(faulty.out, clean.out);
        }
    }

    template <class Holds>
    bool DeviceComesTo(Holds holds)
    {
        // Polls every 20 ms for up to 10 s, because the device's state need not have changed yet
        // when pk17 exits. The state is looked at before the first sleep, so a state already
        // reached costs no time.
        for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;
             std::this_thread::sleep_for(20ms))
            if (holds(faulty_->Status()))
                return true;
        return false;
    }

    // Declared before the emulators and therefore destroyed after them, so the folder outlasts the
    // devices whose links lie in it.
    PortFolder folder_;
    std::unique_ptr<emu::PtyEmulator> clean_, faulty_;
};

// Every answer 400 ms late while pk17 waits 100 + 4 x 50 ms for one: the first answers come
// only to retries, and the answers to the retries follow the next requests.
TEST_F(Pk17BadLines, TablesExportedThroughALateLineAreTheDevicesTables)
{
    emu::FaultPlan faults;
    faults.delayMs = 400;
    StartDevices(faults);
    ExpectTablesAsOnACleanLine({"--timeout-cmd", "100"}, kSmallTables);
}

TEST_F(Pk17BadLines, TablesExportedThroughALineWithOccasionalLateAnswersAreTheDevicesTables)
{
    emu::FaultPlan faults;
    faults.delayMs = 900;
    faults.lateEvery = 5;
    StartDevices(faults);
    // No options, so pk17 runs with its default time limits here.
    ExpectTablesAsOnACleanLine({}, kSmallTables);
}

TEST_F(Pk17BadLines, DeviceThatDoesNotEchoTheSequenceByteReadsEveryTableRight)
{
    emu::FaultPlan faults;
    faults.noSequenceEcho = true;
    StartDevices(faults);
    // This line adds no delay, so the long table can be included. pk17 cannot tell answers apart
    // by their sequence byte here and must still give each table unchanged.
    ExpectTablesAsOnACleanLine({}, kTables);
}

TEST_F(Pk17BadLines, PressWhoseAnswerIsLostPressesOnceAndSaysTheOutcomeIsUnknown)
{
    emu::FaultPlan faults;
    // The device carries out the request and only the answer is lost, so from pk17's side the
    // press may or may not have happened.
    faults.loseFirstAnswerTo.set(0x76);
    StartDevices(faults);
    // Counted before the run, so that the difference below holds the requests of this one press
    // alone.
    const uint64_t heardBefore = faulty_->RequestsReceived();

    const ToolRun press = Run({"press", "power"}, kFaultyPort, {"--timeout-cmd", "100"});
    EXPECT_EQ(press.exitCode, cli::ExitNoAnswer);
    EXPECT_NE(press.err.find("may have reached the device"), std::string::npos) << press.err;
    EXPECT_NE(press.err.find("pk17 state"), std::string::npos) << press.err;
    EXPECT_EQ(faulty_->RequestsReceived() - heardBefore, 1u) << "the press went out once";
    EXPECT_TRUE(DeviceComesTo([](const emu::DeviceStatus& s) { return (s.flags & emu::kFlagComputerOn) != 0; }))
        << "one short press switches the computer on; two would have switched it off again";

    // A new run without the fault in its way: only the first answer to the press command was lost,
    // so the state can be asked for as the error text advises.
    const ToolRun state = Run({"state", "--json"}, kFaultyPort);
    ASSERT_EQ(state.exitCode, cli::ExitOk) << state.err;
    EXPECT_NE(state.out.find("\"computer\":true"), std::string::npos) << state.out;
}

TEST_F(Pk17BadLines, LostSpeedConfirmationEndsWithTheLinkAtTheNewSpeed)
{
    emu::FaultPlan faults;
    faults.loseFirstAnswerTo.set(0x03);
    StartDevices(faults);

    // The message begins with 03, the command whose first answer is lost. The device has changed
    // speed by then, so pk17 gets an answer only by trying the new speed.
    const ToolRun send = Run({"send", "0303C8000000"}, kFaultyPort, {"--timeout-cmd", "100"});
    EXPECT_EQ(send.exitCode, cli::ExitOk) << send.err;
    EXPECT_NE(send.err.find("answered at 19200 bit/s"), std::string::npos) << send.err;
    EXPECT_EQ(faulty_->CurrentBaud(), 19200u);
    // A separate run that opens the port at 19200 shows that the link is usable and not merely
    // reported so.
    EXPECT_EQ(Run({"info"}, kFaultyPort, {"--baud", "19200"}).exitCode, cli::ExitOk);
}

TEST_F(Pk17BadLines, UploadWithARefusedBlockSendsNothingBehindItAndLeavesTheDeviceProgramming)
{
    StartDevices({});
    // The upload counts its blocks from 1, so block programBlocks is the last that fits and
    // programBlocks + 1 is refused.
    const size_t programBlocks = faulty_->Memory(emu::MemoryType::Program).size() / 64;
    const std::string image = TempFile("too-long.bin");
    // Three blocks too many: one to be refused and two behind it that must not be sent. The
    // temporary stream closes at the end of this statement, so the file is complete before pk17
    // opens it.
    std::ofstream(image, std::ios::binary) << std::string((programBlocks + 3) * 64, 'x');

    const ToolRun upload = Run({"firmware", "upload", image}, kFaultyPort);
    EXPECT_EQ(upload.exitCode, cli::ExitDeviceError);
    EXPECT_NE(upload.err.find("block " + std::to_string(programBlocks + 1)), std::string::npos) << upload.err;
    EXPECT_NE(upload.err.find("stays in the programming mode"), std::string::npos) << upload.err;
    const emu::DeviceStatus status = faulty_->Status();
    EXPECT_EQ(status.mode, emu::DeviceMode::Programming);
    EXPECT_EQ(status.firmware.blocksReceived, programBlocks);
    EXPECT_EQ(status.firmware.lastBlock, programBlocks);
    std::remove(image.c_str());
}

TEST_F(Pk17BadLines, MemoryReadEndsAtARefusedBlockAndWritesNothing)
{
    emu::FaultPlan faults;
    faults.badBlock = 2;
    StartDevices(faults);
    const std::string dump = TempFile("eeprom.bin");
    // Removes what an earlier run may have left, so that an empty result below comes from this
    // read.
    std::remove(dump.c_str());

    const ToolRun read = Run({"memory", "read", "eeprom", dump}, kFaultyPort);
    EXPECT_EQ(read.exitCode, cli::ExitDeviceError);
    EXPECT_NE(read.err.find("stopped at block 2"), std::string::npos) << read.err;
    // Holds both when no file was made and when an empty one was; blocks read before the refused
    // one must not remain in it.
    EXPECT_TRUE(ReadFile(dump).empty());
}

TEST_F(Pk17BadLines, ProbeFindsNothingOnALineThatOnlyEchoes)
{
    emu::FaultPlan faults;
    // The line sends each request back and drops the device's own answers, so echoes are all that
    // pk17 hears.
    faults.echo = true;
    faults.dropEvery = 1;
    StartDevices(faults);
    clean_->Stop();  // only the echoing line is left to find

    const ToolRun scan = RunTool({"scan", "--probe", "--json", "--timeout-cmd", "100"});
    ASSERT_EQ(scan.exitCode, cli::ExitOk) << scan.err;
    const auto ports = JsonReader::Parse(scan.out);
    ASSERT_TRUE(ports) << scan.out;
    ASSERT_EQ(ports->items.size(), 1u) << scan.out;
    // The port itself is still listed, since its link exists; only the device details must be
    // absent.
    EXPECT_EQ((*ports)[0]["port"].Int(), kFaultyPort);
    EXPECT_EQ(scan.out.find("deviceType"), std::string::npos) << "no device found: " << scan.out;

    // An echo is a well-formed frame: the request 02 01 00 01 01 01 reads as LEN 1 with a fitting
    // checksum, 01^00^01^01 = 01. The checksum alone therefore cannot tell it from an answer.
    const ToolRun info = Run({"info"}, kFaultyPort, {"--timeout-byte", "20", "--timeout-cmd", "80"});
    EXPECT_EQ(info.exitCode, cli::ExitNoAnswer) << "its own echo is no answer";
}

}  // namespace
}  // namespace pk::test

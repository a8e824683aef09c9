// A device that goes away in the middle of a memory dump, through the driver object: the
// emulator is killed (the cable pulled) or stopped (the device hangs) while program memory
// is being read. Each block the device answered is in the file, whole and right; the read
// ends at the first block left unanswered, with one OnError, and nothing behind it is asked
// for, or no block is sent once Uninitialize has stopped the read;
// Uninitialize returns; and the same object connects again once a device is back.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "device/memory_contents.h"
#include "driver_fixture.h"
#include "emulator_control.h"
#include "core/device/command_codes.h"

namespace pk::test {
namespace {

using emu::MemoryType;
using Events = std::vector<RecordedEvent>;

constexpr size_t kBlockDataOffset = 8;  // answer: header, command, error, block number (2)
constexpr size_t kBlocksBeforeTheFault = 10;

// The outcome of each memory block request, in the order they ended.
struct BlockOutcome {
    bool answered = false;
    std::vector<uint8_t> answer;
};

std::vector<BlockOutcome> BlockOutcomes(const Events& events)
{
    std::vector<BlockOutcome> outcomes;
    for (const RecordedEvent& e : events) {
        if (e.id == kOnResponseReceived && e.args.at(0).number == kCmdGetMemoryBlock)
            outcomes.push_back({true, e.args.at(1).bytes});
        else if (e.id == kOnError && e.args.at(3).number == kCmdGetMemoryBlock)
            outcomes.push_back({false, {}});
    }
    return outcomes;
}

size_t AnsweredBlocks(const Events& events)
{
    size_t count = 0;
    for (const BlockOutcome& outcome : BlockOutcomes(events))
        count += outcome.answered;
    return count;
}

// Block numbers of the memory block requests written, once per request.
std::vector<unsigned> BlocksSent(const Events& events)
{
    std::vector<unsigned> blocks;
    for (const RecordedEvent& e : events) {
        if (e.id != kOnCommandSent)
            continue;
        const std::vector<uint8_t>& frame = e.args.at(0).bytes;
        if (frame.size() < 9 || frame[4] != kCmdGetMemoryBlock)
            continue;
        const unsigned block = frame[6] | (frame[7] << 8);
        if (blocks.empty() || blocks.back() != block)
            blocks.push_back(block);
    }
    return blocks;
}

std::vector<uint8_t> FileBytes(const std::wstring& path)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> FactoryPrefix(MemoryType type, size_t blocks)
{
    const std::vector<uint8_t> memory = emu::FactoryMemory(type);
    return std::vector<uint8_t>(memory.begin(), memory.begin() + blocks * emu::kMemoryBlockSize);
}

class UnplugTest : public DriverTest {
protected:
    EmulatorControl control_;
    unsigned port_ = PortFromEnvironment("PK_EMU_PORT_UNPLUG");
    std::wstring dumpFile_ = TempFile(L"program");
    std::wstring secondDumpFile_ = TempFile(L"eeprom");

    void SetUp() override
    {
        DriverTest::SetUp();
        ASSERT_TRUE(control_.Available()) << "run-under-wine.sh was started without --control";
        ASSERT_NE(port_, 0u);
    }
    void TearDown() override
    {
        DriverTest::TearDown();
        DeleteFileW(dumpFile_.c_str());
        DeleteFileW(secondDumpFile_.c_str());
    }

    static std::wstring TempFile(const wchar_t* name)
    {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        const std::wstring path =
            std::wstring(folder) + L"pk-unplug-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name + L".bin";
        DeleteFileW(path.c_str());
        return path;
    }

    // Starts the dump and lets the device answer some blocks of it.
    void DumpUntilSomeBlocksArrived(LONG timeoutCmd)
    {
        ASSERT_EQ(driver_->Initialize(BYTE(port_), 9600, 50, timeoutCmd), S_OK) << History();
        BSTR file = SysAllocString(dumpFile_.c_str());
        EXPECT_EQ(driver_->ReadMemory(uint8_t(MemoryType::Program), file), S_OK);
        SysFreeString(file);
        ASSERT_TRUE(sink_.WaitUntil([](const Events& e) { return AnsweredBlocks(e) >= kBlocksBeforeTheFault; }))
            << History();
    }

    // Uninitialize must return, whatever the device does; its time is printed to be recorded.
    void UninitializeAndReport(const char* situation)
    {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(driver_->Uninitialize(), S_OK);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::printf("Uninitialize with the device %s took %.0f ms\n", situation, ms);
        RecordProperty("uninitialize_ms", int(ms));
    }

    // The blocks that were answered are blocks 0, 1, ... in order, each the device's own, and
    // the file holds exactly them.
    void ExpectAnsweredBlocksInTheFile(const std::vector<BlockOutcome>& outcomes)
    {
        size_t answered = 0;
        ASSERT_LE(outcomes.size(), emu::MemoryBlockCount(MemoryType::Program)) << History();
        for (size_t i = 0; i < outcomes.size() && outcomes[i].answered; ++i, ++answered) {
            const std::vector<uint8_t>& answer = outcomes[i].answer;
            ASSERT_EQ(answer.size(), kBlockDataOffset + emu::kMemoryBlockSize + 1) << "block " << i;
            const std::vector<uint8_t> data(answer.begin() + kBlockDataOffset, answer.end() - 1);
            const std::vector<uint8_t> expected = FactoryPrefix(MemoryType::Program, i + 1);
            EXPECT_EQ(data, std::vector<uint8_t>(expected.end() - emu::kMemoryBlockSize, expected.end())) << "block " << i;
        }
        for (size_t i = answered; i < outcomes.size(); ++i)
            EXPECT_FALSE(outcomes[i].answered) << "block " << i << " answered after a failed block" << History();
        EXPECT_GE(answered, kBlocksBeforeTheFault);
        EXPECT_EQ(FileBytes(dumpFile_), FactoryPrefix(MemoryType::Program, answered));
        std::printf("blocks answered %zu, blocks ended in OnError %zu\n", answered, outcomes.size() - answered);
    }

    // A device is back on the port: the same object connects and reads a whole memory, and
    // nothing more reaches the file of the dump that was cut.
    void ExpectTheObjectWorksAgain()
    {
        const std::vector<uint8_t> cutDump = FileBytes(dumpFile_);
        ASSERT_TRUE(control_.Request("replug", port_));
        sink_.Clear();
        ASSERT_EQ(driver_->Initialize(BYTE(port_), 9600, 50, 300), S_OK) << History();
        BSTR file = SysAllocString(secondDumpFile_.c_str());
        EXPECT_EQ(driver_->ReadMemory(uint8_t(MemoryType::Eeprom), file), S_OK);
        SysFreeString(file);
        const size_t blocks = emu::MemoryBlockCount(MemoryType::Eeprom);
        ASSERT_TRUE(sink_.WaitUntil([&](const Events& e) { return BlockOutcomes(e).size() >= blocks; },
                                   std::chrono::seconds(60)))
            << History();
        EXPECT_EQ(FileBytes(secondDumpFile_), emu::FactoryMemory(MemoryType::Eeprom));
        EXPECT_EQ(FileBytes(dumpFile_), cutDump);
    }
};

TEST_F(UnplugTest, KilledMidDumpTheReadEndsAtTheFirstBlockWithoutAnswer)
{
    DumpUntilSomeBlocksArrived(300);
    ASSERT_TRUE(control_.Request("unplug", port_));

    ASSERT_TRUE(sink_.WaitFor(kOnError, 1, std::chrono::seconds(120))) << History();
    // Queued behind the read: once it has ended, anything of the read still queued would go
    // out before this.
    driver_->GetDeviceMode();
    ASSERT_TRUE(sink_.WaitUntil([](const Events& e) {
        for (const RecordedEvent& event : e)
            if (event.id == kOnError && event.args.at(3).number == 0x13)
                return true;
        return false;
    }, std::chrono::seconds(60))) << History();
    UninitializeAndReport("unplugged");

    const Events events = sink_.Events();
    const std::vector<BlockOutcome> outcomes = BlockOutcomes(events);
    const size_t answered = AnsweredBlocks(events);
    EXPECT_EQ(outcomes.size(), answered + 1) << "the read ends at its first failed block" << History();
    ExpectAnsweredBlocksInTheFile(outcomes);
    const std::vector<unsigned> sent = BlocksSent(events);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back(), answered) << "nothing asked for behind the block that failed";
    for (const RecordedEvent& e : sink_.EventsWithId(kOnError)) {
        EXPECT_EQ(e.args.at(0).number, 1) << "resultCode";
        EXPECT_EQ(e.args.at(2).number, 1) << "errorType";
    }
    ExpectTheObjectWorksAgain();
}

TEST_F(UnplugTest, SilentMidDumpUninitializeStopsTheRead)
{
    // Short time-outs: each attempt on the silent line waits 4 x 50 + 100 ms.
    DumpUntilSomeBlocksArrived(100);
    ASSERT_TRUE(control_.Request("silence", port_));
    ASSERT_TRUE(sink_.WaitUntil([](const Events& e) {
        for (const BlockOutcome& outcome : BlockOutcomes(e))
            if (!outcome.answered)
                return true;
        return false;
    }, std::chrono::seconds(60))) << History();
    UninitializeAndReport("silent");

    const Events events = sink_.Events();
    const std::vector<BlockOutcome> outcomes = BlockOutcomes(events);
    ExpectAnsweredBlocksInTheFile(outcomes);
    // Blocks go out in order, each once; each ends in one outcome, except that the block in
    // hand when Uninitialize came may end without one.
    const std::vector<unsigned> sent = BlocksSent(events);
    for (size_t i = 0; i < sent.size(); ++i)
        EXPECT_EQ(sent[i], i) << History();
    EXPECT_LE(outcomes.size(), sent.size());
    EXPECT_GE(outcomes.size() + 1, sent.size());
    ExpectTheObjectWorksAgain();
}

}  // namespace
}  // namespace pk::test

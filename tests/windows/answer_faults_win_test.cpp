// The driver on lines that deliver answers late or lose them after the device acted, and on
// devices that refuse a block of a transfer: every event belongs to its request, no action
// happens twice, and a transfer that stops says where.
#include <gtest/gtest.h>

#include <string>

#include "driver_fixture.h"

namespace pk::test {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

// The events a client reads table contents from, without the frames (whose sequence bytes
// differ from line to line).
std::vector<RecordedEvent> TableEvents(const EventRecorder& recorder)
{
    std::vector<RecordedEvent> events;
    for (const RecordedEvent& e : recorder.Events())
        if (e.id == kOnGetTableStruct || e.id == kOnGetFieldStruct || e.id == kOnGetFieldValue ||
            e.id == kOnTableNotDefined)
            events.push_back(e);
    return events;
}

std::string Describe(const RecordedEvent& e)
{
    std::string text = "event " + std::to_string(e.id) + ":";
    for (const RecordedArg& a : e.args) {
        text += " " + std::to_string(a.number);
        if (!a.text.empty())
            text += " '" + std::string(a.text.begin(), a.text.end()) + "'";
        for (uint8_t b : a.bytes)
            text += " " + std::to_string(b);
    }
    return text;
}

// Asks for the structure and the values of tables 0 to 2 (table 3 has 300 rows: too many
// answers for a slow line), and for table 4, which is not defined.
void AskForTables(IPeltaKestra17* driver)
{
    for (BYTE table = 0; table <= 4; ++table)
        driver->GetTableStruct(table);
    for (BYTE table = 0; table <= 2; ++table) {
        for (BYTE field = 0; field < 3; ++field) {
            driver->GetFieldStruct(table, field);
            for (LONG row = 0; row < 4; ++row)
                driver->GetFieldValue(table, field, row);
        }
    }
}

class AnswerFaultsTest : public DriverTest {
protected:
    size_t CountSent(uint8_t command) const
    {
        size_t n = 0;
        for (const Bytes& frame : SentFrames())
            n += frame.at(4) == command;
        return n;
    }

    // The frame of the last OnCommandSent before the first OnError.
    Bytes LastSentBeforeError() const
    {
        Bytes last;
        for (const RecordedEvent& e : sink_.Events()) {
            if (e.id == kOnError)
                break;
            if (e.id == kOnCommandSent)
                last = e.args.at(0).bytes;
        }
        return last;
    }
};

// Every third answer leaves 400 ms late while an attempt waits 100 + 4 x 50 ms: each event
// must still name the table, field and row of the request it answers, exactly as on a
// clean line.
TEST_F(AnswerFaultsTest, TableEventsThroughALateLineCarryTheirOwnTableFieldAndRow)
{
    IPeltaKestra17* clean = CreateDriver();
    ASSERT_NE(clean, nullptr);
    EventRecorder cleanSink;
    comclient::CAdvise cleanAdvise;
    ASSERT_EQ(cleanAdvise.Connect(clean, DIID__IPeltaKestra17Events, &cleanSink), S_OK);
    ASSERT_EQ(clean->Initialize(BYTE(emulators_.Port(EmulatorKind::Ok)), 9600, 50, 100), S_OK);
    ASSERT_EQ(Connect(EmulatorKind::Late, 100), S_OK);

    AskForTables(clean);
    AskForTables(driver_);
    const size_t requests = 5 + 3 * 3 * (1 + 4);
    ASSERT_TRUE(cleanSink.WaitFor(kOnResponseReceived, requests, 60s));
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, requests, 120s)) << History();
    EXPECT_TRUE(sink_.EventsWithId(kOnError).empty()) << History();

    const auto expected = TableEvents(cleanSink);
    const auto got = TableEvents(sink_);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(Describe(got[i]), Describe(expected[i])) << "event " << i;

    clean->Uninitialize();
    cleanAdvise.Disconnect();
    clean->Release();
}

TEST_F(AnswerFaultsTest, PressWhoseAnswerIsLostGoesOutOnceAndEndsInOnError)
{
    ASSERT_EQ(Connect(EmulatorKind::LostFirstAnswers, 100), S_OK);
    EXPECT_EQ(driver_->ButtonsControl(2), S_OK);
    ASSERT_TRUE(sink_.WaitFor(kOnError)) << History();
    const RecordedEvent error = sink_.EventsWithId(kOnError).at(0);
    EXPECT_EQ(error.args.at(0).number, 1);
    EXPECT_EQ(error.args.at(3).number, 0x76);
    EXPECT_EQ(CountSent(0x76), 1u) << History();

    // The press did reach the device: the computer comes on (bit 4 of the state flags) once
    // the button is released.
    bool computerOn = false;
    for (int i = 0; i < 50 && !computerOn; ++i) {
        sink_.Clear();
        driver_->GetState();
        ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived)) << History();
        const Bytes answer = sink_.EventsWithId(kOnResponseReceived).at(0).args.at(1).bytes;
        computerOn = answer.size() > 7 && (answer[7] & 0x10) != 0;
        if (!computerOn)
            Sleep(50);
    }
    EXPECT_TRUE(computerOn);
    EXPECT_EQ(CountSent(0x76), 0u) << "nothing pressed again since";
}

TEST_F(AnswerFaultsTest, LostSpeedConfirmationEndsWithTheLinkAtTheNewSpeed)
{
    ASSERT_EQ(Connect(EmulatorKind::LostFirstAnswers, 100), S_OK);
    EXPECT_EQ(driver_->SetPortSettings(19200, 200), S_OK);
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, 1, 30s)) << History();
    EXPECT_EQ(sink_.EventsWithId(kOnResponseReceived).at(0).args.at(0).number, 0x03);
    EXPECT_TRUE(sink_.EventsWithId(kOnError).empty()) << History();

    driver_->GetDeviceType();
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, 2, 30s)) << History();
    EXPECT_EQ(sink_.EventsWithId(kOnResponseReceived).at(1).args.at(0).number, 0x01);
    EXPECT_TRUE(sink_.EventsWithId(kOnError).empty()) << History();
}

// The emulator's program memory holds 256 blocks: block 257 of a longer image is refused.
TEST_F(AnswerFaultsTest, UploadStopsAtARefusedBlockAndSaysWhere)
{
    ASSERT_EQ(Connect(EmulatorKind::Ok), S_OK);
    const std::wstring firmware = TempPath(L"pk_firmware_too_long.bin");
    ASSERT_TRUE(WriteFileBytes(firmware, Bytes((256 + 3) * 64, 0xA5)));

    BSTR name = SysAllocString(firmware.c_str());
    EXPECT_EQ(driver_->UploadFirmware(name, 1), S_OK);
    SysFreeString(name);
    ASSERT_TRUE(sink_.WaitFor(kOnError, 1, 120s)) << History();
    DeleteFileW(firmware.c_str());

    const RecordedEvent error = sink_.EventsWithId(kOnError).at(0);
    EXPECT_EQ(error.args.at(0).number, 0x33) << "the device's refusal";
    EXPECT_EQ(error.args.at(2).number, 4);
    EXPECT_EQ(error.args.at(3).number, 0x11);
    const Bytes last = LastSentBeforeError();
    ASSERT_GE(last.size(), 8u);
    EXPECT_EQ(last[6] | (last[7] << 8), 257) << "the block it stopped at";

    // Queued behind the whole upload: once it is answered, nothing of the upload is left.
    const size_t modeAnswers = sink_.EventsWithId(kOnGetDeviceMode).size();
    driver_->GetDeviceMode();
    ASSERT_TRUE(sink_.WaitFor(kOnGetDeviceMode, modeAnswers + 1)) << History();
    EXPECT_EQ(sink_.EventsWithId(kOnGetDeviceMode).back().args.at(1).number, 1) << "still programming";
    EXPECT_EQ(CountSent(0x11), 257u);
    EXPECT_EQ(CountSent(0x12), 0u) << "no switch back to the main mode";
}

TEST_F(AnswerFaultsTest, ReadMemoryStopsAtARefusedBlockAndTheFileHoldsTheBlocksBeforeIt)
{
    ASSERT_EQ(Connect(EmulatorKind::BadBlock), S_OK);
    const std::wstring dump = TempPath(L"pk_dump_bad_block.bin");
    DeleteFileW(dump.c_str());
    BSTR name = SysAllocString(dump.c_str());
    EXPECT_EQ(driver_->ReadMemory(0x32, name), S_OK);
    SysFreeString(name);
    ASSERT_TRUE(sink_.WaitFor(kOnError, 1, 60s)) << History();

    const RecordedEvent error = sink_.EventsWithId(kOnError).at(0);
    EXPECT_EQ(error.args.at(0).number, 0x33);
    EXPECT_EQ(error.args.at(2).number, 4);
    EXPECT_EQ(error.args.at(3).number, 0x18);
    const Bytes last = LastSentBeforeError();
    ASSERT_GE(last.size(), 8u);
    EXPECT_EQ(last[6] | (last[7] << 8), 2);
    driver_->GetDeviceMode();  // queued behind the read: its answer comes after anything of it
    ASSERT_TRUE(sink_.WaitFor(kOnGetDeviceMode)) << History();
    for (const Bytes& frame : SentFrames())
        if (frame.at(4) == 0x18)
            EXPECT_LE(frame.at(6), 2) << "nothing asked behind the refused block";
    EXPECT_EQ(FileBytes(dump).size(), 2u * 64);
    DeleteFileW(dump.c_str());
}

}  // namespace
}  // namespace pk::test

// Tables, memories and relays through the driver against the emulator's device model:
// the events clients rely on, and a memory dump checked byte for byte.
#include <gtest/gtest.h>

#include <climits>
#include <iterator>
#include <string>

#include "driver_fixture.h"

namespace pk::test {
namespace {

using Bytes = std::vector<uint8_t>;

// The emulator's known memory contents: byte i of memory type t.
uint8_t EmulatorMemoryByte(uint8_t type, size_t i)
{
    return uint8_t(type + 7 * (i / 64) + (type - 0x2F) * (i % 64));
}

class DeviceFeaturesTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        ASSERT_EQ(Connect(EmulatorKind::Ok), S_OK);
        dump_ = TempPath(L"pk_dump_test.bin");
        DeleteFileW(dump_.c_str());
    }
    void TearDown() override
    {
        DriverTest::TearDown();
        DeleteFileW(dump_.c_str());
    }

    Bytes DumpBytes() const { return FileBytes(dump_); }

    size_t CountSent(uint8_t command) const
    {
        size_t n = 0;
        for (const Bytes& frame : SentFrames())
            n += frame[4] == command;
        return n;
    }

    // Reads a memory and waits until its last block is answered.
    void ReadWholeMemory(uint8_t type, size_t blocks, size_t answersBefore)
    {
        BSTR name = SysAllocString(dump_.c_str());
        EXPECT_EQ(driver_->ReadMemory(type, name), S_OK);
        SysFreeString(name);
        ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, answersBefore + blocks, std::chrono::seconds(60))) << History();
    }

    std::wstring dump_;
};

TEST_F(DeviceFeaturesTest, MemorySizesArriveInBytes)
{
    driver_->GetProgMemorySize();
    driver_->GetDataMemorySize();
    driver_->GetEEPROMMemorySize();
    ASSERT_TRUE(sink_.WaitFor(kOnGetMemorySize, 3)) << History();
    const auto sizes = sink_.EventsWithId(kOnGetMemorySize);
    EXPECT_EQ(sizes[0].args[0].number, 0x31);
    EXPECT_EQ(sizes[0].args[1].number, 16384);
    EXPECT_EQ(sizes[1].args[0].number, 0x30);
    EXPECT_EQ(sizes[1].args[1].number, 2048);
    EXPECT_EQ(sizes[2].args[0].number, 0x32);
    EXPECT_EQ(sizes[2].args[1].number, 1024);
}

TEST_F(DeviceFeaturesTest, ReadingAMemoryWritesExactlyItsBytesAndASecondReadAppends)
{
    // The size is not known yet: the driver asks for it first, then reads 16 blocks.
    ReadWholeMemory(0x32, 1 + 16, 0);
    Bytes expected(1024);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = EmulatorMemoryByte(0x32, i);
    EXPECT_EQ(DumpBytes(), expected);
    EXPECT_EQ(CountSent(0x17), 1u);
    EXPECT_EQ(CountSent(0x18), 16u);

    ReadWholeMemory(0x32, 16, 17);  // the size is known now
    Bytes twice = expected;
    twice.insert(twice.end(), expected.begin(), expected.end());
    EXPECT_EQ(DumpBytes(), twice);
    EXPECT_EQ(CountSent(0x17), 1u);
}

// A dump file that cannot be opened for appending is found before the device is asked for
// anything: the call fails at once, after one OnError on the caller's thread with the open's
// system error, and the read leaves nothing behind, so a good file then reads as always.
TEST_F(DeviceFeaturesTest, ADumpFileThatCannotBeOpenedIsReportedAtOnceAndNothingIsSent)
{
    const std::wstring noFolder = TempPath(L"pk_no_such_folder");
    RemoveDirectoryW(noFolder.c_str());
    const std::wstring inNoFolder = noFolder + L"\\dump.bin";
    const std::wstring folder = TempPath(L"pk_dump_folder");  // a name that is a folder, not a file
    CreateDirectoryW(folder.c_str(), nullptr);
    const struct {
        const char* name;
        const wchar_t* path;  // null: a null BSTR
        DWORD error;
    } cases[] = {
        {"empty path", L"", ERROR_PATH_NOT_FOUND},
        {"null name", nullptr, ERROR_PATH_NOT_FOUND},
        {"a folder that does not exist", inNoFolder.c_str(), ERROR_PATH_NOT_FOUND},
        {"a folder's own name", folder.c_str(), ERROR_ACCESS_DENIED},
    };
    for (const auto& c : cases) {
        const size_t errorsBefore = sink_.EventsWithId(kOnError).size();
        BSTR name = c.path != nullptr ? SysAllocString(c.path) : nullptr;
        EXPECT_EQ(driver_->ReadMemory(0x32, name), E_FAIL) << c.name;
        SysFreeString(name);
        const auto errors = sink_.EventsWithId(kOnError);
        ASSERT_EQ(errors.size(), errorsBefore + 1) << c.name << History();
        const RecordedEvent& e = errors.back();
        EXPECT_EQ(e.args.at(0).number, 0) << c.name << ": result code";
        EXPECT_EQ(e.args.at(1).number, c.error) << c.name << ": system error";
        EXPECT_EQ(e.args.at(2).number, 2) << c.name << ": error type";
        EXPECT_EQ(e.args.at(3).number, 0x18) << c.name << ": command";
        EXPECT_EQ(e.thread, GetCurrentThreadId()) << c.name;
    }

    // The whole EEPROM into a good file: its size request and 16 blocks are all that went out.
    ReadWholeMemory(0x32, 1 + 16, 0);
    const auto frames = SentFrames();
    ASSERT_EQ(frames.size(), 17u) << History();
    EXPECT_EQ(frames[0][4], 0x17);
    EXPECT_EQ(DumpBytes().size(), 1024u);
    EXPECT_EQ(sink_.EventsWithId(kOnError).size(), std::size(cases));
    RemoveDirectoryW(folder.c_str());
}

// The dump stays open from its first block to its last: others may read it as it grows,
// and a cleared read lets it go at once, with nothing appended after ClearQueue returns.
TEST_F(DeviceFeaturesTest, DumpIsReadableWhileItGrowsAndLetGoWhenTheReadIsCleared)
{
    BSTR name = SysAllocString(dump_.c_str());
    ASSERT_EQ(driver_->ReadMemory(0x31, name), S_OK);  // 256 blocks
    SysFreeString(name);
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, 1 + 20, std::chrono::seconds(60))) << History();

    const HANDLE watcher = CreateFileW(dump_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(watcher, INVALID_HANDLE_VALUE) << GetLastError();
    LARGE_INTEGER grown{};
    GetFileSizeEx(watcher, &grown);
    CloseHandle(watcher);
    EXPECT_GE(grown.QuadPart, 20 * 64);
    EXPECT_EQ(grown.QuadPart % 64, 0);

    driver_->ClearQueue();
    EXPECT_TRUE(DeleteFileW(dump_.c_str())) << GetLastError();
    Sleep(300);  // blocks still on the line would land here
    EXPECT_EQ(GetFileAttributesW(dump_.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_LT(sink_.EventsWithId(kOnResponseReceived).size(), 1u + 256u);
}

TEST_F(DeviceFeaturesTest, ADumpThatAnotherProgramReadsMeanwhileLosesNoBlock)
{
    // A reader that keeps the file open for the whole read, as a viewer that follows it would.
    const HANDLE reader = CreateFileW(dump_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    ReadWholeMemory(0x32, 1 + 16, 0);
    CloseHandle(reader);
    Bytes expected(1024);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = EmulatorMemoryByte(0x32, i);
    EXPECT_EQ(DumpBytes(), expected);
}

TEST_F(DeviceFeaturesTest, BlocksOfAReadGoAheadOfRequestsQueuedMeanwhile)
{
    driver_->GetDataMemorySize();
    ASSERT_TRUE(sink_.WaitFor(kOnGetMemorySize)) << History();
    BSTR name = SysAllocString(dump_.c_str());
    driver_->ReadMemory(0x30, name);
    SysFreeString(name);
    driver_->GetPortSettings();
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, 1 + 32 + 1, std::chrono::seconds(60))) << History();
    const auto frames = SentFrames();
    ASSERT_EQ(frames.size(), 34u);
    for (size_t block = 0; block < 32; ++block) {
        EXPECT_EQ(frames[1 + block][4], 0x18);
        EXPECT_EQ(frames[1 + block][6] | frames[1 + block][7] << 8, int(block));
    }
    EXPECT_EQ(frames[33][4], 0x02);
    EXPECT_EQ(DumpBytes().size(), 2048u);
}

TEST_F(DeviceFeaturesTest, FullSizeFirmwareImageIsUploadedWholeAndReadsBackByteForByte)
{
    // 256 blocks fill the program memory exactly: the first and the last block must land.
    Bytes image(16384);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t((i * 131) ^ (i >> 8));
    const std::wstring firmware = TempPath(L"pk_firmware_full.bin");
    ASSERT_TRUE(WriteFileBytes(firmware, image));

    BSTR name = SysAllocString(firmware.c_str());
    EXPECT_EQ(driver_->UploadFirmware(name, 1), S_OK);
    SysFreeString(name);
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, 1 + 256 + 1, std::chrono::seconds(120))) << History();
    DeleteFileW(firmware.c_str());
    for (const RecordedEvent& e : sink_.EventsWithId(kOnResponseReceived))
        ASSERT_EQ(e.args.at(1).bytes.at(5), 0x00) << "refused: command " << e.args.at(0).number;
    EXPECT_TRUE(sink_.EventsWithId(kOnError).empty()) << History();

    ReadWholeMemory(0x31, 256, 258 + 1);  // the size answer first, then 256 blocks
    EXPECT_EQ(DumpBytes(), image);
}

TEST_F(DeviceFeaturesTest, TableStructureAndUndefinedTable)
{
    driver_->GetTableStruct(0);
    driver_->GetTableStruct(4);  // the device has tables 0 to 3
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, 2)) << History();
    const auto tables = sink_.EventsWithId(kOnGetTableStruct);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].args[0].number, 0);
    EXPECT_EQ(tables[0].args[1].type, VT_BSTR);
    EXPECT_EQ(tables[0].args[1].text, L"Устройство");
    EXPECT_EQ(tables[0].args[2].number, 4);
    EXPECT_EQ(tables[0].args[3].number, 1);

    const auto undefined = sink_.EventsWithId(kOnTableNotDefined);
    ASSERT_EQ(undefined.size(), 1u);
    EXPECT_EQ(undefined[0].args[0].number, 4);
    const auto events = sink_.Events();
    EXPECT_EQ(events.back().id, kOnResponseReceived);  // the raw answer comes after
    EXPECT_EQ(events.back().args[1].bytes[5], 93);
    EXPECT_EQ(driver_->GetDeviceType(), E_FAIL);  // the triple holds the device error
}

TEST_F(DeviceFeaturesTest, FieldStructuresCarryUnsignedAndSigned64BitLimits)
{
    driver_->GetFieldStruct(1, 3);  // 4-byte counter 0 .. 4294967295
    driver_->GetFieldStruct(1, 4);  // 8-byte signed, the full range
    driver_->GetFieldStruct(0, 0);  // text: no limits
    ASSERT_TRUE(sink_.WaitFor(kOnGetFieldStruct, 3)) << History();
    const auto fields = sink_.EventsWithId(kOnGetFieldStruct);
    EXPECT_EQ(fields[0].args[4].number, 4);
    EXPECT_EQ(fields[0].args[5].type, VT_I8);
    EXPECT_EQ(fields[0].args[5].number, 0);
    EXPECT_EQ(fields[0].args[6].number, 4294967295LL);
    EXPECT_EQ(fields[1].args[5].number, LLONG_MIN);
    EXPECT_EQ(fields[1].args[6].number, LLONG_MAX);
    EXPECT_EQ(fields[2].args[2].text, L"Наименование");
    EXPECT_EQ(fields[2].args[3].number, 1);
    EXPECT_EQ(fields[2].args[5].number, 0);
    EXPECT_EQ(fields[2].args[6].number, 0);
}

TEST_F(DeviceFeaturesTest, FieldValueWrittenIsReadBackWithItsAddress)
{
    ByteArrayVariant value({0x34, 0x05});  // 1332, within 0 .. 1439
    driver_->SetFieldValue(3, 1, 258, value.get());  // schedule row 258, minute of day
    driver_->GetFieldValue(3, 1, 258);
    ASSERT_TRUE(sink_.WaitFor(kOnGetFieldValue)) << History();
    const auto values = sink_.EventsWithId(kOnGetFieldValue);
    EXPECT_EQ(values[0].args[0].number, 3);
    EXPECT_EQ(values[0].args[1].number, 1);
    EXPECT_EQ(values[0].args[2].type, VT_I4);
    EXPECT_EQ(values[0].args[2].number, 258);
    EXPECT_EQ(values[0].args[3].bytes, (Bytes{0x34, 0x05}));
}

TEST_F(DeviceFeaturesTest, RelayAnswersCarryTheCommandAndFourStates)
{
    driver_->PIGetRelayState();
    driver_->PISetRelayState(0x20);  // relay 2 selected by its mask, switched off
    ASSERT_TRUE(sink_.WaitFor(kOnGetRelayState, 2)) << History();
    const auto relays = sink_.EventsWithId(kOnGetRelayState);
    std::vector<int64_t> first, second;
    for (const RecordedArg& a : relays[0].args)
        first.push_back(a.number);
    for (const RecordedArg& a : relays[1].args)
        second.push_back(a.number);
    EXPECT_EQ(first, (std::vector<int64_t>{0x79, 1, 1, 1, 1}));
    EXPECT_EQ(second, (std::vector<int64_t>{0x77, 1, 0, 1, 1}));
}

}  // namespace
}  // namespace pk::test

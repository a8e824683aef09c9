// Answers turned into events end to end, and the methods that move whole files, against
// the emulator's device model.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "driver_fixture.h"

namespace pk::test {
namespace {

using Bytes = std::vector<uint8_t>;

class AnswersTest : public DriverTest {
protected:
    void SetUp() override
    {
        DriverTest::SetUp();
        ASSERT_EQ(Connect(EmulatorKind::Ok), S_OK);
    }

    // A file in the test's own temporary folder, removed at the end.
    std::wstring TempFile(const wchar_t* name)
    {
        wchar_t folder[MAX_PATH];
        GetTempPathW(MAX_PATH, folder);
        std::wstring path = std::wstring(folder) + name;
        DeleteFileW(path.c_str());
        files_.push_back(path);
        return path;
    }
    void TearDown() override
    {
        DriverTest::TearDown();
        for (const std::wstring& f : files_)
            DeleteFileW(f.c_str());
    }

    static void WriteAll(const std::wstring& path, const Bytes& bytes) { ASSERT_TRUE(WriteFileBytes(path, bytes)); }

    Bytes CommandsSent() const
    {
        Bytes commands;
        for (const Bytes& frame : SentFrames())
            commands.push_back(frame[4]);
        return commands;
    }

private:
    std::vector<std::wstring> files_;
};

TEST_F(AnswersTest, ModeSwitchAndQueryFireOnGetDeviceModeBeforeTheAnswer)
{
    driver_->SetDeviceMode(16);
    driver_->GetDeviceMode();
    driver_->SetDeviceMode(18);
    driver_->GetDeviceMode();
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, 4)) << History();
    std::vector<std::vector<int64_t>> modes;
    for (const RecordedEvent& e : sink_.EventsWithId(kOnGetDeviceMode))
        modes.push_back({e.args[0].number, e.args[1].number, e.args[2].number});
    const std::vector<std::vector<int64_t>> expected{{0, 1, 2}, {0, 1, 2}, {0, 0, 2}, {0, 0, 0}};
    EXPECT_EQ(modes, expected);
    // Each specific event comes right before the raw answer it was decoded from.
    const auto events = sink_.Events();
    for (size_t i = 0; i + 1 < events.size(); ++i)
        if (events[i].id == kOnGetDeviceMode)
            EXPECT_EQ(events[i + 1].id, kOnResponseReceived);
}

TEST_F(AnswersTest, ConfirmedPortSettingsAreAdoptedForTheNextRequest)
{
    ASSERT_EQ(driver_->SetPortSettings(19200, 300), S_OK);
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived)) << History();
    // The emulator now answers only at 19200: an answer proves the driver switched too.
    driver_->GetPortSettings();
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, 2)) << History();
    EXPECT_TRUE(sink_.EventsWithId(kOnError).empty());
    const Bytes answer = sink_.EventsWithId(kOnResponseReceived)[1].args[1].bytes;
    ASSERT_GE(answer.size(), 12u);
    EXPECT_EQ(answer[6], 3);  // speed code of 19200
    EXPECT_EQ(answer[7] | answer[8] << 8, 300);
    // The only events were the requests and their answers.
    for (const RecordedEvent& e : sink_.Events())
        EXPECT_TRUE(e.id == kOnCommandSent || e.id == kOnResponseReceived) << e.id;
}

TEST_F(AnswersTest, FirmwareUploadQueuesModeSwitchesAroundPaddedBlocks)
{
    Bytes image(130);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(0xA0 + i);
    const std::wstring path = TempFile(L"pk_firmware_130.bin");
    WriteAll(path, image);
    BSTR name = SysAllocString(path.c_str());
    EXPECT_EQ(driver_->UploadFirmware(name, 1), S_OK);
    SysFreeString(name);
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, 5)) << History();

    const auto frames = SentFrames();
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(CommandsSent(), (Bytes{0x10, 0x11, 0x11, 0x11, 0x12}));
    for (uint16_t block = 1; block <= 3; ++block) {
        const Bytes& f = frames[block];
        ASSERT_EQ(f.size(), 73u);  // 68-byte message in its envelope
        EXPECT_EQ(f[5], 0x00);
        EXPECT_EQ(f[6] | f[7] << 8, block);
        Bytes expected(64, 0x00);
        const size_t offset = (block - 1) * 64u;
        for (size_t i = 0; i < 64 && offset + i < image.size(); ++i)
            expected[i] = image[offset + i];
        EXPECT_EQ(Bytes(f.begin() + 8, f.begin() + 72), expected) << "block " << block;
    }
}

TEST_F(AnswersTest, FirmwareUploadOfAnEmptyOrMissingFile)
{
    const std::wstring empty = TempFile(L"pk_firmware_empty.bin");
    WriteAll(empty, {});
    BSTR name = SysAllocString(empty.c_str());
    EXPECT_EQ(driver_->UploadFirmware(name, 1), S_OK);
    SysFreeString(name);
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, 2)) << History();

    name = SysAllocString(L"Z:\\no\\such\\firmware.bin");
    EXPECT_EQ(driver_->UploadFirmware(name, 1), S_OK);
    SysFreeString(name);
    driver_->GetState();  // a marker: anything queued by the missing file would come first
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, 3)) << History();
    EXPECT_EQ(CommandsSent(), (Bytes{0x10, 0x12, 0x75})) << History();
}

}  // namespace
}  // namespace pk::test

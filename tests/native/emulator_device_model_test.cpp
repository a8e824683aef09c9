/*
 * Checks the emulated device at the level of frames: Answer takes a whole request and returns a
 * whole answer, or nothing when the frame is not a valid request. An answer repeats the request's
 * sequence number and command, then carries an error byte and any data. Mode commands act at once,
 * but new line settings wait in the model until ApplyPendingLineSettings is called. The last test
 * covers the conversion between speed codes and baud rates.
 */
#include <gtest/gtest.h>

#include "emulator_request_helpers.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/device_model.h"
#include "line/speed_codes.h"

namespace pk::emu {
namespace {

using Bytes = std::vector<uint8_t>;

using test::Frame;

// Drops the six bytes before the data and the checksum after it. The answer must have at least 7
// bytes, or the two iterators would cross.
Bytes AnswerData(const Bytes& answer)
{
    return Bytes(answer.begin() + 6, answer.end() - 1);
}

struct Exchange {
    const char* name;
    Bytes request;
    Bytes answer;
};

TEST(DeviceModel, AnswersEachCommandWithExactBytes)
{
    // The checksum is the XOR of the bytes between the start byte and itself: for the state
    // request 0x08 ^ 0x00 ^ 0x01 ^ 0x75 = 0x7C. The device type's LEN of 0x24 is 36: command and
    // error byte, 17 identity bytes and 17 characters of name.
    const std::vector<Exchange> table = {
        {"device type",
         {0x02, 0x05, 0x00, 0x01, 0x01, 0x05},
         {0x02, 0x05, 0x00, 0x24, 0x01, 0x00, 0x11, 0x01, 0x01, 0x02, 0x03, 0x05, 0x0F, 0x0C, 0x19, 0x6A,
          0x66, 0x03, 0x01, 0x00, 0x00, 0x00, 0x00, 0x50, 0x65, 0x6C, 0x74, 0x61, 0x4B, 0x65, 0x73, 0x74,
          0x72, 0x61, 0x31, 0x37, 0x20, 0x45, 0x4D, 0x55, 0x2C}},
        {"reset", {0x02, 0x07, 0x00, 0x01, 0x15, 0x13}, {0x02, 0x07, 0x00, 0x02, 0x15, 0x00, 0x10}},
        {"state",
         {0x02, 0x08, 0x00, 0x01, 0x75, 0x7C},
         {0x02, 0x08, 0x00, 0x04, 0x75, 0x00, 0x01, 0x03, 0x7B}},
        {"get line settings",
         {0x02, 0x09, 0x00, 0x01, 0x02, 0x0A},
         {0x02, 0x09, 0x00, 0x07, 0x02, 0x00, 0x02, 0xC8, 0x00, 0x00, 0x00, 0xC6}},
        {"device mode at power-up",
         {0x02, 0x0A, 0x00, 0x01, 0x13, 0x18},
         {0x02, 0x0A, 0x00, 0x04, 0x13, 0x00, 0x00, 0x00, 0x1D}},
        {"enter programming",
         {0x02, 0x0B, 0x00, 0x01, 0x10, 0x1A},
         {0x02, 0x0B, 0x00, 0x02, 0x10, 0x00, 0x19}},
        {"enter main", {0x02, 0x0C, 0x00, 0x01, 0x12, 0x1F}, {0x02, 0x0C, 0x00, 0x02, 0x12, 0x00, 0x1C}},
        {"unknown command",
         {0x02, 0x0D, 0x00, 0x03, 0x42, 0x01, 0x02, 0x4F},
         {0x02, 0x0D, 0x00, 0x02, 0x42, 0x37, 0x7A}},
        {"set line settings, time-out cut short",
         {0x02, 0x0E, 0x00, 0x05, 0x03, 0x04, 0xC8, 0x00, 0x00, 0xC4},
         {0x02, 0x0E, 0x00, 0x02, 0x03, 0x33, 0x3C}},
        {"set line settings, no such speed code",
         {0x02, 0x0F, 0x00, 0x06, 0x03, 0x07, 0xC8, 0x00, 0x00, 0x00, 0xC5},
         {0x02, 0x0F, 0x00, 0x02, 0x03, 0x33, 0x3D}},
        {"set line settings",
         {0x02, 0x10, 0x00, 0x06, 0x03, 0x06, 0xF4, 0x01, 0x00, 0x00, 0xE6},
         {0x02, 0x10, 0x00, 0x02, 0x03, 0x00, 0x11}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        // A fresh model for each row keeps a mode or a setting changed by one exchange out of the
        // next.
        DeviceModel model(9600, kDefaultDeviceName);
        EXPECT_EQ(model.Answer(row.request), std::optional<Bytes>(row.answer));
    }
}

TEST(DeviceModel, NewLineSettingsApplyOnlyAfterTheirAnswer)
{
    DeviceModel model(9600, kDefaultDeviceName);

    ASSERT_EQ(model.Answer({0x02, 0x10, 0x00, 0x06, 0x03, 0x06, 0xF4, 0x01, 0x00, 0x00, 0xE6}),
              std::optional<Bytes>({0x02, 0x10, 0x00, 0x02, 0x03, 0x00, 0x11}));
    // The request was accepted, yet the old values stay in force and are still reported, so its
    // answer can go out at the speed at which the request came in.
    EXPECT_EQ(model.Baud(), 9600u);
    EXPECT_EQ(model.ByteTimeoutMs(), 200u);
    EXPECT_EQ(AnswerData(*model.Answer(Frame(1, {0x02}))), Bytes({0x02, 0xC8, 0x00, 0x00, 0x00}));

    model.ApplyPendingLineSettings();
    EXPECT_EQ(model.Baud(), 115200u);
    EXPECT_EQ(model.ByteTimeoutMs(), 500u);
    EXPECT_EQ(model.Answer({0x02, 0x11, 0x00, 0x01, 0x02, 0x12}),
              std::optional<Bytes>({0x02, 0x11, 0x00, 0x07, 0x02, 0x00, 0x06, 0xF4, 0x01, 0x00, 0x00, 0xE7}));

    // A rejected request must not leave settings behind for the next apply.
    model.Answer(Frame(2, {0x03, 0x01, 0x10}));
    // Code 1 stands for 4800 baud, which would show up here if the cut-short request had been
    // kept.
    model.ApplyPendingLineSettings();
    EXPECT_EQ(model.Baud(), 115200u);
}

TEST(DeviceModel, StartsAtTheSpeedItWasGiven)
{
    DeviceModel model(57600, kDefaultDeviceName);
    EXPECT_EQ(model.Baud(), 57600u);
    EXPECT_EQ(AnswerData(*model.Answer(Frame(1, {0x02})))[0], 5);
}

TEST(DeviceModel, ModeFollowsModeCommands)
{
    struct Step {
        uint8_t command;
        Bytes expectedData;
        DeviceMode modeAfter;
    };
    // 0x13 answers with the mode and the reason. Entering programming twice is no error and leaves
    // {1, 2} as it was; going back to main clears the reason to 0 too.
    const std::vector<Step> steps = {
        {0x13, {0, 0}, DeviceMode::Main},
        {0x10, {}, DeviceMode::Programming},
        {0x13, {1, 2}, DeviceMode::Programming},
        {0x10, {}, DeviceMode::Programming},
        {0x13, {1, 2}, DeviceMode::Programming},
        {0x12, {}, DeviceMode::Main},
        {0x13, {0, 0}, DeviceMode::Main},
    };
    DeviceModel model(9600, kDefaultDeviceName);
    uint8_t sequence = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(testing::Message() << "step " << int(sequence));
        const auto answer = model.Answer(Frame(sequence++, {step.command}));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ((*answer)[5], 0x00);
        EXPECT_EQ(AnswerData(*answer), step.expectedData);
        EXPECT_EQ(model.Mode(), step.modeAfter);
    }
}

TEST(DeviceModel, IgnoresFramesThatAreNotValidRequests)
{
    // A valid copy of this frame would change the mode, so a mode that stays Main shows that the
    // damaged one had no effect.
    const Bytes enterProgramming = Frame(3, {0x10});
    Bytes badChecksum = enterProgramming;
    badChecksum.back() ^= 0x01;
    Bytes wrongStart = enterProgramming;
    wrongStart[0] = 0x03;
    Bytes longerThanLen = enterProgramming;
    // A zero byte does not alter an XOR checksum, so this frame can be turned down only because
    // its size disagrees with LEN.
    longerThanLen.insert(longerThanLen.end() - 1, 0x00);

    const std::vector<std::pair<const char*, Bytes>> table = {
        {"bad checksum", badChecksum},
        {"wrong start byte", wrongStart},
        {"more bytes than LEN says", longerThanLen},
        {"no command byte", {0x02, 0x03, 0x00, 0x00, 0x03}},
        {"empty", {}},
    };
    for (const auto& [name, frame] : table) {
        SCOPED_TRACE(name);
        DeviceModel model(9600, kDefaultDeviceName);
        EXPECT_EQ(model.Answer(frame), std::nullopt);
        EXPECT_EQ(model.Mode(), DeviceMode::Main);
    }
}

TEST(DeviceModel, ReportsTheNameInWindows1251)
{
    DeviceModel model(9600, "Касса №1");
    const auto answer = model.Answer(Frame(1, {0x01}));
    ASSERT_TRUE(answer.has_value());
    const Bytes name = {0xCA, 0xE0, 0xF1, 0xF1, 0xE0, ' ', 0xB9, '1'};  // № is 0xB9 in the code page
    // 19 is the command, the error byte and 17 identity bytes. The name adds 8, one byte for each
    // character, where UTF-8 would take 15.
    EXPECT_EQ((*answer)[3], 19 + name.size());
    EXPECT_EQ(Bytes(answer->begin() + 6 + kIdentitySize, answer->end() - 1), name);
}

TEST(DeviceModel, CutsANameTooLongForOneAnswer)
{
    DeviceModel model(9600, std::string(300, 'N'));
    const auto answer = model.Answer(Frame(1, {0x01}));
    ASSERT_TRUE(answer.has_value());
    // LEN is a single byte, so 255 - 19 = 236 characters of the name are kept. Five more bytes,
    // the four up to LEN and the checksum, make 260.
    EXPECT_EQ((*answer)[3], 255);
    EXPECT_EQ(answer->size(), 255u + 5);
    EXPECT_EQ(answer->at(answer->size() - 2), 'N');
}

TEST(SpeedCodes, MapEachCodeToItsSpeedAndBack)
{
    const uint32_t bauds[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
    for (uint8_t code = 0; code < 7; ++code) {
        EXPECT_EQ(BaudForSpeedCode(code), bauds[code]);
        EXPECT_EQ(SpeedCodeForBaud(bauds[code]), code);
    }
    EXPECT_EQ(BaudForSpeedCode(7), std::nullopt);
    EXPECT_EQ(SpeedCodeForBaud(1200), std::nullopt);
    // Ten bit times make one byte on the line: 10 / 9600 s is 1041666.67 ns, with the fraction cut
    // off.
    EXPECT_EQ(ByteTimeOnLine(9600), std::chrono::nanoseconds(1'041'666));
}

}  // namespace
}  // namespace pk::emu

// Where a firmware upload or a memory read stopped, as the event sink works it out from the
// request frames it saw go out and OnError, and the texts of the firmware and memory pages.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/device/command_codes.h"
#include "core/device/firmware_blocks.h"
#include "core/device/request_builders.h"
#include "core/protocol/frame.h"
#include "core/transport/error_triple.h"
#include "testapp/logic/transfer_stops.h"

namespace pk::testapp {
namespace {

using Bytes = std::vector<uint8_t>;

// TransferSteps is fed whole frames as they go out, so the tests wrap each message with the real
// builder. The check is an EXPECT because a fatal ASSERT can't be used in a function that returns
// a value.
Bytes Frame(const Bytes& message)
{
    Bytes frame;
    EXPECT_TRUE(BuildRequestFrame(message.data(), message.size(), frame));
    return frame;
}

// The frame is a local buffer that is gone when this returns, so whatever Sent needs later it has
// to take out during the call.
void Send(TransferSteps& steps, const Bytes& message)
{
    const Bytes frame = Frame(message);
    steps.Sent(frame.data(), frame.size());
}

// The filling is the low byte of the number, so blocks 1 to 5 differ in content as well as in
// number.
Bytes FirmwareBlock(uint16_t number)
{
    std::array<uint8_t, kFirmwareBlockSize> bytes{};
    bytes.fill(static_cast<uint8_t>(number));
    return FirmwareBlockMessage(number, bytes);
}

// The three helpers differ in where the code sits. A missing answer and a refusal carry it in the
// first place, told apart by the driver or device type; a file error leaves ResultOk there and
// puts the Win32 code second. The last value is the command the error belongs to.
ErrorReport NoAnswer(uint8_t cmd) { return {ResultReadIncomplete, 0, ErrorTypeDriver, cmd}; }
ErrorReport Refusal(uint8_t code, uint8_t cmd) { return {code, 0, ErrorTypeDevice, cmd}; }
ErrorReport FileError(uint32_t win32, uint8_t cmd) { return {ResultOk, win32, ErrorTypeSystem, cmd}; }

// An upload of `blocks` blocks with the mode switches goes out up to message `sentUpTo`
// (0 the switch to the programming mode); OnError of that message names where it stopped.
TEST(TransferStepsTest, AnUploadStopsWhereItsLastRequestWentOut)
{
    // `sentUpTo` is an index into the messages built below. Blocks count from 1 and the switch
    // takes index 0, so for a block it is also the block's number.
    struct Case {
        size_t sentUpTo;
        ErrorReport error;
        UploadStop::At at;
        std::optional<uint16_t> block;
        StopCause cause;
        uint32_t code;
    };
    // Five blocks and two switches make seven messages, so `sentUpTo` may run from 0 to 6; a
    // larger one would read past the end of the list.
    constexpr size_t kBlocks = 5;
    // Each error names the command of the last message sent. The two switches carry no block, so
    // `block` has to be empty there even though blocks 1 to 5 went out before the main mode
    // switch.
    const Case cases[] = {
        {0, NoAnswer(kCmdEnterProgrammingMode), UploadStop::At::ProgrammingModeSwitch, {}, StopCause::NoAnswer, ResultReadIncomplete},
        {0, Refusal(0x33, kCmdEnterProgrammingMode), UploadStop::At::ProgrammingModeSwitch, {}, StopCause::Refused, 0x33},
        {1, NoAnswer(kCmdFirmwareBlock), UploadStop::At::Block, 1, StopCause::NoAnswer, ResultReadIncomplete},
        {3, Refusal(0x33, kCmdFirmwareBlock), UploadStop::At::Block, 3, StopCause::Refused, 0x33},
        {5, Refusal(0x7E, kCmdFirmwareBlock), UploadStop::At::Block, 5, StopCause::Refused, 0x7E},
        {6, NoAnswer(kCmdEnterMainMode), UploadStop::At::MainModeSwitch, {}, StopCause::NoAnswer, ResultReadIncomplete},
        {6, Refusal(0x33, kCmdEnterMainMode), UploadStop::At::MainModeSwitch, {}, StopCause::Refused, 0x33},
    };
    std::vector<Bytes> messages{{kCmdEnterProgrammingMode}};
    for (uint16_t n = 1; n <= kBlocks; ++n)
        messages.push_back(FirmwareBlock(n));
    messages.push_back({kCmdEnterMainMode});
    for (const Case& c : cases) {
        // A new object for each case, so that no block number is carried over from the one before.
        TransferSteps steps;
        // This has to come before the first Send, because frames that go out earlier are not
        // followed.
        steps.UploadStarts();
        for (size_t i = 0; i <= c.sentUpTo; ++i)
            Send(steps, messages[i]);
        // The frames of other requests in between change nothing.
        Send(steps, {kCmdGetState});
        // This frame carries a block number as well, but of a memory read; if it were taken for
        // the upload's, the stop would name block 9.
        Send(steps, MemoryBlockMessage(kMemoryTypeProgram, 9));
        const auto stop = steps.UploadStopOf(c.error);
        // A missing stop ends the test here, before the lines below dereference it.
        ASSERT_TRUE(stop) << c.sentUpTo;
        EXPECT_EQ(stop->at, c.at) << c.sentUpTo;
        EXPECT_EQ(stop->block, c.block) << c.sentUpTo;
        EXPECT_EQ(stop->cause, c.cause) << c.sentUpTo;
        EXPECT_EQ(stop->code, c.code) << c.sentUpTo;
        EXPECT_FALSE(steps.ReadStopOf(c.error)) << "an upload's error is no read's";
    }
}

TEST(TransferStepsTest, AnUploadWhoseFileCannotBeReadStopsBeforeAnything)
{
    TransferSteps steps;
    Send(steps, FirmwareBlock(7));  // before the upload: not followed
    steps.UploadStarts();
    // The command is the one a block request has, yet no block went out. The system type of the
    // error is what makes this a file that was not read; the code reported is 23 from the Win32
    // place, not the ResultOk in the first.
    const auto stop = steps.UploadStopOf(FileError(23, kCmdFirmwareBlock));
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->at, UploadStop::At::FileNotRead);
    EXPECT_EQ(stop->cause, StopCause::FileFailed);
    EXPECT_EQ(stop->code, 23u);
    EXPECT_FALSE(stop->block);
}

// A new upload forgets the last one's blocks; a switch by hand and errors of other commands
// are no upload's stop; nothing is followed before the page starts an upload.
TEST(TransferStepsTest, OnlyTheRequestsOfTheUploadThePageStartedAreFollowed)
{
    TransferSteps steps;
    // The frame and the error match an upload's first step exactly; only the missing UploadStarts
    // makes the answer empty.
    Send(steps, {kCmdEnterProgrammingMode});
    EXPECT_FALSE(steps.UploadStopOf(NoAnswer(kCmdEnterProgrammingMode))) << "no upload started";

    steps.UploadStarts();
    Send(steps, FirmwareBlock(1));
    Send(steps, FirmwareBlock(2));
    // Neither command belongs to an upload. Asking about them must also leave the followed state
    // alone, since the last check of this group still expects block 2.
    EXPECT_FALSE(steps.UploadStopOf(NoAnswer(kCmdGetDeviceMode)));
    EXPECT_FALSE(steps.UploadStopOf(NoAnswer(kCmdGetMemoryBlock)));
    EXPECT_EQ(steps.UploadStopOf(NoAnswer(kCmdFirmwareBlock))->block, std::optional<uint16_t>(2));

    // There is still a stop after the restart, as the command is an upload's, but it has no number
    // until a block goes out again.
    steps.UploadStarts();
    const auto fresh = steps.UploadStopOf(NoAnswer(kCmdFirmwareBlock));
    ASSERT_TRUE(fresh);
    EXPECT_FALSE(fresh->block) << "the earlier upload's block was kept";

    // Called before the switch is sent, so that its frame isn't taken for the end of the upload.
    // It ends the following altogether: block 4, sent afterwards, is no upload's either.
    steps.ModeSwitchByHand();
    Send(steps, {kCmdEnterMainMode});
    EXPECT_FALSE(steps.UploadStopOf(NoAnswer(kCmdEnterMainMode))) << "a switch by hand is no upload";
    Send(steps, FirmwareBlock(4));
    EXPECT_FALSE(steps.UploadStopOf(NoAnswer(kCmdFirmwareBlock)));
}

TEST(TransferStepsTest, AReadStopsAtTheLastBlockAskedFor)
{
    struct Case {
        uint16_t lastBlock;
        ErrorReport error;
        StopCause cause;
        uint32_t code;
    };
    // Block 0 shows that a zero number still counts as a block, and 0x1234 that both bytes of the
    // number are read from the frame. The file error has a block here because it comes after the
    // request, unlike a file that never opened.
    const Case cases[] = {
        {0, NoAnswer(kCmdGetMemoryBlock), StopCause::NoAnswer, ResultReadIncomplete},
        {2, Refusal(0x33, kCmdGetMemoryBlock), StopCause::Refused, 0x33},
        {5, FileError(112, kCmdGetMemoryBlock), StopCause::FileFailed, 112},
        {0x1234, NoAnswer(kCmdGetMemoryBlock), StopCause::NoAnswer, ResultReadIncomplete},
    };
    for (const Case& c : cases) {
        TransferSteps steps;
        steps.ReadStarts();
        // The size request goes out first and names no block, so it must not be taken for one.
        Send(steps, GetMemorySizeMessage(kMemoryTypeEeprom));
        // At most four blocks lead up to the last one, so the 0x1234 case sends 0 to 3 and then
        // jumps; the numbers need not follow on from each other.
        for (uint16_t block = 0; block < c.lastBlock && block < 4; ++block)
            Send(steps, MemoryBlockMessage(kMemoryTypeEeprom, block));
        Send(steps, MemoryBlockMessage(kMemoryTypeEeprom, c.lastBlock));
        Send(steps, FirmwareBlock(3));  // another request's frame in between
        const auto stop = steps.ReadStopOf(c.error);
        ASSERT_TRUE(stop) << c.lastBlock;
        // There are two optionals here, the stop itself and the block inside it, and each needs
        // its own check before it is read.
        ASSERT_TRUE(stop->block) << c.lastBlock;
        EXPECT_EQ(stop->block->block, c.lastBlock);
        EXPECT_EQ(stop->block->memType, kMemoryTypeEeprom);
        EXPECT_EQ(stop->cause, c.cause) << c.lastBlock;
        EXPECT_EQ(stop->code, c.code) << c.lastBlock;
        // The same error must not count as an upload's, although a firmware block frame went out
        // after the last read request.
        EXPECT_FALSE(steps.UploadStopOf(c.error));
    }
}

TEST(TransferStepsTest, AReadIsFollowedFromItsStartOnly)
{
    TransferSteps steps;
    Send(steps, MemoryBlockMessage(kMemoryTypeData, 3));
    EXPECT_FALSE(steps.ReadStopOf(NoAnswer(kCmdGetMemoryBlock))) << "no read started";

    steps.ReadStarts();
    Send(steps, MemoryBlockMessage(kMemoryTypeData, 0));
    Send(steps, MemoryBlockMessage(kMemoryTypeData, 1));
    // An error of the size request is no block's stop, even while a read is being followed and
    // blocks have gone out.
    EXPECT_FALSE(steps.ReadStopOf(NoAnswer(kCmdGetMemorySize)));
    // A second read forgets the first one's blocks: its file not opening stops it before any.
    steps.ReadStarts();
    // Had the first read's blocks been kept, this would name block 1, and the page would report a
    // partly filled file where nothing was read.
    const auto stop = steps.ReadStopOf(FileError(5, kCmdGetMemoryBlock));
    ASSERT_TRUE(stop);
    EXPECT_FALSE(stop->block);
    EXPECT_EQ(stop->cause, StopCause::FileFailed);
    EXPECT_EQ(stop->code, 5u);
}

TEST(UploadStopTextTest, Table)
{
    // The defaults of UploadStop are all overwritten, so each row of the table shows everything
    // its text depends on.
    auto stop = [](UploadStop::At at, std::optional<uint16_t> block, StopCause cause, uint32_t code,
                   std::wstring description) {
        UploadStop s;
        s.at = at;
        s.block = block;
        s.cause = cause;
        s.code = code;
        s.description = std::move(description);
        return s;
    };
    struct Case { UploadStop stop; std::wstring text; };
    // The text is put together from the place, the cause and the state the device is left in. Only
    // a refusal shows its device code, with the description after a colon if there is one; a
    // missing answer shows none, though 11 is passed in. An unknown block prints as "?". Without
    // an answer to a switch the text says the device may have stayed in its old mode; after a
    // refusal it says so for certain.
    const Case cases[] = {
        {stop(UploadStop::At::Block, 257, StopCause::Refused, 51, L"Некорректные параметры в команде"),
         L"Прошивка остановлена на блоке 257: устройство отказало (код ошибки 51: Некорректные параметры в команде).\r\n"
         L"Ничего после него не отправлено.\r\n"
         L"Устройство осталось в режиме программирования. Ту же прошивку можно запустить снова."},
        {stop(UploadStop::At::Block, 3, StopCause::NoAnswer, 11, L""),
         L"Прошивка остановлена на блоке 3: нет ответа от устройства.\r\n"
         L"Ничего после него не отправлено.\r\n"
         L"Устройство осталось в режиме программирования. Ту же прошивку можно запустить снова."},
        {stop(UploadStop::At::Block, {}, StopCause::Refused, 126, L""),
         L"Прошивка остановлена на блоке ?: устройство отказало (код ошибки 126).\r\n"
         L"Ничего после него не отправлено.\r\n"
         L"Устройство осталось в режиме программирования. Ту же прошивку можно запустить снова."},
        {stop(UploadStop::At::ProgrammingModeSwitch, {}, StopCause::NoAnswer, 11, L""),
         L"Прошивка остановлена на переходе в режим программирования: нет ответа от устройства.\r\n"
         L"Ничего после него не отправлено.\r\n"
         L"Устройство могло не перейти в режим программирования. Ту же прошивку можно запустить снова."},
        {stop(UploadStop::At::ProgrammingModeSwitch, {}, StopCause::Refused, 55, L"Неизвестная команда"),
         L"Прошивка остановлена на переходе в режим программирования: устройство отказало (код ошибки 55: Неизвестная команда).\r\n"
         L"Ничего после него не отправлено.\r\n"
         L"Устройство не перешло в режим программирования. Ту же прошивку можно запустить снова."},
        {stop(UploadStop::At::MainModeSwitch, {}, StopCause::NoAnswer, 11, L""),
         L"Прошивка остановлена на возврате в основной режим: нет ответа от устройства.\r\n"
         L"Все блоки прошивки отправлены.\r\n"
         L"Устройство могло остаться в режиме программирования. Ту же прошивку можно запустить снова."},
        {stop(UploadStop::At::MainModeSwitch, {}, StopCause::Refused, 51, L"x"),
         L"Прошивка остановлена на возврате в основной режим: устройство отказало (код ошибки 51: x).\r\n"
         L"Все блоки прошивки отправлены.\r\n"
         L"Устройство осталось в режиме программирования. Ту же прошивку можно запустить снова."},
        {stop(UploadStop::At::FileNotRead, {}, StopCause::FileFailed, 23, L""),
         L"Прошивка не начата: файл прошивки не прочитан (код Win32: 23).\r\nВ устройство ничего не отправлено."},
    };
    // The whole string is compared, so the \r\n between the lines and the lack of one at the end
    // are part of what is fixed here.
    for (const Case& c : cases)
        EXPECT_EQ(UploadStopText(c.stop), c.text);
}

TEST(ReadStopTextTest, Table)
{
    // The memory type is set only together with a block and is the same for every row; the
    // expected texts don't mention it.
    auto stop = [](std::optional<uint16_t> block, StopCause cause, uint32_t code, std::wstring description) {
        ReadStop s;
        if (block)
            s.block = MemoryBlockAddress{kMemoryTypeProgram, *block};
        s.cause = cause;
        s.code = code;
        s.description = std::move(description);
        return s;
    };
    struct Case { ReadStop stop; std::wstring text; };
    // Each block is 64 bytes and the stopped one isn't in the file: a stop at 2 leaves blocks 0-1
    // and 128 bytes, one at 255 leaves 0-254 and 255 * 64 = 16320. A single block is written as
    // "0" and not as a range, and a stop at 0 has words of its own for no blocks. A file error
    // with a block means that the block wasn't accepted; without one, that the file didn't open.
    const Case cases[] = {
        {stop(2, StopCause::Refused, 51, L"Некорректные параметры в команде"),
         L"Чтение остановлено на блоке 2: устройство отказало (код ошибки 51: Некорректные параметры в команде).\r\n"
         L"Файл содержит ровно блоки до него: 0-1, 128 (байт).\r\n"
         L"Следующие блоки не запрашивались."},
        {stop(0, StopCause::NoAnswer, 11, L""),
         L"Чтение остановлено на блоке 0: нет ответа от устройства.\r\n"
         L"Файл содержит ровно блоки до него: ни одного, 0 (байт).\r\n"
         L"Следующие блоки не запрашивались."},
        {stop(1, StopCause::FileFailed, 112, L""),
         L"Чтение остановлено на блоке 1: файл не принял блок (код Win32: 112).\r\n"
         L"Файл содержит ровно блоки до него: 0, 64 (байт).\r\n"
         L"Следующие блоки не запрашивались."},
        {stop(255, StopCause::NoAnswer, 11, L""),
         L"Чтение остановлено на блоке 255: нет ответа от устройства.\r\n"
         L"Файл содержит ровно блоки до него: 0-254, 16320 (байт).\r\n"
         L"Следующие блоки не запрашивались."},
        {stop({}, StopCause::FileFailed, 5, L""),
         L"Чтение не начато: файл не открывается для записи (код Win32: 5).\r\nУ устройства ничего не запрошено."},
        {stop({}, StopCause::NoAnswer, 11, L""), L"Чтение остановлено: нет ответа от устройства."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReadStopText(c.stop), c.text);
}

}  // namespace
}  // namespace pk::testapp

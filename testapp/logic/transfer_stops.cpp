/*
 * Follows a firmware upload and a memory read, to tell where either one stopped and to word the
 * message. The start calls switch following on and forget the last block; Sent then records the
 * latest block found in the outgoing frames. When an error comes, UploadStopOf or ReadStopOf joins
 * that block with the error's cause and code, and gives nothing for a transfer that is not
 * followed or a command outside it. Neither fills in the description, so a caller that wants the
 * driver's words shown sets it before calling UploadStopText or ReadStopText.
 */
#include "testapp/logic/transfer_stops.h"

#include "core/device/answer_decoder.h"
#include "core/device/command_codes.h"
#include "core/device/firmware_blocks.h"
#include "core/transport/error_triple.h"
#include "testapp/logic/memory_choice.h"

namespace pk::testapp {

namespace {

// Any error type other than the device's and the system's counts as a missing answer.
StopCause CauseOf(const ErrorReport& error)
{
    switch (error.errorType) {
    case ErrorTypeDevice: return StopCause::Refused;
    case ErrorTypeSystem: return StopCause::FileFailed;
    default: return StopCause::NoAnswer;
    }
}

// The code that goes with the cause: a refusal's error byte, a file's system error code.
uint32_t CodeOf(const ErrorReport& error)
{
    // A missing answer gets its result code too, but CauseText does not show it.
    return error.errorType == ErrorTypeSystem ? error.win32ErrorCode : error.resultCode;
}

bool IsUploadCommand(uint8_t cmd)
{
    return cmd == kCmdEnterProgrammingMode || cmd == kCmdFirmwareBlock || cmd == kCmdEnterMainMode;
}

// "нет ответа от устройства"; a refusal with the driver's words for its error byte.
std::wstring CauseText(StopCause cause, uint32_t code, const std::wstring& description)
{
    switch (cause) {
    case StopCause::Refused:
        // Code 5 without a description reads "(код ошибки 5)"; a description follows the number
        // after a colon.
        return L"устройство отказало (код ошибки " + std::to_wstring(code) +
               (description.empty() ? L")" : L": " + description + L")");
    case StopCause::FileFailed:
        return L"файл не принял блок (код Win32: " + std::to_wstring(code) + L")";
    case StopCause::NoAnswer:
    default:
        return L"нет ответа от устройства";
    }
}

}  // namespace

void TransferSteps::UploadStarts()
{
    // Without the reset, a stop before the first block is sent would be reported with the previous
    // upload's block number.
    uploadFollowed_ = true;
    lastUploadBlock_.reset();
}

void TransferSteps::ModeSwitchByHand()
{
    // A mode command sent by hand is also an upload command, so its error would otherwise be
    // reported as a stopped upload.
    uploadFollowed_ = false;
    lastUploadBlock_.reset();
}

void TransferSteps::ReadStarts()
{
    readFollowed_ = true;
    lastReadBlock_.reset();
}

void TransferSteps::Sent(const uint8_t* frame, size_t length)
{
    // A frame in which no block number is found leaves the last one standing. The two transfers
    // are tracked independently, so both may be followed at once.
    if (uploadFollowed_) {
        if (const auto number = FirmwareBlockNumberOf(frame, length))
            lastUploadBlock_ = number;
    }
    if (readFollowed_) {
        if (const auto address = MemoryBlockAddressOf(frame, length))
            lastReadBlock_ = address;
    }
}

std::optional<UploadStop> TransferSteps::UploadStopOf(const ErrorReport& error) const
{
    if (!uploadFollowed_ || !IsUploadCommand(error.cmd))
        return std::nullopt;
    UploadStop stop;
    stop.cause = CauseOf(error);
    // The cause is tested before the command below, so a system error means an unread file
    // whatever command it carries. The last branch sets only the block and relies on the initial
    // value of stop.at.
    stop.code = CodeOf(error);
    // The image is read whole before anything is queued: a system error is its file's.
    if (stop.cause == StopCause::FileFailed)
        stop.at = UploadStop::At::FileNotRead;
    else if (error.cmd == kCmdEnterProgrammingMode)
        stop.at = UploadStop::At::ProgrammingModeSwitch;
    else if (error.cmd == kCmdEnterMainMode)
        stop.at = UploadStop::At::MainModeSwitch;
    else
        stop.block = lastUploadBlock_;
    return stop;
}

std::optional<ReadStop> TransferSteps::ReadStopOf(const ErrorReport& error) const
{
    if (!readFollowed_ || error.cmd != kCmdGetMemoryBlock)
        return std::nullopt;
    ReadStop stop;
    // Stays empty when the error comes before any block request was sent; ReadStopText words that
    // case differently.
    stop.block = lastReadBlock_;
    stop.cause = CauseOf(error);
    stop.code = CodeOf(error);
    return stop;
}

// The device's mode after the stop: a refused switch to the programming mode left the
// device where it was, one without an answer may or may not have been carried out; the
// blocks are taken only in the programming mode, so a stop among them leaves it there.
std::wstring UploadStopText(const UploadStop& stop)
{
    constexpr wchar_t kAgain[] = L"Ту же прошивку можно запустить снова.";
    const std::wstring cause = CauseText(stop.cause, stop.code, stop.description);
    switch (stop.at) {
    case UploadStop::At::FileNotRead:
        return L"Прошивка не начата: файл прошивки не прочитан (код Win32: " + std::to_wstring(stop.code) +
               L").\r\nВ устройство ничего не отправлено.";
    case UploadStop::At::ProgrammingModeSwitch:
        return L"Прошивка остановлена на переходе в режим программирования: " + cause +
               L".\r\nНичего после него не отправлено.\r\n" +
               (stop.cause == StopCause::Refused ? L"Устройство не перешло в режим программирования. "
                                                 : L"Устройство могло не перейти в режим программирования. ") +
               kAgain;
    case UploadStop::At::MainModeSwitch:
        return L"Прошивка остановлена на возврате в основной режим: " + cause +
               L".\r\nВсе блоки прошивки отправлены.\r\n" +
               (stop.cause == StopCause::Refused ? L"Устройство осталось в режиме программирования. "
                                                 : L"Устройство могло остаться в режиме программирования. ") +
               kAgain;
    case UploadStop::At::Block:
    default:
        // A question mark stands in when no block number had been recorded.
        return L"Прошивка остановлена на блоке " + (stop.block ? std::to_wstring(*stop.block) : L"?") + L": " +
               cause + L".\r\nНичего после него не отправлено.\r\nУстройство осталось в режиме программирования. " +
               kAgain;
    }
}

std::wstring ReadStopText(const ReadStop& stop)
{
    // Without a block, only a file failure says that the reading did not begin; the other causes
    // are worded as a stop with no block number.
    if (!stop.block) {
        if (stop.cause == StopCause::FileFailed)
            return L"Чтение не начато: файл не открывается для записи (код Win32: " + std::to_wstring(stop.code) +
                   L").\r\nУ устройства ничего не запрошено.";
        return L"Чтение остановлено: " + CauseText(stop.cause, stop.code, stop.description) + L".";
    }
    const uint16_t block = stop.block->block;
    // Blocks count from 0, so the number of the stopped block is also the count of blocks before
    // it: a stop at block 3 gives "0-2" and a size of 3 * kMemoryBlockSize.
    std::wstring before;
    if (block == 0)
        before = L"ни одного";
    else if (block == 1)
        before = L"0";
    else
        before = L"0-" + std::to_wstring(block - 1);
    return L"Чтение остановлено на блоке " + std::to_wstring(block) + L": " +
           CauseText(stop.cause, stop.code, stop.description) + L".\r\nФайл содержит ровно блоки до него: " + before +
           L", " + MemorySizeText(static_cast<int32_t>(block * kMemoryBlockSize)) +
           L".\r\nСледующие блоки не запрашивались.";
}

}  // namespace pk::testapp

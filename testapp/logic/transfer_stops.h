// Where a firmware upload or a memory read that a page started came to a stop, and the texts
// its page shows for it. OnError names only the command that failed; a transfer sends
// nothing behind a request that failed, so the block it stopped at is that of the last
// request of the transfer that went out (OnCommandSent). Portable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "core/device/memory_read_chain.h"

namespace pk::testapp {

// The four arguments of OnError.
struct ErrorReport {
    uint32_t resultCode = 0;
    uint32_t win32ErrorCode = 0;
    uint32_t errorType = 0;
    uint8_t cmd = 0;
};

// Why a request ended its transfer, by OnError's error type: 4 the device refused it, 2 a
// file let the transfer down, any other the request got no answer.
enum class StopCause { NoAnswer, Refused, FileFailed };

struct UploadStop {
    enum class At {
        FileNotRead,            // the image could not be read: nothing was sent
        ProgrammingModeSwitch,  // 0x10
        Block,                  // 0x11
        MainModeSwitch,         // 0x12
    };
    At at = At::Block;
    std::optional<uint16_t> block;  // At::Block: the number (from 1) of the last block sent
    StopCause cause = StopCause::NoAnswer;
    uint32_t code = 0;              // the device's error byte (Refused) or the system's error code (FileFailed)
    std::wstring description;       // the driver's description of the device's error byte (Refused)
};

struct ReadStop {
    // The block request (command 0x18) last sent since the read started; nothing when the read
    // stopped before any, as when its file could not be opened.
    std::optional<MemoryBlockAddress> block;
    StopCause cause = StopCause::NoAnswer;
    uint32_t code = 0;
    std::wstring description;
};

// What the event sink keeps of the transfers the pages start. The sink calls it under a
// lock: the pages start transfers on the window's thread, the frames go out on the driver's
// worker, and OnError comes on either (a file that does not open is reported at once).
class TransferSteps {
public:
    // Before UploadFirmware: the upload's requests are followed from here on.
    void UploadStarts();
    // Before a mode switch by hand (SetDeviceMode): the same commands as an upload's
    // switches, but no upload, so their failure is none of an upload's.
    void ModeSwitchByHand();
    // Before ReadMemory.
    void ReadStarts();
    // OnCommandSent: the whole request frame.
    void Sent(const uint8_t* frame, size_t length);

    // OnError: where the upload being followed stopped; nothing when the error is not one of
    // its requests' (0x10, 0x11, 0x12) or no upload is followed. The description is left
    // for the caller, who can ask the driver.
    std::optional<UploadStop> UploadStopOf(const ErrorReport& error) const;
    // OnError: where the read being followed stopped; nothing for an error of another command
    // than 0x18 or when no read is followed.
    std::optional<ReadStop> ReadStopOf(const ErrorReport& error) const;

private:
    bool uploadFollowed_ = false;
    std::optional<uint16_t> lastUploadBlock_;
    bool readFollowed_ = false;
    std::optional<MemoryBlockAddress> lastReadBlock_;
};

// The firmware page's text for a stopped upload, its lines parted by "\r\n".
std::wstring UploadStopText(const UploadStop& stop);
// The memory page's text for a stopped read, its lines parted by "\r\n".
std::wstring ReadStopText(const ReadStop& stop);

}  // namespace pk::testapp

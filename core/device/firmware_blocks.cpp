/*
 * Turns a firmware image into the ordered messages of an upload, and reads the block number back
 * out of a framed block request. Both upload functions share one loop that pulls the image through
 * a callback; the in-memory variant checks the size, then supplies a callback that walks the
 * vector. The list is complete before it is returned.
 */
#include "core/device/firmware_blocks.h"

#include <algorithm>
#include <array>

#include "core/device/request_builders.h"
#include "core/protocol/frame.h"

namespace pk {

std::vector<std::vector<uint8_t>> FirmwareUploadMessages(const ReadChunk& read, bool changeMode)
{
    std::vector<std::vector<uint8_t>> messages;
    if (!read)
        return messages;
    if (changeMode)
        messages.push_back({kCmdEnterProgrammingMode});

    size_t blocks = 0;
    for (;;) {
        std::array<uint8_t, kFirmwareBlockSize> block{};
        const size_t count = read(block.data(), block.size());
        if (count == 0)
            break;
        // Tested only once a read has returned data, so exactly 65535 blocks pass: the next read
        // gives 0 and leaves the loop first. The empty result also drops a mode switch already in
        // the list.
        if (blocks == kMaxFirmwareBlocks)
            return {};
        // Padding is zero even if the reader used the rest of the buffer as scratch space.
        std::fill(block.begin() + std::min(count, block.size()), block.end(), 0);
        ++blocks;
        messages.push_back(FirmwareBlockMessage(static_cast<uint16_t>(blocks), block));
    }

    if (changeMode)
        messages.push_back({kCmdEnterMainMode});
    return messages;
}

std::optional<std::vector<std::vector<uint8_t>>> FirmwareImageMessages(const std::vector<uint8_t>& image,
                                                                       bool changeMode)
{
    if (image.size() > kMaxFirmwareBlocks * kFirmwareBlockSize)
        return std::nullopt;
    size_t at = 0;
    return FirmwareUploadMessages(
        [&](uint8_t* buffer, size_t count) {
            // `at` never passes the image's size, so the subtraction cannot wrap. A 130-byte image
            // gives 64, 64, 2 and then 0, which ends the upload loop.
            const size_t n = std::min(count, image.size() - at);
            std::copy_n(image.begin() + std::ptrdiff_t(at), n, buffer);
            at += n;
            return n;
        },
        changeMode);
}

std::optional<uint16_t> FirmwareBlockNumberOf(const uint8_t* request, size_t length)
{
    // Command, 0x00 and the two number bytes, then at least the checksum.
    constexpr size_t kNumberOffset = kFrameOffsetCommand + 2;
    if (request == nullptr || length < kNumberOffset + 3 || request[kFrameOffsetCommand] != kCmdFirmwareBlock)
        return std::nullopt;
    return static_cast<uint16_t>(request[kNumberOffset] | (request[kNumberOffset + 1] << 8));
}

}  // namespace pk

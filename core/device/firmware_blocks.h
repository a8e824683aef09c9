// A firmware upload as the list of messages to queue, in order: optionally the switch to
// programming mode, one 0x11 message per block of the image numbered from 1, and optionally
// the switch back to main mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace pk {

// Fills `buffer` with up to `count` bytes of the image and returns how many it wrote;
// 0 means the image has ended or could not be read further.
using ReadChunk = std::function<size_t(uint8_t* buffer, size_t count)>;

constexpr size_t kMaxFirmwareBlocks = 0xFFFF;  // block numbers are 16-bit and start at 1

// Each read of 1..64 bytes becomes one block, zero-padded to 64 bytes, so a short last
// chunk still goes out whole. An image of more than 65535 blocks cannot be numbered without
// wrapping onto blocks already sent: it gives no messages at all, as an unreadable file does.
std::vector<std::vector<uint8_t>> FirmwareUploadMessages(const ReadChunk& read, bool changeMode);

// The same for an image read whole beforehand; nothing for an image of more than 65535
// blocks, which is refused before anything is sent.
std::optional<std::vector<std::vector<uint8_t>>> FirmwareImageMessages(const std::vector<uint8_t>& image,
                                                                       bool changeMode);

// The block number of a firmware block request frame (0x11, 0x00, the number in two bytes,
// the block's bytes); nothing for another command or a frame too short to hold the number
// before its checksum.
std::optional<uint16_t> FirmwareBlockNumberOf(const uint8_t* request, size_t length);

}  // namespace pk

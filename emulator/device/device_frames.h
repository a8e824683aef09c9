// The device's view of the frame envelope: it parses requests and builds answers.
// Answers carry the request's command and an error byte before the data, so LEN = 2 + data size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pk::emu {

constexpr size_t kMaxAnswerDataSize = 253;

struct RequestFrame {
    uint8_t sequence = 0;
    uint8_t command = 0;
    std::vector<uint8_t> data;
};

// Nothing when the bytes are not one whole request: wrong start byte, LEN disagreeing with the
// size, no command byte, or a checksum that does not match.
std::optional<RequestFrame> ParseRequestFrame(const std::vector<uint8_t>& frame);

// Data beyond kMaxAnswerDataSize is cut off, because LEN has to fit in one byte.
std::vector<uint8_t> BuildAnswerFrame(uint8_t sequence, uint8_t command, uint8_t error,
                                      const std::vector<uint8_t>& data);

}  // namespace pk::emu

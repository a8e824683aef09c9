// Bytes typed on pk17's command line. Bytes shown are the core's HexBytes ("02 00 00 01 01 00"),
// which this reads back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/codecs/hex_bytes.h"

namespace pk::cli {

// Pairs of hex digits, optionally separated by spaces, commas or colons, each pair may carry
// a 0x prefix. Nothing for an odd digit count, any other character, or no bytes at all.
std::optional<std::vector<uint8_t>> ParseHexBytes(const std::string& text);

}  // namespace pk::cli

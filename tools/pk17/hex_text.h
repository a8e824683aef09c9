// Bytes as text and back: "02 00 00 01 01 00" in both directions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pk::cli {

// Upper-case pairs separated by single spaces.
std::string HexBytes(const uint8_t* bytes, size_t count);
inline std::string HexBytes(const std::vector<uint8_t>& bytes) { return HexBytes(bytes.data(), bytes.size()); }

// Pairs of hex digits, optionally separated by spaces, commas or colons, each pair may carry
// a 0x prefix. Nothing for an odd digit count, any other character, or no bytes at all.
std::optional<std::vector<uint8_t>> ParseHexBytes(const std::string& text);

}  // namespace pk::cli

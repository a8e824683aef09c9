// Device texts travel as Windows-1251 bytes; the command line hands us UTF-8.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pk::emu {

// ASCII and the Cyrillic letters А..я, Ё and ё are converted. Every other character, and each
// byte of malformed UTF-8, becomes '?', so the device never reports bytes the host cannot show.
std::vector<uint8_t> Utf8ToWindows1251(const std::string& utf8);

}  // namespace pk::emu

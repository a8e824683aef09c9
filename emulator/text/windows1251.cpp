/*
 * Converts text in a loop of two steps: DecodeNext takes one code point off the input and moves
 * the position on, then ToWindows1251 turns it into exactly one byte. Malformed input passes
 * between them as a value above every code point, which ends up as '?'.
 */
#include "text/windows1251.h"

#include <cstddef>

namespace pk::emu {

namespace {

constexpr uint32_t kInvalid = 0xFFFFFFFF;

bool IsContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Decodes the code point starting at `pos` and advances past it. A malformed sequence yields
// kInvalid and consumes only its first byte, so the next character can still be recovered.
uint32_t DecodeNext(const std::string& text, size_t& pos)
{
    const auto lead = static_cast<unsigned char>(text[pos]);
    size_t length = 0;
    uint32_t codePoint = 0;
    // The lowest value that needs this length. C0 80 decodes to 0, below 0x80, so this overlong
    // form is refused.
    uint32_t smallest = 0;
    if (lead < 0x80) {
        ++pos;
        return lead;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        codePoint = lead & 0x1F;
        smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        codePoint = lead & 0x0F;
        smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        codePoint = lead & 0x07;
        smallest = 0x10000;
    } else {
        ++pos;
        return kInvalid;
    }
    if (pos + length > text.size()) {
        ++pos;
        return kInvalid;
    }
    for (size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[pos + i]);
        if (!IsContinuation(byte)) {
            ++pos;
            return kInvalid;
        }
        // D0 90 gives 0x10, then (0x10 << 6) | 0x10 = 0x410, the letter А.
        codePoint = (codePoint << 6) | (byte & 0x3F);
    }
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
        ++pos;
        return kInvalid;
    }
    pos += length;
    return codePoint;
}

uint8_t ToWindows1251(uint32_t codePoint)
{
    if (codePoint < 0x80)
        return static_cast<uint8_t>(codePoint);
    // Both sets keep these letters in the same order: я, 0x044F, becomes 0xC0 + 0x3F = 0xFF. Ё and
    // ё lie outside the run.
    if (codePoint >= 0x0410 && codePoint <= 0x044F)
        return static_cast<uint8_t>(0xC0 + (codePoint - 0x0410));
    if (codePoint == 0x0401)
        return 0xA8;
    if (codePoint == 0x0451)
        return 0xB8;
    return '?';
}

}  // namespace

std::vector<uint8_t> Utf8ToWindows1251(const std::string& utf8)
{
    std::vector<uint8_t> result;
    result.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size())
        result.push_back(ToWindows1251(DecodeNext(utf8, pos)));
    return result;
}

}  // namespace pk::emu

/*
 * Collects characters into a group up to each separator, then checks and converts that group in
 * one flush, so a single bad group rejects the whole text.
 */
#include "hex_text.h"

#include <cctype>

namespace pk::cli {

std::optional<std::vector<uint8_t>> ParseHexBytes(const std::string& text)
{
    std::vector<uint8_t> bytes;
    std::string group;
    auto flush = [&]() -> bool {
        if (group.size() > 2 && group[0] == '0' && (group[1] == 'x' || group[1] == 'X'))
            group = group.substr(2);
        // Digits pair up within a group only: "0x0102" gives 01 02, while "1 2" is refused.
        if (group.size() % 2 != 0)
            return false;
        for (size_t i = 0; i < group.size(); i += 2) {
            if (!std::isxdigit(static_cast<unsigned char>(group[i])) ||
                !std::isxdigit(static_cast<unsigned char>(group[i + 1])))
                return false;
            bytes.push_back(uint8_t(std::stoi(group.substr(i, 2), nullptr, 16)));
        }
        group.clear();
        return true;
    };
    for (char c : text) {
        if (c == ' ' || c == ',' || c == ':' || c == '\t') {
            if (!flush())
                return std::nullopt;
        } else {
            group += c;
        }
    }
    // The last group has no separator behind it. Doubled separators flush empty groups, which pass
    // and add nothing, so ", ," fails here.
    if (!flush() || bytes.empty())
        return std::nullopt;
    return bytes;
}

}  // namespace pk::cli

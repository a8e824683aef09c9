/*
 * Sorts the text into two forms: with a slash it is a path, taken without a look at the file
 * system, and otherwise it must come down to a number, with or without COM in front.
 */
#include "port_argument.h"

#include <cctype>

namespace pk::cli {

namespace {

std::optional<unsigned> PortNumber(const std::string& digits)
{
    // Three digits keep the value below 1000, so it cannot overflow. Leading zeros count: "007" is
    // 7, "0007" is refused.
    if (digits.empty() || digits.size() > 3)
        return std::nullopt;
    unsigned value = 0;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        value = value * 10 + unsigned(c - '0');
    }
    // The driver's port numbers are one byte, and there is no COM0.
    if (value == 0 || value > 255)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<PortArgument> ParsePortArgument(const std::string& text)
{
    if (text.find('/') != std::string::npos) {
#ifdef _WIN32
        return std::nullopt;
#else
        return PortArgument{0, text};
#endif
    }
    std::string digits = text;
    // A bare "COM" is not stripped and then fails as a non-digit.
    if (text.size() > 3 && std::toupper(static_cast<unsigned char>(text[0])) == 'C' &&
        std::toupper(static_cast<unsigned char>(text[1])) == 'O' &&
        std::toupper(static_cast<unsigned char>(text[2])) == 'M')
        digits = text.substr(3);
    if (const auto number = PortNumber(digits))
        return PortArgument{*number, ""};
    return std::nullopt;
}

}  // namespace pk::cli

/*
 * Reduces a text to its last line that is not blank, cut to 200 bytes plus "..." when longer.
 */
#include "process_tools.h"

namespace pk::cli::service {

std::string LastLine(const std::string& output)
{
    const size_t end = output.find_last_not_of(" \t\r\n");
    if (end == std::string::npos)
        return "";
    const size_t newline = output.find_last_of("\r\n", end);
    // For "a\nb\n", end is 2 and newline 1, giving "b".
    const size_t start = newline == std::string::npos ? 0 : newline + 1;
    std::string line = output.substr(start, end + 1 - start);
    if (line.size() > 200)
        line = line.substr(0, 200) + "...";
    return line;
}

}  // namespace pk::cli::service

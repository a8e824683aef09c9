// pk17 holds file names as UTF-8, as its command line and config give them. A narrow name
// handed to a stream on Windows is read in the ANSI code page, which cannot spell most of
// them; a path made from UTF-8 opens any name on every system.
#pragma once

#include <filesystem>
#include <string>

namespace pk::cli {

inline std::filesystem::path FilePath(const std::string& utf8Name)
{
    return std::filesystem::u8path(utf8Name);
}

}  // namespace pk::cli

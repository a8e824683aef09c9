#include "small_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "file_names.h"

namespace pk::cli::service {

std::optional<std::string> ReadSmallFile(const std::string& path, size_t cap, std::string* error)
{
    namespace fs = std::filesystem;
    const fs::path file = FilePath(path);
    std::error_code failure;
    const fs::file_status status = fs::status(file, failure);
    if (failure) {
        *error = failure.message();
        return std::nullopt;
    }
    // A folder opens as a stream on Linux, and reads as empty or fails late.
    if (fs::is_directory(status)) {
        *error = "is a folder, not a file";
        return std::nullopt;
    }
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *error = errno != 0 ? std::string(std::strerror(errno)) : "cannot be opened";
        return std::nullopt;
    }
    // One byte beyond the cap tells a file of exactly the cap from a larger one.
    std::string text(cap + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    if (in.bad()) {
        *error = "cannot be read";
        return std::nullopt;
    }
    text.resize(size_t(in.gcount()));
    if (text.size() > cap) {
        *error = "holds more than " + std::to_string(cap) + " bytes";
        return std::nullopt;
    }
    return text;
}

}  // namespace pk::cli::service

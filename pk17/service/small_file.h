// Reading a small text file (a config file, a pid file) that may be anything: a folder, a
// device that never ends (/dev/zero), a pipe (a shell's <(...)), a file too large to mean
// what it should. The size is capped while reading, never trusted from the file system.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace pk::cli::service {

// The whole of the file at `path` (UTF-8), at most `cap` bytes. Nothing, with `error` set to
// the reason in words ("is a folder, not a file", "holds more than 65536 bytes", the
// system's text for a missing or unreadable file), when it cannot be read whole.
std::optional<std::string> ReadSmallFile(const std::string& path, size_t cap, std::string* error);

}  // namespace pk::cli::service

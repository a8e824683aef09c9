// Why a port did not open, in words a person can act on, from the system's code that the
// open left: missing, a folder, not a terminal, no permission, or held by another program.
#pragma once

#include <cstdint>
#include <string>

namespace pk::cli {

// 0 (no code) says only that the port cannot be opened.
std::string PortOpenFailureReason(uint32_t osError);

}  // namespace pk::cli

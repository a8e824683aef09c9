// The forms --port accepts: a port number ("3"), a Windows name ("COM3", any case), or, on
// Linux, a device path ("/dev/ttyUSB0").
#pragma once

#include <optional>
#include <string>

namespace pk::cli {

struct PortArgument {
    unsigned number = 0;     // 1..255 for a number or COMn; 0 for a path
    std::string devicePath;  // set for a path only
};

std::optional<PortArgument> ParsePortArgument(const std::string& text);

}  // namespace pk::cli

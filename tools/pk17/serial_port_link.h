// The driver's port layer opens ports by number. On Linux a device path is given a number
// of its own: a private folder with the link COM1 to the path becomes the port folder for
// this run, and both go when the link object does.
#pragma once

#include <optional>
#include <string>

namespace pk::cli {

class SerialPortLink {
public:
    SerialPortLink() = default;
    ~SerialPortLink();
    SerialPortLink(const SerialPortLink&) = delete;
    SerialPortLink& operator=(const SerialPortLink&) = delete;

    // The port number under which `devicePath` opens; nothing when the link cannot be made.
    std::optional<unsigned> Make(const std::string& devicePath);

private:
    std::string folder_;
    std::string link_;
};

}  // namespace pk::cli

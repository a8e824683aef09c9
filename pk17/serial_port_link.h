// The driver's port layer opens ports by number. On Linux a device path is given a number
// of its own: a private folder ($TMPDIR or /tmp, "pk17-port-XXXXXX") with the link COM1 to
// the path becomes the port folder for this run, and both go when the link object does, or
// when SIGHUP, SIGINT, SIGTERM or SIGPIPE ends the program first (the signal is then raised
// again, so the program ends as it would have).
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
    // A relative path is taken from the current folder.
    std::optional<unsigned> Make(const std::string& devicePath);

private:
    std::string folder_;
    std::string link_;
    bool guarded_ = false;  // this link is the one the signal handler removes
};

}  // namespace pk::cli

#include "serial_port_link.h"

#include "core/transport/serial_port.h"

#ifndef _WIN32
#include <stdlib.h>
#include <unistd.h>
#endif

namespace pk::cli {

SerialPortLink::~SerialPortLink()
{
#ifndef _WIN32
    if (folder_.empty())
        return;
    unlink(link_.c_str());
    rmdir(folder_.c_str());
    serial_port::SetPortDirectory("");
#endif
}

std::optional<unsigned> SerialPortLink::Make(const std::string& devicePath)
{
#ifdef _WIN32
    (void)devicePath;
    return std::nullopt;
#else
    char pattern[] = "/tmp/pk17-port-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return std::nullopt;
    folder_ = pattern;
    link_ = folder_ + "/COM1";
    if (symlink(devicePath.c_str(), link_.c_str()) != 0)
        return std::nullopt;
    serial_port::SetPortDirectory(folder_);
    return 1u;
#endif
}

}  // namespace pk::cli

// A pseudo-terminal whose slave is linked as COMn in a private folder that the POSIX serial
// back end is pointed at, so that a test holds the "device" end of a port.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "core/transport/serial_port.h"

namespace pk::test {

class PortFolder {
public:
    PortFolder()
    {
        char pattern[] = "/tmp/pk-ports-XXXXXX";
        path_ = mkdtemp(pattern);
        serial_port::SetPortDirectory(path_);
    }
    ~PortFolder()
    {
        for (const std::string& link : links_)
            unlink(link.c_str());
        rmdir(path_.c_str());
        serial_port::SetPortDirectory("");
    }
    std::string LinkPath(unsigned portNumber)
    {
        std::string link = path_ + "/COM" + std::to_string(portNumber);
        links_.push_back(link);
        return link;
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
    std::vector<std::string> links_;
};

class PtyDevice {
public:
    PtyDevice(PortFolder& folder, unsigned portNumber)
    {
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master_);
        unlockpt(master_);
        slavePath_ = ptsname(master_);
        // Holding the slave open keeps the master readable while the port closes and
        // reopens, and lets the test read the line settings the port applied.
        slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
        termios tio{};
        tcgetattr(slave_, &tio);
        cfmakeraw(&tio);
        tcsetattr(slave_, TCSANOW, &tio);
        symlink(slavePath_.c_str(), folder.LinkPath(portNumber).c_str());
    }
    ~PtyDevice()
    {
        close(slave_);
        close(master_);
    }

    void Send(const std::vector<uint8_t>& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }

    // Collects what the port wrote until `count` bytes arrived or the deadline passed.
    std::vector<uint8_t> Receive(size_t count, std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        std::vector<uint8_t> out;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd pfd{master_, POLLIN, 0};
            if (poll(&pfd, 1, 20) > 0 && (pfd.revents & POLLIN)) {
                uint8_t buffer[256];
                const ssize_t n = read(master_, buffer, sizeof buffer);
                if (n > 0)
                    out.insert(out.end(), buffer, buffer + n);
            }
        }
        return out;
    }

    // Waits until bytes sent to the port are readable on its side of the line.
    bool WaitForPortInput(std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        pollfd pfd{slave_, POLLIN, 0};
        return poll(&pfd, 1, static_cast<int>(limit.count())) > 0;
    }

    termios SlaveSettings() const
    {
        termios tio{};
        tcgetattr(slave_, &tio);
        return tio;
    }
    void SetSlaveSettings(const termios& tio) { tcsetattr(slave_, TCSANOW, &tio); }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace pk::test

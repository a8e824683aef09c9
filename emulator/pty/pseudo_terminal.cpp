#include "pty/pseudo_terminal.h"

#include <fcntl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pty/termios_speed.h"

namespace pk::emu {

namespace {

std::string Failure(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

PseudoTerminal::~PseudoTerminal()
{
    Close();
}

bool PseudoTerminal::Open(std::string* error)
{
    Close();
    std::string failure;
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) {
        failure = Failure("posix_openpt");
    } else if (grantpt(master_) != 0) {
        failure = Failure("grantpt");
    } else if (unlockpt(master_) != 0) {
        failure = Failure("unlockpt");
    } else if (const char* name = ptsname(master_); name == nullptr) {
        failure = Failure("ptsname");
    } else {
        slavePath_ = name;
        slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios settings{};
        if (slave_ < 0) {
            failure = Failure(("open " + slavePath_).c_str());
        } else if (tcgetattr(slave_, &settings) != 0) {
            failure = Failure("tcgetattr");
        } else {
            cfmakeraw(&settings);
            if (tcsetattr(slave_, TCSANOW, &settings) != 0)
                failure = Failure("tcsetattr");
            else if (const int flags = fcntl(master_, F_GETFL); flags < 0 ||
                     fcntl(master_, F_SETFL, flags | O_NONBLOCK) != 0)
                failure = Failure("fcntl O_NONBLOCK");
        }
    }
    if (failure.empty())
        return true;
    if (error)
        *error = failure;
    Close();
    return false;
}

void PseudoTerminal::Close()
{
    if (slave_ >= 0)
        close(slave_);
    if (master_ >= 0)
        close(master_);
    slave_ = -1;
    master_ = -1;
    slavePath_.clear();
}

int PseudoTerminal::MasterFd() const
{
    return master_;
}

const std::string& PseudoTerminal::SlavePath() const
{
    return slavePath_;
}

uint32_t PseudoTerminal::HostBaud() const
{
    termios settings{};
    if (slave_ < 0 || tcgetattr(slave_, &settings) != 0)
        return 0;
    return BaudForSpeedConstant(cfgetospeed(&settings));
}

}  // namespace pk::emu

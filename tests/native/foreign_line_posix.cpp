#include "foreign_line.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include "core/transport/serial_port.h"
#include "pty/termios_speed.h"

namespace pk::test {

// Open makes the terminal raw, which turns XON/XOFF output control off: a terminal starts
// with it on (a Windows port starts without it), and it would swallow the device's 0x11 and
// 0x13 bytes. What another program changes on a port that is already open survives whole.
const bool kOpenKeepsXonXoffOutput = false;

namespace {

// The port's terminal record through a descriptor of its own; `change` says whether to write
// it back. The back end's lock is advisory, so this reaches a port that is open too.
template <class Change>
bool WithTerminal(unsigned portNumber, Change change)
{
    const int fd = open(serial_port::PortPath(portNumber).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    termios tio{};
    bool ok = tcgetattr(fd, &tio) == 0;
    if (ok && change(tio))
        ok = tcsetattr(fd, TCSANOW, &tio) == 0;
    close(fd);
    return ok;
}

}  // namespace

bool SetFlowControl(unsigned portNumber, bool on)
{
    return WithTerminal(portNumber, [on](termios& tio) {
        if (on) {
            tio.c_cflag |= CRTSCTS;
            tio.c_iflag |= IXON | IXOFF;
        } else {
            tio.c_cflag &= ~CRTSCTS;
            tio.c_iflag &= ~(IXON | IXOFF);
        }
        return true;
    });
}

std::optional<ForeignLine> ReadForeignLine(unsigned portNumber)
{
    std::optional<ForeignLine> line;
    WithTerminal(portNumber, [&line](termios& tio) {
        line = ForeignLine{emu::BaudForSpeedConstant(cfgetospeed(&tio)), (tio.c_cflag & CSTOPB) != 0,
                           (tio.c_cflag & CRTSCTS) != 0, (tio.c_iflag & IXON) != 0, (tio.c_iflag & IXOFF) != 0};
        return false;
    });
    return line;
}

}  // namespace pk::test

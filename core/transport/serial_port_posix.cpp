// POSIX terminal back end. Time-outs are enforced with poll() on a non-blocking descriptor
// so that reads and writes end exactly as the Win32 COMMTIMEOUTS rules say: a read ends
// when all bytes arrived, when the gap between two bytes exceeds the interval, or when the
// total budget (multiplier x count + constant) is spent; 0 disables a limit.
#include "serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <mutex>

namespace pk {
namespace serial_port {

struct Port {
    int fd = -1;
    PortTimeouts timeouts;
    // AbortTransfers writes to the pipe, which wakes a transfer's poll() and, never drained,
    // stays readable so that every later transfer ends at once too.
    int abortRead = -1;
    int abortWrite = -1;
    std::atomic<bool> aborted{false};
};

namespace {

using Clock = std::chrono::steady_clock;

std::mutex g_directoryLock;
std::string g_directory;

thread_local uint32_t t_lastError = 0;

bool Fail(int error)
{
    t_lastError = static_cast<uint32_t>(error);
    return false;
}

bool FailWithErrno() { return Fail(errno); }

constexpr uint32_t kAbortedError = ECANCELED;

// Waits for `events` on the port or for an abort; false when the port was aborted.
bool WaitForPort(Port* port, short events, int timeoutMs, pollfd* portState)
{
    pollfd fds[2] = {{port->fd, events, 0}, {port->abortRead, POLLIN, 0}};
    const int ready = poll(fds, 2, timeoutMs);
    *portState = fds[0];
    if (ready < 0 && errno != EINTR)
        portState->revents = POLLERR;
    return fds[1].revents == 0 && !port->aborted.load();
}

struct SpeedEntry {
    uint32_t baud;
    speed_t code;
};

constexpr SpeedEntry kSpeeds[] = {
    {110, B110},     {300, B300},     {600, B600},       {1200, B1200},
    {2400, B2400},   {4800, B4800},   {9600, B9600},     {19200, B19200},
    {38400, B38400}, {57600, B57600}, {115200, B115200}, {230400, B230400},
};

bool SpeedCode(uint32_t baud, speed_t* code)
{
    for (const SpeedEntry& e : kSpeeds) {
        if (e.baud == baud) {
            *code = e.code;
            return true;
        }
    }
    return false;
}

uint32_t SpeedBaud(speed_t code)
{
    for (const SpeedEntry& e : kSpeeds)
        if (e.code == code)
            return e.baud;
    return 0;
}

// Milliseconds left until `deadline`, rounded up, never negative.
int MillisecondsUntil(Clock::time_point deadline)
{
    const auto left = deadline - Clock::now();
    if (left <= Clock::duration::zero())
        return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

}  // namespace

bool ApplyLineSettingsToTermios(const LineSettings& s, termios* tio)
{
    speed_t speed;
    if (!SpeedCode(s.baudRate, &speed) || s.byteSize < 5 || s.byteSize > 8 || s.parity > 4 ||
        s.stopBits > 2)
        return false;
    cfsetispeed(tio, speed);
    cfsetospeed(tio, speed);

    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    tio->c_cflag = (tio->c_cflag & ~CSIZE) | kSizes[s.byteSize - 5];

    tio->c_cflag &= ~(PARENB | PARODD | CMSPAR);
    switch (s.parity) {
    case 1: tio->c_cflag |= PARENB | PARODD; break;
    case 2: tio->c_cflag |= PARENB; break;
    case 3: tio->c_cflag |= PARENB | PARODD | CMSPAR; break;
    case 4: tio->c_cflag |= PARENB | CMSPAR; break;
    default: break;
    }
    // A terminal knows one or two stop bits; one and a half becomes two, as on UARTs.
    if (s.stopBits == 0)
        tio->c_cflag &= ~CSTOPB;
    else
        tio->c_cflag |= CSTOPB;
    return true;
}

void SetPortDirectory(const std::string& directory)
{
    std::lock_guard<std::mutex> lock(g_directoryLock);
    g_directory = directory;
}

std::string PortPath(unsigned portNumber)
{
    std::string directory;
    {
        std::lock_guard<std::mutex> lock(g_directoryLock);
        directory = g_directory;
    }
    if (directory.empty()) {
        if (const char* env = std::getenv("PK_SERIAL_DIR"))
            directory = env;
    }
    if (directory.empty())
        return "/dev/ttyS" + std::to_string(portNumber == 0 ? 0 : portNumber - 1);
    return directory + "/COM" + std::to_string(portNumber);
}

Port* Open(unsigned portNumber, uint32_t* osError)
{
    const std::string path = PortPath(portNumber);
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *osError = static_cast<uint32_t>(errno);
        return nullptr;
    }
    // Windows opens a port exclusively; an advisory lock gives the same rule among the
    // programs that use this back end.
    if (!isatty(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *osError = static_cast<uint32_t>(isatty(fd) ? EBUSY : ENOTTY);
        ::close(fd);
        return nullptr;
    }
    // A serial port carries bytes untouched: no echo, no line editing, no translation.
    termios tio{};
    if (tcgetattr(fd, &tio) == 0) {
        cfmakeraw(&tio);
        tio.c_cflag |= CLOCAL | CREAD;
        tio.c_cc[VMIN] = 0;
        tio.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &tio);
    }
    int abortPipe[2];
    if (pipe2(abortPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        *osError = static_cast<uint32_t>(errno);
        ::close(fd);
        return nullptr;
    }
    Port* port = new Port;
    port->fd = fd;
    port->abortRead = abortPipe[0];
    port->abortWrite = abortPipe[1];
    *osError = 0;
    return port;
}

void Close(Port* port)
{
    if (port == nullptr)
        return;
    ::close(port->fd);
    ::close(port->abortRead);
    ::close(port->abortWrite);
    delete port;
}

void AbortTransfers(Port* port)
{
    if (port == nullptr)
        return;
    port->aborted = true;
    const char wake = 1;
    [[maybe_unused]] const ssize_t n = ::write(port->abortWrite, &wake, 1);
}

uint32_t AbortedError()
{
    return kAbortedError;
}

bool SetLineSettings(Port* port, const LineSettings& s)
{
    termios tio{};
    if (tcgetattr(port->fd, &tio) != 0)
        return FailWithErrno();
    if (!ApplyLineSettingsToTermios(s, &tio))
        return Fail(EINVAL);
    if (tcsetattr(port->fd, TCSANOW, &tio) != 0)
        return FailWithErrno();
    return true;
}

bool GetLineSettings(Port* port, LineSettings* s)
{
    termios tio{};
    if (tcgetattr(port->fd, &tio) != 0)
        return FailWithErrno();
    s->baudRate = SpeedBaud(cfgetospeed(&tio));
    switch (tio.c_cflag & CSIZE) {
    case CS5: s->byteSize = 5; break;
    case CS6: s->byteSize = 6; break;
    case CS7: s->byteSize = 7; break;
    default: s->byteSize = 8; break;
    }
    if (!(tio.c_cflag & PARENB))
        s->parity = 0;
    else if (tio.c_cflag & CMSPAR)
        s->parity = (tio.c_cflag & PARODD) ? 3 : 4;
    else
        s->parity = (tio.c_cflag & PARODD) ? 1 : 2;
    s->stopBits = (tio.c_cflag & CSTOPB) ? 2 : 0;
    return true;
}

bool SetTimeouts(Port* port, const PortTimeouts& timeouts)
{
    port->timeouts = timeouts;
    return true;
}

bool SetQueueSizes(Port*, uint32_t, uint32_t)
{
    return true;  // terminal buffers are sized by the kernel
}

bool Purge(Port* port)
{
    if (tcflush(port->fd, TCIOFLUSH) != 0)
        return FailWithErrno();
    return true;
}

bool Write(Port* port, const uint8_t* buffer, uint32_t count, uint32_t* written)
{
    *written = 0;
    t_lastError = 0;
    const PortTimeouts& t = port->timeouts;
    const uint64_t budget = uint64_t(t.writeTotalTimeoutMultiplier) * count + t.writeTotalTimeoutConstant;
    const bool limited = budget != 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(budget);

    while (*written < count) {
        if (port->aborted)
            return Fail(kAbortedError);
        const ssize_t n = ::write(port->fd, buffer + *written, count - *written);
        if (n > 0) {
            *written += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return FailWithErrno();
        const int wait = limited ? MillisecondsUntil(deadline) : -1;
        if (limited && wait == 0)
            break;
        pollfd pfd;
        if (!WaitForPort(port, POLLOUT, wait, &pfd))
            return Fail(kAbortedError);
        if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL))
            return Fail(EIO);
    }
    return true;
}

bool Read(Port* port, uint8_t* buffer, uint32_t count, uint32_t* read)
{
    *read = 0;
    t_lastError = 0;
    const PortTimeouts& t = port->timeouts;
    constexpr uint32_t kNoWait = 0xFFFFFFFFu;
    // Windows: an interval of MAXDWORD with no total limit returns what is there at once.
    const bool returnAtOnce =
        t.readIntervalTimeout == kNoWait && t.readTotalTimeoutMultiplier == 0 &&
        t.readTotalTimeoutConstant == 0;

    const uint64_t budget = uint64_t(t.readTotalTimeoutMultiplier) * count + t.readTotalTimeoutConstant;
    const bool totalLimited = budget != 0;
    const bool intervalLimited = t.readIntervalTimeout != 0 && !returnAtOnce;
    const Clock::time_point start = Clock::now();
    const Clock::time_point totalDeadline = start + std::chrono::milliseconds(budget);
    Clock::time_point lastByte = start;

    while (*read < count) {
        if (port->aborted)
            return Fail(kAbortedError);
        const ssize_t n = ::read(port->fd, buffer + *read, count - *read);
        if (n > 0) {
            *read += static_cast<uint32_t>(n);
            lastByte = Clock::now();
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return FailWithErrno();
        if (returnAtOnce)
            break;

        // The interval limit starts with the first byte, as on Windows.
        int wait = -1;
        if (totalLimited)
            wait = MillisecondsUntil(totalDeadline);
        if (intervalLimited && *read > 0) {
            const int gap = MillisecondsUntil(lastByte + std::chrono::milliseconds(t.readIntervalTimeout));
            wait = wait < 0 ? gap : std::min(wait, gap);
        }
        if (wait == 0)
            break;
        pollfd pfd;
        if (!WaitForPort(port, POLLIN, wait, &pfd))
            return Fail(kAbortedError);
        if (!(pfd.revents & POLLIN) && (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)))
            return Fail(EIO);
    }
    return true;
}

uint32_t LastError()
{
    return t_lastError;
}

bool IsAccessDenied(uint32_t osError)
{
    return osError == EBUSY || osError == EACCES;
}

}  // namespace serial_port
}  // namespace pk

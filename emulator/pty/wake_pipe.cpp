/*
 * A self-pipe: Signal() writes a byte that nothing here reads back, so ReadFd() stays readable
 * until Close() or a new Open().
 */
#include "pty/wake_pipe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pk::emu {

WakePipe::~WakePipe()
{
    Close();
}

bool WakePipe::Open(std::string* error)
{
    Close();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        if (error)
            *error = std::string("pipe2: ") + std::strerror(errno);
        return false;
    }
    read_ = fds[0];
    write_ = fds[1];
    return true;
}

void WakePipe::Close()
{
    if (read_ >= 0)
        close(read_);
    if (write_ >= 0)
        close(write_);
    // Forgetting the numbers lets the destructor call Close() again without closing a descriptor
    // that was since reused.
    read_ = -1;
    write_ = -1;
}

void WakePipe::Signal()
{
    if (write_ < 0)
        return;
    const char byte = 1;
    // A full pipe already wakes every reader, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = write(write_, &byte, 1);
}

int WakePipe::ReadFd() const
{
    return read_;
}

}  // namespace pk::emu

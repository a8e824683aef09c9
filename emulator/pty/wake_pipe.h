// Lets another thread interrupt a poll() at once: the read end turns readable after Signal().
#pragma once

#include <string>

namespace pk::emu {

class WakePipe {
public:
    WakePipe() = default;
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    bool Open(std::string* error);
    void Close();
    // Safe to call from any thread; the signal stays pending, so every later poll sees it too.
    void Signal();
    int ReadFd() const;

private:
    int read_ = -1;
    int write_ = -1;
};

}  // namespace pk::emu

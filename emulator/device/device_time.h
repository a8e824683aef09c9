// Time as the device model sees it. The model never reads a clock itself: whoever serves it
// passes the present with each request, so tests can move time by hand and timed behaviour
// (presses, pulses, delays, the watchdog) is exactly reproducible.
#pragma once

#include <chrono>

namespace pk::emu {

using DeviceTime = std::chrono::steady_clock::time_point;
using Milliseconds = std::chrono::milliseconds;

// The present shared by the units of one model. It only moves forward: a host clock that
// steps back must not replay or undo anything the device already did.
class TimeSource {
public:
    DeviceTime Now() const { return now_; }
    void AdvanceTo(DeviceTime now)
    {
        if (now > now_)
            now_ = now;
    }

private:
    DeviceTime now_{};
};

}  // namespace pk::emu

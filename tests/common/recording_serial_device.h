// A serial device for tests: records every transfer notification that reached the OS.
#pragma once

#include <cstdint>
#include <vector>

#include "core/transport/serial_device.h"

namespace pk::test {

class RecordingSerialDevice : public CSerialDevice {
public:
    struct Notification {
        bool write;
        uint32_t requested, transferred;
    };
    std::vector<Notification> notifications_;

    void OnWritten(const uint8_t*, uint32_t requested, uint32_t written) override
    {
        notifications_.push_back({true, requested, written});
    }
    void OnRead(const uint8_t*, uint32_t requested, uint32_t read) override
    {
        notifications_.push_back({false, requested, read});
    }
};

}  // namespace pk::test

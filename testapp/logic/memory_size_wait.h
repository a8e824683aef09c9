// When the memory page's wait for its three size answers ends. Portable.
#pragma once

#include <cstdint>

namespace pk::testapp {

// The page asks for the program, data and EEPROM sizes in that order and waits until the
// EEPROM's size arrives. A request can fail instead (a device error, or the driver giving up
// on it): the wait also ends once no request is outstanding any more, so a size that will
// never come does not keep the wait cursor up for good.
class MemorySizeWait {
public:
    void Begin(int requests)
    {
        outstanding_ = requests;
        waiting_ = requests > 0;
    }
    // Each returns true when the wait ends with it.
    bool SizeArrived(uint8_t memType);
    bool RequestFailed();
    bool Waiting() const { return waiting_; }

private:
    bool Settle(bool done);

    int outstanding_ = 0;
    bool waiting_ = false;
};

}  // namespace pk::testapp

/*
 * Counts down the outstanding size requests and reports the end of the wait.
 */
#include "testapp/logic/memory_size_wait.h"

#include "testapp/logic/memory_choice.h"

namespace pk::testapp {

bool MemorySizeWait::SizeArrived(uint8_t memType)
{
    --outstanding_;
    return Settle(memType == kEepromMemory || outstanding_ <= 0);
}

bool MemorySizeWait::RequestFailed()
{
    --outstanding_;
    return Settle(outstanding_ <= 0);
}

bool MemorySizeWait::Settle(bool done)
{
    // Once the wait has ended, later answers return false until Begin starts another.
    if (!waiting_ || !done)
        return false;
    waiting_ = false;
    return true;
}

}  // namespace pk::testapp

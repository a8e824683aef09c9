/*
 * Adds the time of all attempts at one request to the floor and caps the sum at what 32 bits hold.
 */
#include "testapp/logic/answer_idle_limit.h"

#include <algorithm>
#include <limits>

#include "core/protocol/queue_serial_device.h"

namespace pk::testapp {

uint32_t AnswerIdleLimitMs(int32_t timeoutCmd)
{
    // Unclamped, a negative time-out would become a huge unsigned number.
    const uint64_t attempts = static_cast<uint64_t>(CQueueSerialDevice::kAttempts) *
                              static_cast<uint64_t>(std::max<int32_t>(timeoutCmd, 0));
    const uint64_t limit = kAnswerIdleLimitMs + attempts;
    return static_cast<uint32_t>(std::min<uint64_t>(limit, std::numeric_limits<uint32_t>::max()));
}

}  // namespace pk::testapp

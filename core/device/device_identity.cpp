/*
 * Copies the identification bytes and the name out of a device-type answer, ending at the received
 * length or the announced one, whichever is shorter.
 */
#include "core/device/device_identity.h"

#include <algorithm>

#include "core/protocol/frame.h"

namespace pk {

DeviceIdentity DecodeDeviceIdentity(const uint8_t* answer, size_t length)
{
    DeviceIdentity identity;
    if (answer == nullptr || length < kFrameOverhead)
        return identity;
    // The message ends before the checksum, and never beyond what LEN announces.
    const size_t messageEnd = std::min(length - 1, size_t(answer[kFrameOffsetLength]) + kFrameHeaderSize);
    for (size_t i = 0; i < kIdentityBytes && kFrameOffsetData + i < messageEnd; ++i)
        identity.raw[i] = answer[kFrameOffsetData + i];
    // The name starts at 6 + 17 = 23, so a message ending there leaves it empty.
    if (messageEnd > kIdentityNameOffset)
        identity.name.assign(reinterpret_cast<const char*>(answer) + kIdentityNameOffset,
                             messageEnd - kIdentityNameOffset);
    return identity;
}

}  // namespace pk

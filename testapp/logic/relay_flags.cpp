/*
 * Packs the ticked boxes into one byte: boxes 0 and 4 give 0x11.
 */
#include "testapp/logic/relay_flags.h"

namespace pk::testapp {

uint8_t RelayStateFlags(const RelayBoxes& ticked)
{
    uint8_t flags = 0;
    for (std::size_t bit = 0; bit < kRelayFlagCount; ++bit)
        if (ticked[bit])
            flags = static_cast<uint8_t>(flags | (1u << bit));
    return flags;
}

}  // namespace pk::testapp

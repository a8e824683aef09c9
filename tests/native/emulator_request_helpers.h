// Requests to the device model as the host frames them, and answers checked envelope and all.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "device/device_model.h"

namespace pk::emu::test {

using Bytes = std::vector<uint8_t>;

// Checksummed independently of the code under test, so a shared mistake cannot hide.
inline Bytes Frame(uint8_t sequence, const Bytes& message)
{
    Bytes frame = {0x02, sequence, 0x00, static_cast<uint8_t>(message.size())};
    frame.insert(frame.end(), message.begin(), message.end());
    uint8_t sum = 0;
    for (size_t i = 1; i < frame.size(); ++i)
        sum ^= frame[i];
    frame.push_back(sum);
    return frame;
}

// Sends `message` (at `now`, when given) and checks the whole answer envelope: sequence,
// command, LEN, checksum.
inline Reply Ask(DeviceModel& model, const Bytes& message, std::optional<DeviceTime> now = std::nullopt)
{
    static uint8_t sequence = 0;
    ++sequence;
    const std::optional<Bytes> answer =
        now ? model.Answer(Frame(sequence, message), *now) : model.Answer(Frame(sequence, message));
    if (!answer || answer->size() < 7) {
        ADD_FAILURE() << "no answer to command " << int(message[0]);
        return {0xFF, {}};
    }
    Reply reply{(*answer)[5], Bytes(answer->begin() + 6, answer->end() - 1)};
    Bytes echoed = {message[0], reply.error};
    echoed.insert(echoed.end(), reply.data.begin(), reply.data.end());
    EXPECT_EQ(*answer, Frame(sequence, echoed));
    return reply;
}

}  // namespace pk::emu::test

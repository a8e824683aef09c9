/*
 * Checks four on/off relays packed into the low bits of a byte, first through the bank directly
 * and then through request bytes sent to a device model. A flags byte carries a mask in its high
 * nibble and the new states in its low nibble, so a change gives (before & ~mask) | (state &
 * mask). Time is passed in by each call, so pulse expiry is checked to the millisecond without
 * waiting.
 */
#include <gtest/gtest.h>

#include "emulator_request_helpers.h"

#include <cstdint>
#include <optional>
#include <vector>

#include "device/device_model.h"
#include "device/relay_bank.h"

namespace pk::emu {
namespace {

using Bytes = std::vector<uint8_t>;

DeviceTime At(int64_t ms)
{
    return DeviceTime{} + Milliseconds(ms);
}

using test::Ask;
using test::Frame;

// Builds a 0x78 request with the length low byte first: 500 ms is 0x01F4, sent as F4 01.
Bytes Pulse(uint8_t flags, uint16_t ms)
{
    return {0x78, flags, static_cast<uint8_t>(ms), static_cast<uint8_t>(ms >> 8)};
}

// ---- The bank ----------------------------------------------------------------------------------

TEST(RelayBank, MasksSelectWhichRelaysTakeTheirBit)
{
    struct Row {
        uint8_t before;
        uint8_t flags;
        uint8_t after;
    };
    const std::vector<Row> table = {
        {0x0F, 0x10, 0x0E},  // relay 1 off
        {0x0F, 0x80, 0x07},  // relay 4 off
        {0x00, 0x44, 0x04},  // relay 3 on
        {0x0F, 0xF5, 0x05},  // all four take 0101
        {0x0A, 0x0F, 0x0A},  // state bits without masks change nothing
        {0x0A, 0x30, 0x08},  // relays 1 and 2 off, 3 and 4 untouched
        {0x05, 0x00, 0x05},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << "flags " << int(row.flags) << " on " << int(row.before));
        RelayBank bank(row.before);
        EXPECT_EQ(bank.States(At(0)), row.before);
        EXPECT_EQ(bank.Set(row.flags, At(0)), row.after);
        // A plain set has no expiry, so the state must still hold 100 seconds later.
        EXPECT_EQ(bank.States(At(100000)), row.after);
    }
}

TEST(RelayBank, PulseLastsItsLengthThenRestores)
{
    RelayBank bank(0x0F);
    // Mask 2 with state 0 forces relay 2 off, 0x0F to 0x0D. The end is exclusive: still off at
    // 1099, back at 1100.
    EXPECT_EQ(bank.Pulse(0x20, Milliseconds(100), At(1000)), 0x0D);
    EXPECT_EQ(bank.States(At(1099)), 0x0D);
    EXPECT_EQ(bank.States(At(1100)), 0x0F);
    // Observed only much later, the relay is back all the same.
    RelayBank late(0x00);
    EXPECT_EQ(late.Pulse(0x11, Milliseconds(5), At(0)), 0x01);
    EXPECT_EQ(late.States(At(3'600'000)), 0x00);
}

TEST(RelayBank, PulseAgainReturnsToTheStateBeforeTheFirst)
{
    RelayBank bank(0x0F);
    bank.Pulse(0x10, Milliseconds(100), At(0));
    // Relay 1 is already off here, so saving the current state again would make it return to off.
    // The end moves from 100 to 150.
    EXPECT_EQ(bank.Pulse(0x10, Milliseconds(100), At(50)), 0x0E);
    EXPECT_EQ(bank.States(At(100)), 0x0E) << "the first pulse's end must not cut the second short";
    EXPECT_EQ(bank.States(At(149)), 0x0E);
    EXPECT_EQ(bank.States(At(150)), 0x0F) << "must return to on, the state before both pulses";
}

TEST(RelayBank, SetEndsAPulseForGood)
{
    RelayBank bank(0x0F);
    bank.Pulse(0x30, Milliseconds(100), At(0));
    // Both relays are already off from the pulse, so 0x0C is unchanged, but relay 1's pending
    // return to on is dropped.
    EXPECT_EQ(bank.Set(0x10, At(10)), 0x0C);
    EXPECT_EQ(bank.States(At(500)), 0x0E) << "relay 1 keeps what was set; relay 2's pulse ends";
}

TEST(RelayBank, PulsesOfDifferentRelaysEndOnTheirOwn)
{
    RelayBank bank(0x00);
    bank.Pulse(0x11, Milliseconds(100), At(0));
    bank.Pulse(0x88, Milliseconds(300), At(50));
    EXPECT_EQ(bank.States(At(99)), 0x09);
    EXPECT_EQ(bank.States(At(100)), 0x08);
    EXPECT_EQ(bank.States(At(349)), 0x08);
    EXPECT_EQ(bank.States(At(350)), 0x00);
}

// ---- Commands ----------------------------------------------------------------------------------

TEST(Relays, CommandsAnswerWithTheStatesByte)
{
    DeviceModel model(9600, kDefaultDeviceName);
    struct Step {
        int64_t ms;
        Bytes request;
        Reply expected;
    };
    // The steps share one model, so each expected byte depends on those before it and times must
    // not go backwards. Error 0x33 with no data answers requests that are too short and a pulse of
    // zero length; the last step shows that these left the relays alone.
    const std::vector<Step> steps = {
        {0, {0x79}, {0x00, {0x0F}}},
        {0, {0x77, 0x30}, {0x00, {0x0C}}},
        {10, Pulse(0x11, 500), {0x00, {0x0D}}},
        {509, {0x79}, {0x00, {0x0D}}},
        {510, {0x79}, {0x00, {0x0C}}},
        {520, Pulse(0x80, 0xFFFF), {0x00, {0x04}}},
        {520 + 65534, {0x79}, {0x00, {0x04}}},
        {520 + 65535, {0x79}, {0x00, {0x0C}}},
        {70000, {0x77}, {0x33, {}}},
        {70000, {0x78, 0x11, 0x10}, {0x33, {}}},
        {70000, Pulse(0x10, 0), {0x33, {}}},
        {70000, {0x79}, {0x00, {0x0C}}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "step " << i);
        const Reply reply = Ask(model, steps[i].request, At(steps[i].ms));
        EXPECT_EQ(reply.error, steps[i].expected.error);
        EXPECT_EQ(reply.data, steps[i].expected.data);
    }
    EXPECT_EQ(model.Status().relays, 0x0C);
}

TEST(Relays, StartInTheStatesGiven)
{
    DeviceSettings settings;
    settings.relays = 0x05;
    DeviceModel model(settings);
    EXPECT_EQ(Ask(model, {0x79}, At(0)).data, Bytes{0x05});
}

}  // namespace
}  // namespace pk::emu

// The device's reports as the decoders take them out of answer frames: their values, answers
// cut at every length, and the state flags.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/device/command_codes.h"
#include "core/device/device_reports.h"
#include "core/protocol/frame.h"

namespace pk {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a whole answer frame with sequence number 1: six bytes up to and including the error
// byte, then the data, then the checksum. Data {3, 0x15} gives a frame of 9 bytes.
Bytes Answer(uint8_t command, uint8_t error, const Bytes& data)
{
    // LEN counts the command byte, the error byte and the data, so two data bytes give 4. The cast
    // keeps only eight bits: with more than 253 bytes of data LEN would be wrong.
    Bytes frame{0x02, 0x01, 0x00, static_cast<uint8_t>(data.size() + 2), command, error};
    for (const uint8_t byte : data)
        frame.push_back(byte);
    // FrameChecksum is given the size of the whole frame, so the checksum's place has to exist
    // before the call.
    frame.push_back(0);
    frame.back() = FrameChecksum(frame.data(), frame.size());
    return frame;
}

// The first `length` bytes in a buffer of exactly that size, so that the sanitizers see any
// read beyond them.
template <class Decode>
auto DecodeExact(Decode decode, const Bytes& frame, size_t length)
{
    // A length of 0 still gives a non-null pointer, to an array without elements, so even a
    // one-byte read there is an overrun. The length must not exceed the frame's size, or the copy
    // below would run past its end.
    const std::unique_ptr<uint8_t[]> exact(new uint8_t[length]);
    std::copy(frame.begin(), frame.begin() + length, exact.get());
    return decode(exact.get(), length);
}

// An empty optional becomes the word "none", so refused and decoded answers compare as plain text.
// Numbers are decimal: a flags byte of 0x15 reads "flags 21".
std::string Describe(const std::optional<DeviceStateReport>& r)
{
    return r ? "state " + std::to_string(r->state) + " flags " + std::to_string(r->flags) : "none";
}

// The word "none" alone means no report at all, while "code 7 speed none time-out 1" is a report
// whose speed code matches no baud rate. The mode's optional reason is told apart in the same way
// below.
std::string Describe(const std::optional<PortSettingsReport>& r)
{
    if (!r)
        return "none";
    return "code " + std::to_string(r->speedCode) + " speed " +
           (r->baudRate ? std::to_string(*r->baudRate) : std::string("none")) + " time-out " +
           std::to_string(r->byteTimeoutMs);
}

std::string Describe(const std::optional<DeviceModeReport>& r)
{
    if (!r)
        return "none";
    return "mode " + std::to_string(r->mode) + " reason " + (r->reason ? std::to_string(*r->reason) : "none");
}

std::string Describe(const std::optional<RelayStateReport>& r)
{
    return r ? "relays " + std::to_string(r->relays) : "none";
}

// Each report as one line of words, so that the tables below can list what any answer gives.
using Decoder = std::function<std::string(const uint8_t*, size_t)>;

// Record is deduced from the decoder passed in, which picks the matching Describe overload at
// compile time. The lambda hides the record type, so decoders of different reports fit in one
// table column.
template <class Record>
Decoder Words(std::optional<Record> (*decode)(const uint8_t*, size_t))
{
    return [decode](const uint8_t* answer, size_t length) { return Describe(decode(answer, length)); };
}

TEST(DeviceReports, ValuesOfCompleteAnswers)
{
    struct Case {
        const char* name;
        Decoder decode;
        Bytes answer;
        std::string report;
    };
    // The time-out is read least significant byte first: 0x04, 0x03, 0x02, 0x01 is 0x01020304, or
    // 16909060. Of the relay byte only the low four bits are kept, so 0xF5 gives 5.
    const Case cases[] = {
        {"state", Words(DecodeDeviceStateReport), Answer(kCmdGetState, 0, {3, 0x15}), "state 3 flags 21"},
        {"state with every flag bit", Words(DecodeDeviceStateReport), Answer(kCmdGetState, 0, {5, 0xFF}),
         "state 5 flags 255"},
        {"a state without a name", Words(DecodeDeviceStateReport), Answer(kCmdGetState, 0, {0xC8, 0}),
         "state 200 flags 0"},
        {"port settings, 19200 and 200 ms", Words(DecodePortSettingsReport),
         Answer(kCmdGetPortSettings, 0, {3, 0xC8, 0, 0, 0}), "code 3 speed 19200 time-out 200"},
        {"port settings, the time-out little-endian", Words(DecodePortSettingsReport),
         Answer(kCmdGetPortSettings, 0, {0, 0x04, 0x03, 0x02, 0x01}), "code 0 speed 2400 time-out 16909060"},
        {"port settings, the fastest speed and the largest time-out", Words(DecodePortSettingsReport),
         Answer(kCmdGetPortSettings, 0, {6, 0xFF, 0xFF, 0xFF, 0xFF}), "code 6 speed 115200 time-out 4294967295"},
        {"port settings, a code that names no speed", Words(DecodePortSettingsReport),
         Answer(kCmdGetPortSettings, 0, {7, 1, 0, 0, 0}), "code 7 speed none time-out 1"},
        {"port settings, code 255", Words(DecodePortSettingsReport),
         Answer(kCmdGetPortSettings, 0, {0xFF, 0, 0, 0, 0}), "code 255 speed none time-out 0"},
        {"main mode", Words(DecodeDeviceModeReport), Answer(kCmdGetDeviceMode, 0, {0, 0}), "mode 0 reason 0"},
        {"programming mode", Words(DecodeDeviceModeReport), Answer(kCmdGetDeviceMode, 0, {1, 3}), "mode 1 reason 3"},
        {"mode without reason", Words(DecodeDeviceModeReport), Answer(kCmdGetDeviceMode, 0, {1}),
         "mode 1 reason none"},
        {"bytes after the reason", Words(DecodeDeviceModeReport), Answer(kCmdGetDeviceMode, 0, {1, 2, 9, 9}),
         "mode 1 reason 2"},
        {"relays 2 and 4", Words(DecodeRelayStateReport), Answer(kCmdGetRelayState, 0, {0x0A}), "relays 10"},
        {"relays with the mask bits set", Words(DecodeRelayStateReport), Answer(kCmdSetRelayState, 0, {0xF5}),
         "relays 5"},
        // The error byte is the caller's: the fields are read whatever it says.
        {"state after a device error", Words(DecodeDeviceStateReport), Answer(kCmdGetState, 55, {1, 2}),
         "state 1 flags 2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DecodeExact(c.decode, c.answer, c.answer.size()), c.report) << c.name;
}

// Every cut of a complete answer: the last byte of a cut is its checksum, so a field counts
// only when a byte follows it. LEN is not consulted.
TEST(DeviceReports, AnswersCutAtEveryLength)
{
    struct Case {
        const char* name;
        Decoder decode;
        Bytes answer;
        // What a cut to 0, 1, 2 ... bytes gives; the last entry holds for every longer cut.
        std::vector<std::string> byLength;
    };
    const std::string n = "none";
    // Six bytes stand before the data. A state report needs two data bytes, so 6 + 2 + 1 = 9 is
    // the first length that gives one; port settings need five, so 12. The mode is readable at 8
    // bytes, where the reason still stands in the checksum's place, and the reason joins it at 9.
    const Case cases[] = {
        {"state", Words(DecodeDeviceStateReport), Answer(kCmdGetState, 0, {4, 0x0B}),
         {n, n, n, n, n, n, n, n, n, "state 4 flags 11"}},
        {"port settings", Words(DecodePortSettingsReport), Answer(kCmdGetPortSettings, 0, {5, 0x10, 0x27, 0, 0}),
         {n, n, n, n, n, n, n, n, n, n, n, n, "code 5 speed 57600 time-out 10000"}},
        {"mode", Words(DecodeDeviceModeReport), Answer(kCmdGetDeviceMode, 0, {1, 2}),
         {n, n, n, n, n, n, n, n, "mode 1 reason none", "mode 1 reason 2"}},
        {"relays", Words(DecodeRelayStateReport), Answer(kCmdImpulseRelayState, 0, {0x03}),
         {n, n, n, n, n, n, n, n, "relays 3"}},
    };
    for (const Case& c : cases) {
        for (size_t length = 0; length <= c.answer.size(); ++length) {
            // byLength must not be empty: size() - 1 would wrap round to a huge number and the
            // index would run past the end.
            const std::string& expected = c.byLength[std::min(length, c.byLength.size() - 1)];
            EXPECT_EQ(DecodeExact(c.decode, c.answer, length), expected) << c.name << ", " << length << " bytes";
        }
        // Without any frame at all.
        EXPECT_EQ(c.decode(nullptr, 0), n) << c.name;
        // Twelve bytes would be enough for the longest report here, so it is the null pointer and
        // not the length that has to stop the decoder.
        EXPECT_EQ(c.decode(nullptr, 12), n) << c.name;
    }
}

TEST(DeviceReports, LenIsNotConsulted)
{
    struct Case {
        const char* name;
        Decoder decode;
        Bytes answer;
        uint8_t len;
        std::string report;
    };
    // The state row with LEN 255 has one data byte, 8 bytes in all, one fewer than a state report
    // needs. A decoder that believed LEN would read past the buffer.
    const Case cases[] = {
        {"state, LEN 0", Words(DecodeDeviceStateReport), Answer(kCmdGetState, 0, {1, 3}), 0, "state 1 flags 3"},
        {"state, LEN 255", Words(DecodeDeviceStateReport), Answer(kCmdGetState, 0, {1}), 255, "none"},
        {"mode, LEN 3", Words(DecodeDeviceModeReport), Answer(kCmdGetDeviceMode, 0, {1, 2}), 3, "mode 1 reason 2"},
        {"port settings, LEN 255", Words(DecodePortSettingsReport), Answer(kCmdGetPortSettings, 0, {2, 1}), 255,
         "none"},
    };
    for (const Case& c : cases) {
        Bytes answer = c.answer;
        // LEN changes after the checksum was worked out, so the two no longer fit. The rows that
        // still expect a report therefore also show that these decoders do not verify the
        // checksum.
        answer[kFrameOffsetLength] = c.len;
        EXPECT_EQ(DecodeExact(c.decode, answer, answer.size()), c.report) << c.name;
    }
}

// Each bit of the flags byte as the device sends it, and the named flag it must be.
TEST(DeviceReports, StateFlagsByBit)
{
    struct Case {
        const char* name;
        uint8_t flags;
        std::vector<uint8_t> set;  // the named flags that are set
    };
    const Case cases[] = {
        {"none", 0x00, {}},
        {"bit 0, the AutoOn jumper", 0x01, {kFlagAutoOnJumper}},
        {"bit 1, the power sensor", 0x02, {kFlagPowerSensor}},
        {"bit 2, sensor 2", 0x04, {kFlagSensor2}},
        {"bit 3, the power supply", 0x08, {kFlagPowerSupply}},
        {"bit 4, the computer", 0x10, {kFlagComputerOn}},
        {"bits 0, 2 and 4", 0x15, {kFlagAutoOnJumper, kFlagSensor2, kFlagComputerOn}},
        {"bits 5 to 7 alone", 0xE0, {}},
        {"bits 5 to 7 and bit 1", 0xE2, {kFlagPowerSensor}},
        {"every bit", 0xFF, {kFlagAutoOnJumper, kFlagPowerSensor, kFlagSensor2, kFlagPowerSupply, kFlagComputerOn}},
    };
    for (const Case& c : cases) {
        const Bytes answer = Answer(kCmdGetState, 0, {kStateNormalControl, c.flags});
        const std::optional<DeviceStateReport> report = DecodeDeviceStateReport(answer.data(), answer.size());
        ASSERT_TRUE(report) << c.name;
        EXPECT_EQ(report->flags, c.flags) << c.name << ": the byte stays as sent";
        // Going through kStateFlags and not just c.set also catches a flag reported without its
        // bit. Flag cannot simply mask the byte: with 0xE0 the byte is kept whole, yet asking for
        // 0x20 has to give false.
        for (const uint8_t flag : kStateFlags) {
            const bool expected = std::find(c.set.begin(), c.set.end(), flag) != c.set.end();
            EXPECT_EQ(report->Flag(flag), expected) << c.name << ", flag " << int(flag);
        }
        // A bit that names no flag is never reported set.
        for (const uint8_t bit : {0x20, 0x40, 0x80})
            EXPECT_FALSE(report->Flag(bit)) << c.name << ", bit " << int(bit);
    }
}

TEST(DeviceReports, ModeNamesOnlyModeZeroMain)
{
    // Only 0 counts as not programming. With 2 and 0xFF in the table, an implementation that
    // compares the mode with 1 fails.
    const std::pair<uint8_t, bool> cases[] = {{0, false}, {1, true}, {2, true}, {0xFF, true}};
    for (const auto& [mode, programming] : cases) {
        const Bytes answer = Answer(kCmdGetDeviceMode, 0, {mode, 0});
        const std::optional<DeviceModeReport> report = DecodeDeviceModeReport(answer.data(), answer.size());
        ASSERT_TRUE(report) << int(mode);
        EXPECT_EQ(report->Programming(), programming) << int(mode);
    }
}

}  // namespace
}  // namespace pk

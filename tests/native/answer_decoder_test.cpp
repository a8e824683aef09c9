/*
 * Checks pk::DecodeAnswer by giving it request and answer frames and comparing the events, device
 * error, port settings, memory block and reports that come back. Small builders turn a message
 * (command code, then parameters or error byte and data) into a whole frame, and Decode hands the
 * decoder copies of both frames. A shared table of exchanges pairs a request with the answer data
 * that completes it; several tests run that table with the data whole, shortened, marked with a
 * device error or cut in mid-frame. The PrintTo overloads stay in namespace pk so that gtest finds
 * them by argument-dependent lookup for the event types.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/device/answer_decoder.h"
#include "core/device/device_identity.h"
#include "core/device/request_builders.h"
#include "core/protocol/frame.h"

namespace pk {

// Readable failure output; internal linkage so other test files may print these their way.
static void PrintTo(const std::vector<uint8_t>& bytes, std::ostream* os)
{
    *os << "[";
    // The cast keeps a uint8_t from being streamed as a character. std::hex sticks to the stream,
    // so std::dec must follow or the numbers printed after the bytes would come out in hex.
    for (uint8_t b : bytes)
        *os << " " << std::hex << int(b) << std::dec;
    *os << " ]";
}
static void PrintTo(const std::u16string& text, std::ostream* os)
{
    *os << '"';
    for (char16_t c : text)
        *os << (c < 0x80 ? std::string(1, char(c)) : "\\u" + std::to_string(int(c)));
    *os << '"';
}
// Byte fields are cast to int in these printers because a uint8_t would be written as a raw
// character; fields printed without a cast are wider numbers.
static void PrintTo(const TableNotDefinedEvent& e, std::ostream* os)
{
    *os << "OnTableNotDefined(" << int(e.tableIndex) << ")";
}
static void PrintTo(const GetDeviceModeEvent& e, std::ostream* os)
{
    *os << "OnGetDeviceMode(" << int(e.error) << ", " << int(e.mode) << ", " << int(e.purpose) << ")";
}
static void PrintTo(const GetFieldValueEvent& e, std::ostream* os)
{
    *os << "OnGetFieldValue(" << int(e.tableIndex) << ", " << int(e.fieldIndex) << ", " << e.rowIndex << ", ";
    PrintTo(e.value, os);
    *os << ")";
}
static void PrintTo(const GetMemorySizeEvent& e, std::ostream* os)
{
    *os << "OnGetMemorySize(" << int(e.memType) << ", " << e.size << ")";
}
static void PrintTo(const GetTableStructEvent& e, std::ostream* os)
{
    *os << "OnGetTableStruct(" << int(e.tableIndex) << ", ";
    // std::ostream has no inserter for std::u16string, so the name goes through the overload
    // above.
    PrintTo(e.name, os);
    *os << ", " << int(e.fieldsNum) << ", " << e.rowsNum << ")";
}
static void PrintTo(const GetFieldStructEvent& e, std::ostream* os)
{
    *os << "OnGetFieldStruct(" << int(e.tableIndex) << ", " << int(e.fieldIndex) << ", ";
    PrintTo(e.name, os);
    *os << ", " << int(e.type) << ", " << int(e.len) << ", " << e.min << ", " << e.max << ")";
}
static void PrintTo(const GetRelayStateEvent& e, std::ostream* os)
{
    *os << "OnGetRelayState(" << int(e.cmd) << ", " << int(e.relay1) << ", " << int(e.relay2) << ", "
        << int(e.relay3) << ", " << int(e.relay4) << ")";
}
static void PrintTo(const ResponseReceivedEvent& e, std::ostream* os)
{
    *os << "OnResponseReceived(" << int(e.cmd) << ", ";
    // Prints the entire frame, header and checksum included, because that is what the event
    // carries.
    PrintTo(e.answer, os);
    *os << ")";
}

namespace {

using Bytes = std::vector<uint8_t>;
using Events = std::vector<DecodedEvent>;

// Frames a message whose first byte is the command code. A refused message fails the test through
// EXPECT_TRUE but does not stop it, so the caller goes on with whatever is in the frame.
Bytes Request(const Bytes& message)
{
    Bytes frame;
    EXPECT_TRUE(BuildRequestFrame(message.data(), message.size(), frame));
    return frame;
}

// An answer whose message is given whole: {} is LEN 0, {cmd} is LEN 1.
Bytes RawAnswer(const Bytes& message)
{
    // Four header bytes, the last being LEN. LEN counts the message without header or checksum and
    // is a single byte, so a message over 255 bytes would wrap it.
    Bytes frame{0x02, 0x01, 0x00, static_cast<uint8_t>(message.size())};
    frame.insert(frame.end(), message.begin(), message.end());
    // The checksum's slot is added before the sum is computed, because FrameChecksum is given the
    // length of the whole frame with that slot included.
    frame.push_back(0);
    frame.back() = FrameChecksum(frame.data(), frame.size());
    return frame;
}

// An answer with an error byte. LEN becomes 2 plus the data size: two data bytes give LEN 4 and a
// frame of 4 + 4 + 1 = 9 bytes.
Bytes Answer(uint8_t command, uint8_t error, const Bytes& data)
{
    Bytes message{command, error};
    message.insert(message.end(), data.begin(), data.end());
    return RawAnswer(message);
}

// Exact-size copies let the sanitizers see any read beyond either frame.
DecodeResult Decode(const Bytes& request, const Bytes& answer, bool eventsEnabled)
{
    // An empty frame still gets a non-null pointer here, since new with length 0 returns one; null
    // pointers are tested by a direct call to DecodeAnswer. Both copies are freed on return, so
    // the result has to own the bytes it carries.
    const std::unique_ptr<uint8_t[]> req(new uint8_t[request.size()]);
    const std::unique_ptr<uint8_t[]> ans(new uint8_t[answer.size()]);
    std::copy(request.begin(), request.end(), req.get());
    std::copy(answer.begin(), answer.end(), ans.get());
    return DecodeAnswer(req.get(), request.size(), ans.get(), answer.size(), eventsEnabled);
}

// A name as it stands in struct answers: 40 bytes, padded with zeros. Text longer than 40 bytes
// would be cut without notice.
Bytes Name(const std::string& text)
{
    Bytes name(text.begin(), text.end());
    name.resize(40, 0);
    return name;
}

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Consecutive byte values, wrapping after 0xFF. Up to 256 bytes no value repeats, so a block
// copied from the wrong offset cannot compare equal. Pattern(64, 0x40) runs from 0x40 to 0x7F.
Bytes Pattern(size_t size, uint8_t first)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(first + i);
    return bytes;
}

// One request with the answer data (after a zero error byte) that completes its layout.
struct Exchange {
    const char* name;
    // Unframed; its first byte is the command code, which the tests also use for the answer and
    // for the expected event.
    Bytes request;              // message
    Bytes answerData;
    Events ownEvents;           // the command's own events, in order
    bool needsEventsEnabled;    // its own events fire only with events enabled
    // This and the next field hold the expected side results; empty means the decoder must not
    // produce one.
    std::optional<PortSettingsChange> portSettings;
    std::optional<Bytes> memoryBlock;
    // Counted after the error byte. 0 means that even an answer without data gives the outcome.
    size_t layoutSize;          // answer data bytes its own outcome needs
};

// Built on the first call and shared by five tests, so a new row is also run shortened, without an
// error byte, with a device error and cut at each length. Its layoutSize therefore has to be
// exact, not just no larger than the data.
const std::vector<Exchange>& Exchanges()
{
    // Multi-byte values are little-endian. Table struct: 40 name bytes, rows 0x02 0x01 = 258, 9
    // fields, 43 bytes in all. A numeric field adds two 2-byte bounds to type and length: 40 + 2 +
    // 4 = 46, with 0x0A 0x00 = 10 and 0xE8 0x03 = 1000; the text field ends at 42 and reports
    // bounds 0. Memory sizes count units of 64: 0x00 0x01 is 256 * 64 = 16384. A memory block
    // follows its 2-byte number, so 66. Relay 1 is bit 0: 0x0A sets relays 2 and 4.
    static const std::vector<Exchange> exchanges = {
        {"set port settings", SetPortSettingsMessage(19200, 0x01020304).value(), {}, {}, false,
         PortSettingsChange{19200, 0x01020304}, std::nullopt, 0},
        {"field value", GetFieldValueMessage(3, 2, 258).value(), {0xAA, 0xBB, 0xCC},
         {GetFieldValueEvent{3, 2, 258, {0xAA, 0xBB, 0xCC}}}, true, std::nullopt, std::nullopt, 0},
        {"empty field value, row 65535", GetFieldValueMessage(9, 1, 0xFFFF).value(), {},
         {GetFieldValueEvent{9, 1, 65535, {}}}, true, std::nullopt, std::nullopt, 0},
        {"table struct", GetTableStructMessage(7), Concat(Name("Relays"), {0x02, 0x01, 9}),
         {GetTableStructEvent{7, u"Relays", 9, 258}}, false, std::nullopt, std::nullopt, 43},
        {"numeric field struct", GetFieldStructMessage(7, 3), Concat(Name("Delay"), {2, 2, 0x0A, 0x00, 0xE8, 0x03}),
         {GetFieldStructEvent{7, 3, u"Delay", 2, 2, 10, 1000}}, false, std::nullopt, std::nullopt, 46},
        {"text field struct", GetFieldStructMessage(7, 4), Concat(Name("Title"), {1, 40}),
         {GetFieldStructEvent{7, 4, u"Title", 1, 40, 0, 0}}, false, std::nullopt, std::nullopt, 42},
        {"programming mode", SetDeviceModeMessage(16), {}, {GetDeviceModeEvent{0, 1, 2}}, true, std::nullopt,
         std::nullopt, 0},
        {"main mode", SetDeviceModeMessage(0), {}, {GetDeviceModeEvent{0, 0, 2}}, true, std::nullopt,
         std::nullopt, 0},
        {"device mode", {kCmdGetDeviceMode}, {1, 5}, {GetDeviceModeEvent{0, 1, 5}}, true, std::nullopt,
         std::nullopt, 2},
        {"memory size", GetMemorySizeMessage(2), {0x00, 0x01}, {GetMemorySizeEvent{2, 256 * 64}}, false,
         std::nullopt, std::nullopt, 2},
        {"largest memory size", GetMemorySizeMessage(1), {0xFF, 0xFF}, {GetMemorySizeEvent{1, 0xFFFF * 64}}, false,
         std::nullopt, std::nullopt, 2},
        {"memory block", MemoryBlockMessage(1, 5), Concat({0x05, 0x00}, Pattern(64, 0x40)), {}, false,
         std::nullopt, Pattern(64, 0x40), 66},
        {"set relays", PISetRelayStateMessage(0x0A), {0x0A}, {GetRelayStateEvent{0x77, 0, 1, 0, 1}}, false,
         std::nullopt, std::nullopt, 1},
        {"impulse relays, high bits ignored", PIImpulseRelayStateMessage(0x05, 100).value(), {0xF5},
         {GetRelayStateEvent{0x78, 1, 0, 1, 0}}, false, std::nullopt, std::nullopt, 1},
        {"relay state", {kCmdGetRelayState}, {0x0F}, {GetRelayStateEvent{0x79, 1, 1, 1, 1}}, false, std::nullopt,
         std::nullopt, 1},
        {"firmware block has no event", {kCmdFirmwareBlock, 0, 1, 0}, {}, {}, false, std::nullopt, std::nullopt, 0},
        {"unknown command", {0x75}, {1, 3}, {}, false, std::nullopt, std::nullopt, 0},
    };
    return exchanges;
}

// Copies the block into a vector so that it can be compared with, and printed like, the optional
// Bytes in the table.
std::optional<Bytes> BlockOf(const DecodeResult& result)
{
    if (!result.memoryBlock)
        return std::nullopt;
    return Bytes(result.memoryBlock->begin(), result.memoryBlock->end());
}

// Two empty values are the same. Once has_value agrees, testing a alone is enough before both are
// dereferenced.
bool SamePortSettings(const std::optional<PortSettingsChange>& a, const std::optional<PortSettingsChange>& b)
{
    return a.has_value() == b.has_value() &&
           (!a || (a->baudRate == b->baudRate && a->readIntervalTimeout == b->readIntervalTimeout));
}

TEST(AnswerDecoder, EachCommandsAnswerGivesItsEventsAndSideEffects)
{
    for (const Exchange& x : Exchanges()) {
        const Bytes request = Request(x.request);
        const Bytes answer = Answer(x.request[0], 0, x.answerData);
        for (bool eventsEnabled : {true, false}) {
            Events expected;
            // With events disabled, rows such as the field value expect no event, while struct,
            // memory size and relay rows still expect theirs. Port settings and the memory block
            // are expected either way.
            if (eventsEnabled || !x.needsEventsEnabled)
                expected = x.ownEvents;
            // Pushed last because the order is compared too: the command's own event comes before
            // OnResponseReceived.
            if (eventsEnabled)
                expected.push_back(ResponseReceivedEvent{x.request[0], answer});

            const DecodeResult result = Decode(request, answer, eventsEnabled);
            EXPECT_EQ(result.events, expected) << x.name << ", events " << eventsEnabled;
            EXPECT_FALSE(result.deviceError) << x.name;
            EXPECT_TRUE(SamePortSettings(result.portSettings, x.portSettings)) << x.name;
            EXPECT_EQ(BlockOf(result), x.memoryBlock) << x.name;
        }
    }
}

TEST(AnswerDecoder, AnswersShorterThanTheirLayoutHaveNoOutcomeOfTheirOwn)
{
    for (const Exchange& x : Exchanges()) {
        const Bytes request = Request(x.request);
        // Rows such as the unknown command have no outcome, so they expect just OnResponseReceived
        // at any length.
        const bool hasOutcome = !x.ownEvents.empty() || x.portSettings || x.memoryBlock;
        for (size_t n = 0; n <= x.answerData.size(); ++n) {
            // The shortened data is framed anew, so LEN and checksum fit it. This tests a
            // well-formed but short answer, unlike the mid-frame cuts further down.
            const Bytes answer = Answer(x.request[0], 0, Bytes(x.answerData.begin(), x.answerData.begin() + n));
            const DecodeResult result = Decode(request, answer, true);
            const bool complete = hasOutcome && n >= x.layoutSize;
            // Compares the count, not the contents: the field value row has layoutSize 0, and its
            // event is raised at each cut with a shorter value than the table holds.
            EXPECT_EQ(result.events.size(), complete ? x.ownEvents.size() + 1 : 1) << x.name << ", " << n << " bytes";
            EXPECT_EQ(result.portSettings.has_value(), complete && x.portSettings) << x.name << ", " << n;
            EXPECT_EQ(result.memoryBlock.has_value(), complete && x.memoryBlock) << x.name << ", " << n;
            // Guards the back() below, which is undefined on an empty vector.
            ASSERT_FALSE(result.events.empty());
            EXPECT_EQ(result.events.back(), DecodedEvent(ResponseReceivedEvent{x.request[0], answer})) << x.name;
        }
    }
}

TEST(AnswerDecoder, AnswersWithoutErrorByteRaiseOnlyResponseReceived)
{
    for (const Exchange& x : Exchanges()) {
        const Bytes request = Request(x.request);
        // The checksum sits where the error byte would be; it must not be taken for one.
        for (const Bytes& answer : {RawAnswer({}), RawAnswer({x.request[0]})}) {
            const DecodeResult result = Decode(request, answer, true);
            EXPECT_FALSE(result.deviceError) << x.name;
            // The event's command comes from the request; an answer with LEN 0 has no command byte
            // to take it from.
            EXPECT_EQ(result.events, (Events{ResponseReceivedEvent{x.request[0], answer}})) << x.name;
            EXPECT_FALSE(result.portSettings) << x.name;
            EXPECT_FALSE(result.memoryBlock) << x.name;
        }
    }
}

TEST(AnswerDecoder, RequestsShorterThanTheirLayoutHaveNoOutcomeOfTheirOwn)
{
    struct Case {
        const char* name;
        Bytes request;
        Bytes answerData;
    };
    // The answer data is complete for its layout, so the request alone withholds the outcome. A
    // full port settings message has 6 bytes (command, speed code, 4-byte time-out). The first
    // case has 5, which puts the request's checksum where the last time-out byte would be.
    const Case cases[] = {
        {"port settings without the last time-out byte", {0x03, 0x02, 0xC8, 0x00, 0x00}, {}},
        {"field value without the field", {0x0B, 0x03, 0x02, 0x01}, {0xAA}},
        {"table struct without the table", {0x0D}, Concat(Name("T"), {1, 0, 1})},
        {"field struct without the field", {0x0E, 0x07}, Concat(Name("F"), {1, 40})},
        {"memory size without the type", {0x17}, {0x01, 0x00}},
    };
    for (const Case& c : cases) {
        const Bytes request = Request(c.request);
        const Bytes answer = Answer(c.request[0], 0, c.answerData);
        const DecodeResult result = Decode(request, answer, true);
        EXPECT_EQ(result.events, (Events{ResponseReceivedEvent{c.request[0], answer}})) << c.name;
        EXPECT_FALSE(result.portSettings) << c.name;
    }
}

TEST(AnswerDecoder, DeviceErrorIsRecordedInsteadOfTheCommandsOutcome)
{
    for (const Exchange& x : Exchanges()) {
        const Bytes request = Request(x.request);
        // The data stays complete, so the error byte is the one thing that suppresses the outcome.
        // 0x33 differs from kErrorTableNotDefined (93), which would add an event of its own.
        const Bytes answer = Answer(x.request[0], 0x33, x.answerData);
        for (bool eventsEnabled : {true, false}) {
            const DecodeResult result = Decode(request, answer, eventsEnabled);
            EXPECT_EQ(result.deviceError, std::optional<uint8_t>(0x33)) << x.name;
            const Events expected =
                eventsEnabled ? Events{ResponseReceivedEvent{x.request[0], answer}} : Events{};
            EXPECT_EQ(result.events, expected) << x.name;
            EXPECT_FALSE(result.portSettings) << x.name;
            EXPECT_FALSE(result.memoryBlock) << x.name;
        }
    }
}

TEST(AnswerDecoder, UndefinedTableIsNamedByTheRequest)
{
    // The answer carries no data, so table 12 can come from nowhere but the request.
    const Bytes fieldRequest = Request(GetFieldValueMessage(12, 1, 0).value());
    const Bytes answer = Answer(kCmdGetFieldValue, kErrorTableNotDefined, {});
    DecodeResult result = Decode(fieldRequest, answer, true);
    EXPECT_EQ(result.deviceError, std::optional<uint8_t>(93));
    EXPECT_EQ(result.events, (Events{TableNotDefinedEvent{12}, ResponseReceivedEvent{kCmdGetFieldValue, answer}}));

    // TableNotDefinedEvent does not depend on events being enabled; only OnResponseReceived drops
    // out.
    result = Decode(fieldRequest, answer, false);
    EXPECT_EQ(result.events, (Events{TableNotDefinedEvent{12}}));

    // This request has no table byte. The error is still recorded, but there is no table to name,
    // so no TableNotDefinedEvent.
    const Bytes noTable = Request({kCmdGetDeviceMode});
    const Bytes modeAnswer = Answer(kCmdGetDeviceMode, kErrorTableNotDefined, {});
    result = Decode(noTable, modeAnswer, true);
    EXPECT_EQ(result.deviceError, std::optional<uint8_t>(93));
    EXPECT_EQ(result.events, (Events{ResponseReceivedEvent{kCmdGetDeviceMode, modeAnswer}}));
}

TEST(AnswerDecoder, PortSettingsTakeSpeedCodeAndTimeOutFromTheRequest)
{
    // Codes 0 to 6 have speeds of their own; the two codes tried beyond them, 7 and 0xFF, fall
    // back to 2400.
    const std::pair<uint8_t, uint32_t> speeds[] = {{0, 2400},  {1, 4800},   {2, 9600},  {3, 19200}, {4, 38400},
                                                   {5, 57600}, {6, 115200}, {7, 2400}, {0xFF, 2400}};
    const Bytes answer = Answer(kCmdSetPortSettings, 0, {});
    for (const auto& [code, baud] : speeds) {
        // The time-out is little-endian, so EF BE AD DE reads as 0xDEADBEEF. All four bytes differ
        // and the top bit is set, which would expose a swapped byte or a sign extension.
        const Bytes request = Request({kCmdSetPortSettings, code, 0xEF, 0xBE, 0xAD, 0xDE});
        const DecodeResult result = Decode(request, answer, false);
        ASSERT_TRUE(result.portSettings) << int(code);
        EXPECT_EQ(result.portSettings->baudRate, baud) << int(code);
        EXPECT_EQ(result.portSettings->readIntervalTimeout, 0xDEADBEEFu);
    }
}

TEST(AnswerDecoder, MemoryBlockIsTheSixtyFourBytesAfterTheBlockNumber)
{
    const Bytes request = Request(MemoryBlockMessage(1, 0x0102));
    // The data holds 2 + 70 bytes. The block takes 0x10 to 0x4F and the 6 bytes after that are
    // ignored.
    const Bytes answer = Answer(kCmdGetMemoryBlock, 0, Concat({0x02, 0x01}, Pattern(70, 0x10)));
    EXPECT_EQ(BlockOf(Decode(request, answer, false)), Pattern(64, 0x10));
}

// Which reports a result holds, and their values, in words.
std::string Reports(const DecodeResult& result)
{
    std::string text;
    // Joins reports with "; ", so a result holding a second, unexpected report gives a different
    // text and fails the comparison.
    auto add = [&text](const std::string& report) { text += (text.empty() ? "" : "; ") + report; };
    if (result.identity)
        add("identity " + std::to_string(result.identity->DeviceTypeMajor()) + "." +
            std::to_string(result.identity->DeviceTypeMinor()) + " " + result.identity->name);
    if (const auto& r = result.portSettingsReport)
        add("port settings " + std::to_string(r->speedCode) + " " + std::to_string(r->byteTimeoutMs));
    // The reason is optional: mode 1 with reason 1 reads "mode 1 1", without it "mode 1".
    if (const auto& r = result.mode)
        add("mode " + std::to_string(r->mode) + (r->reason ? " " + std::to_string(*r->reason) : ""));
    if (const auto& r = result.state)
        add("state " + std::to_string(r->state) + " " + std::to_string(r->flags));
    if (const auto& r = result.relays)
        add("relays " + std::to_string(r->relays));
    return text.empty() ? "none" : text;
}

// Type bytes 17 and 1, zeros up to kIdentityBytes, then the name with no terminator, so the name
// ends where the answer data ends.
Bytes IdentityData(const std::string& name)
{
    Bytes data{17, 1};
    data.resize(kIdentityBytes, 0);
    data.insert(data.end(), name.begin(), name.end());
    return data;
}

// The reports follow the request's command, whatever the answer's own command byte says, and
// whether events are enabled or not.
TEST(AnswerDecoder, ReportsOfTheAnswersThatCarryThem)
{
    struct Case {
        const char* name;
        Bytes request;
        Bytes answerData;
        std::string reports;
    };
    // Port settings: F4 01 00 00 is 0x01F4 = 500 ms. Relays keep the low four bits, so 0x31 gives
    // 1. A single mode byte is enough for a report, although the mode event needs two. Setting the
    // port settings fills portSettings, not portSettingsReport, hence "none".
    const Case cases[] = {
        {"identity", {kCmdGetDeviceType}, IdentityData("EMU"), "identity 17.1 EMU"},
        {"port settings", {kCmdGetPortSettings}, {4, 0xF4, 0x01, 0, 0}, "port settings 4 500"},
        {"mode and reason", {kCmdGetDeviceMode}, {1, 1}, "mode 1 1"},
        {"mode without reason", {kCmdGetDeviceMode}, {1}, "mode 1"},
        {"state", {kCmdGetState}, {2, 0x9F}, "state 2 159"},
        {"relays set", PISetRelayStateMessage(0xF1), {0x31}, "relays 1"},
        {"relays pulsed", PIImpulseRelayStateMessage(0x22, 10).value(), {0x02}, "relays 2"},
        {"relays asked for", {kCmdGetRelayState}, {0x0C}, "relays 12"},
        {"state too short", {kCmdGetState}, {2}, "none"},
        {"port settings too short", {kCmdGetPortSettings}, {4, 0xF4, 0x01, 0}, "none"},
        {"a command without a report", GetMemorySizeMessage(1), {0x00, 0x01}, "none"},
        {"setting the port settings", SetPortSettingsMessage(9600, 100).value(), {}, "none"},
    };
    for (const Case& c : cases) {
        const Bytes request = Request(c.request);
        // The answer names another command: the request decides what the data is.
        const Bytes answer = Answer(0x30, 0, c.answerData);
        for (bool eventsEnabled : {true, false})
            EXPECT_EQ(Reports(Decode(request, answer, eventsEnabled)), c.reports)
                << c.name << ", events " << eventsEnabled;
        // An answer with a device error reports nothing.
        EXPECT_EQ(Reports(Decode(request, Answer(0x30, 0x37, c.answerData), true)), "none") << c.name;
    }
}

// The identity is decoded as DecodeDeviceIdentity does, so even an answer that ends after its
// error byte, or before it, has one (with its bytes 0).
TEST(AnswerDecoder, EveryDeviceTypeAnswerWithoutDeviceErrorHasAnIdentity)
{
    const Bytes request = Request({kCmdGetDeviceType});
    // Frames of 7, 6 and 5 bytes. In the shorter two the checksum sits where the error or command
    // byte would be, and must not show up in the identity. The expected text ends in a space
    // because the name is empty.
    for (const Bytes& answer : {Answer(kCmdGetDeviceType, 0, {}), RawAnswer({kCmdGetDeviceType}), RawAnswer({})}) {
        const DecodeResult result = Decode(request, answer, true);
        EXPECT_EQ(Reports(result), "identity 0.0 ") << answer.size() << " bytes";
    }
}

// Every cut of a request and of an answer, including ones shorter than a header and ones
// whose LEN promises more than arrived, is read only within its bytes.
TEST(AnswerDecoder, TruncatedFramesAreNeverReadPastTheirEnd)
{
    // LEN claims 255 bytes where 4 follow before the checksum, and the checksum is left as it was.
    // The decoder has to go by the length it is passed.
    Bytes lyingLen = Answer(kCmdGetTableStruct, 0, {1, 2});
    lyingLen[kFrameOffsetLength] = 0xFF;
    std::vector<std::pair<Bytes, Bytes>> pairs = {{Request(GetTableStructMessage(1)), lyingLen}};
    for (const Exchange& x : Exchanges())
        pairs.emplace_back(Request(x.request), Answer(x.request[0], 0, x.answerData));

    for (const auto& [request, answer] : pairs) {
        // Both loops include 0 and the full size, so empty and whole frames are combined with each
        // cut of the other.
        for (size_t r = 0; r <= request.size(); ++r) {
            for (size_t a = 0; a <= answer.size(); ++a) {
                const Bytes req(request.begin(), request.begin() + r);
                const Bytes ans(answer.begin(), answer.begin() + a);
                const DecodeResult result = Decode(req, ans, true);
                ASSERT_FALSE(result.events.empty());
                // A request cut before its command byte counts as command 0.
                const uint8_t command = r > kFrameOffsetCommand ? request[kFrameOffsetCommand] : 0;
                ASSERT_EQ(result.events.back(), DecodedEvent(ResponseReceivedEvent{command, ans})) << r << " " << a;
                // The last byte received is taken as the checksum, so an error byte counts only if
                // another byte follows it.
                if (a <= kFrameOffsetError + 1) {
                    ASSERT_FALSE(result.deviceError) << r << " " << a;
                }
            }
        }
    }

    // Null frames are treated as empty even with a length of 9: command 0 and no answer bytes.
    EXPECT_EQ(DecodeAnswer(nullptr, 9, nullptr, 9, true).events, (Events{ResponseReceivedEvent{0, {}}}));
}

}  // namespace
}  // namespace pk

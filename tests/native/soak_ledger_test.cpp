// The soak's own checks: an answer is recognised as belonging to its request and to no
// neighbour, the ledger counts outcomes and notices missing, extra and stale ones, and the
// figures agree with the emulator's counters.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "device/device_model.h"
#include "core/protocol/frame.h"
#include "pty/counters_file.h"
#include "request_ledger.h"
#include "soak_options.h"
#include "soak_report.h"
#include "soak_requests.h"

namespace pk::soak {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(SoakOptions, ReadsValuesAndHelpAndNamesWhatIsWrong)
{
    const SoakOptions values = ParseSoakOptions({"--requests", "200", "--drop-every", "20", "--delay-ms", "520"});
    EXPECT_EQ(values.error, "");
    EXPECT_FALSE(values.help);
    EXPECT_EQ(values.requests, 200u);
    EXPECT_EQ(values.dropEvery, 20u);
    EXPECT_EQ(values.delayMs, 520u);
    for (const std::vector<std::string>& help : {std::vector<std::string>{"--help"}, {"-h"}, {"--requests", "5", "--help"}}) {
        const SoakOptions options = ParseSoakOptions(help);
        EXPECT_TRUE(options.help);
        EXPECT_EQ(options.error, "");
    }
    struct Case {
        std::vector<std::string> args;
        const char* error;
    } wrong[] = {
        {{"--requests"}, "--requests needs a value"},
        {{"--requests", "many"}, "whole number"},
        {{"--drop-every", "-1"}, "whole number"},
        {{"--bogus", "1"}, "unknown option '--bogus'"},
    };
    for (const Case& c : wrong) {
        const SoakOptions options = ParseSoakOptions(c.args);
        EXPECT_NE(options.error.find(c.error), std::string::npos) << options.error;
        EXPECT_FALSE(options.help);
    }
}

Bytes RequestFrame(size_t index, uint8_t sequence)
{
    const Message message = SoakRequestMessage(SoakRequestAt(index));
    Bytes frame;
    BuildRequestFrame(message.data(), message.size(), frame);
    PrepareFrameForAttempt(frame.data(), frame.size(), sequence);
    return frame;
}

class SoakAnswers : public testing::Test {
protected:
    emu::DeviceModel device_{9600, "soak"};

    Bytes AnswerTo(size_t index)
    {
        const auto answer = device_.Answer(RequestFrame(index, uint8_t(index + 1)));
        EXPECT_TRUE(answer.has_value()) << index;
        return answer.value_or(Bytes{});
    }
    bool Fits(size_t index, const Bytes& answer)
    {
        const Bytes request = RequestFrame(index, uint8_t(index + 1));
        return AnswerFitsRequest(request.data(), request.size(), answer.data(), answer.size());
    }
};

TEST_F(SoakAnswers, EachAnswerFitsItsRequestAndNoNeighbour)
{
    // Enough requests to go round every schedule row and every block of the data memory.
    for (size_t i = 0; i < 1300; ++i) {
        SCOPED_TRACE(i);
        const Bytes answer = AnswerTo(i);
        EXPECT_TRUE(Fits(i, answer));
        for (size_t later = i + 1; later <= i + 4; ++later)
            EXPECT_FALSE(Fits(later, answer)) << "taken for request " << later;
    }
}

TEST_F(SoakAnswers, AnswersThatAreNotTheDevicesOwnDoNotFit)
{
    const Bytes block = AnswerTo(1);  // a memory block
    Bytes otherData = block;
    otherData[20] ^= 0x01;
    otherData.back() = FrameChecksum(otherData.data(), otherData.size());
    Bytes deviceError = {0x02, 0x02, 0x00, 0x02, kCmdGetMemoryBlock, 0x33, 0x00};
    deviceError.back() = FrameChecksum(deviceError.data(), deviceError.size());
    EXPECT_TRUE(Fits(1, block));
    EXPECT_FALSE(Fits(1, otherData));
    EXPECT_FALSE(Fits(1, deviceError));
    EXPECT_FALSE(Fits(1, Bytes(block.begin(), block.begin() + 5)));
}

// ---- the ledger -----------------------------------------------------------------------------

struct LedgerCase {
    const char* name;
    // Steps: 'S' n = request n written (sequence n + 1), 'A' n = answer to request n
    // accepted, 'E' n = error for request n's command.
    std::vector<std::pair<char, size_t>> steps;
    LedgerTotals expected;
};

TEST(RequestLedger, CountsOutcomesAndNoticesWhatANoisyLineMustNotDo)
{
    emu::DeviceModel device{9600, "soak"};
    auto answer = [&](size_t n) { return device.Answer(RequestFrame(n, uint8_t(n + 1))).value_or(Bytes{}); };
    // requests, attempts, accepted, errors, stale, violations
    const std::vector<LedgerCase> cases = {
        {"one clean request", {{'S', 0}, {'A', 0}}, {1, 1, 1, 0, 0, 0}},
        {"two retries", {{'S', 0}, {'S', 0}, {'S', 0}, {'A', 0}, {'S', 1}, {'A', 1}}, {2, 4, 2, 0, 0, 0}},
        {"given up", {{'S', 0}, {'S', 0}, {'E', 0}, {'S', 1}, {'A', 1}}, {2, 3, 1, 1, 0, 0}},
        {"stale answer", {{'S', 0}, {'A', 0}, {'S', 1}, {'A', 0}}, {2, 2, 2, 0, 1, 0}},
        {"no outcome", {{'S', 0}, {'S', 1}, {'A', 1}}, {2, 2, 1, 0, 0, 1}},
        {"two outcomes", {{'S', 0}, {'A', 0}, {'A', 0}}, {1, 1, 1, 0, 0, 1}},
        {"outcome before any request", {{'E', 0}}, {0, 0, 0, 0, 0, 1}},
        {"error for another command", {{'S', 0}, {'E', 1}}, {1, 1, 0, 1, 0, 1}},
        {"written again after its outcome", {{'S', 0}, {'A', 0}, {'S', 0}, {'A', 0}}, {2, 2, 2, 0, 0, 1}},
    };
    for (const LedgerCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRequestLedger ledger;
        for (const auto& [kind, n] : c.steps) {
            if (kind == 'S') {
                const Bytes frame = RequestFrame(n, uint8_t(n + 1));
                ledger.OnSent(frame.data(), frame.size());
            } else if (kind == 'A') {
                const Bytes bytes = answer(n);
                ledger.OnAnswer(bytes.data(), bytes.size());
            } else {
                ledger.OnError(RequestFrame(n, 0)[kFrameOffsetCommand]);
            }
        }
        const LedgerTotals& t = ledger.Totals();
        EXPECT_EQ(t.requests, c.expected.requests);
        EXPECT_EQ(t.attempts, c.expected.attempts);
        EXPECT_EQ(t.accepted, c.expected.accepted);
        EXPECT_EQ(t.errors, c.expected.errors);
        EXPECT_EQ(t.stale, c.expected.stale);
        EXPECT_EQ(t.violations, c.expected.violations);
        EXPECT_EQ(ledger.Notes().size(), t.stale + t.violations);
    }
}

// ---- the report -----------------------------------------------------------------------------

TEST(SoakReport, PassesASoundRunAndNamesEachBrokenCheck)
{
    SoakFigures sound;
    sound.requestsQueued = 100;
    sound.ledger = {100, 112, 99, 1, 0, 0};  // 12 retries; the request given up spent 10 attempts
    sound.device.requestsHeard = 112;
    sound.device.faultsInjected = 13;  // 112 attempts, 99 answers taken
    EXPECT_TRUE(SoakProblems(sound).empty());

    const std::vector<std::pair<const char*, std::function<void(SoakFigures&)>>> breaks = {
        {"a request never written", [](SoakFigures& f) { f.requestsQueued = 101; }},
        {"a request without outcome", [](SoakFigures& f) { f.ledger.errors = 0; }},
        {"a violation", [](SoakFigures& f) { f.ledger.violations = 1; }},
        {"a stale answer", [](SoakFigures& f) { f.ledger.stale = 1; }},
        {"a fault that cost no attempt", [](SoakFigures& f) { f.device.faultsInjected = 14; }},
        {"an attempt the device missed", [](SoakFigures& f) { f.device.requestsHeard = 111; }},
    };
    for (const auto& [name, breakIt] : breaks) {
        SCOPED_TRACE(name);
        SoakFigures figures = sound;
        breakIt(figures);
        EXPECT_EQ(SoakProblems(figures).size(), 1u);
    }
}

TEST(SoakReport, ReadsTheEmulatorsCountersFile)
{
    emu::EmulatorCounters counters;
    counters.requests = 1071;
    counters.answers = 1050;
    counters.faults.dropped = 50;
    counters.faults.corrupt = 21;
    const auto side = ParseDeviceCounters(emu::FormatCounters(counters));
    ASSERT_TRUE(side.has_value());
    EXPECT_EQ(side->requestsHeard, 1071u);
    EXPECT_EQ(side->faultsInjected, 71u);
    EXPECT_EQ(side->dropped, 50u);
    EXPECT_EQ(side->corrupt, 21u);
    EXPECT_FALSE(ParseDeviceCounters("requests 3\nanswers 2\n").has_value());
}

}  // namespace
}  // namespace pk::soak

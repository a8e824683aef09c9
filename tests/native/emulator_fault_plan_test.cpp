#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "faults/fault_plan.h"
#include "core/protocol/frame.h"

namespace pk::emu {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr AnswerFault N = AnswerFault::None;
constexpr AnswerFault D = AnswerFault::Drop;
constexpr AnswerFault G = AnswerFault::Garbage;
constexpr AnswerFault P = AnswerFault::Partial;
constexpr AnswerFault C = AnswerFault::Corrupt;

FaultPlan Plan(unsigned drop, unsigned answer, unsigned corrupt, unsigned partial, unsigned garbage)
{
    FaultPlan plan;
    plan.dropEvery = drop;
    plan.answerEvery = answer;
    plan.corruptEvery = corrupt;
    plan.partialEvery = partial;
    plan.garbageEvery = garbage;
    return plan;
}

TEST(FaultPlan, ChoosesTheFaultForEachAnswer)
{
    struct Row {
        const char* name;
        FaultPlan plan;
        std::vector<AnswerFault> faultsFromFirstAnswer;
    };
    const std::vector<Row> table = {
        {"no faults", Plan(0, 0, 0, 0, 0), {N, N, N, N, N, N}},
        {"drop every answer", Plan(1, 0, 0, 0, 0), {D, D, D, D, D, D}},
        {"drop every third", Plan(3, 0, 0, 0, 0), {N, N, D, N, N, D}},
        {"answer every third", Plan(0, 3, 0, 0, 0), {D, D, N, D, D, N}},
        {"answer every one", Plan(0, 1, 0, 0, 0), {N, N, N, N, N, N}},
        {"corrupt every second", Plan(0, 0, 2, 0, 0), {N, C, N, C, N, C}},
        {"partial every second", Plan(0, 0, 0, 2, 0), {N, P, N, P, N, P}},
        {"garbage every fourth", Plan(0, 0, 0, 0, 4), {N, N, N, G, N, N, N, G}},
        {"drop beats garbage beats partial beats corrupt",
         Plan(4, 0, 1, 2, 3),
         {C, P, G, D, C, G, C, D, G, P, C, D}},
        {"answer-every drops what it skips, faults still hit the rest",
         Plan(0, 2, 4, 0, 0),
         {D, N, D, C, D, N, D, C}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        for (size_t k = 1; k <= row.faultsFromFirstAnswer.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "answer " << k);
            EXPECT_EQ(ChooseFault(row.plan, k), row.faultsFromFirstAnswer[k - 1]);
        }
    }
}

TEST(FaultPlan, NeverAnswersBeforeTheTenthAttemptWithAnswerEveryTen)
{
    const FaultPlan plan = Plan(0, 10, 0, 0, 0);
    for (uint64_t k = 1; k < 10; ++k)
        EXPECT_EQ(ChooseFault(plan, k), D) << k;
    EXPECT_EQ(ChooseFault(plan, 10), N);
}

TEST(FaultPlan, ShapesTheBytesOfAFaultyAnswer)
{
    const Bytes answer = {0x02, 0x01, 0x00, 0x04, 0x75, 0x00, 0x01, 0x03, 0x72};
    ASSERT_TRUE(AnswerChecksumMatches(answer.data(), answer.size()));

    EXPECT_EQ(ApplyFault(N, answer), answer);
    EXPECT_TRUE(ApplyFault(D, answer).empty());

    const Bytes corrupt = ApplyFault(C, answer);
    ASSERT_EQ(corrupt.size(), answer.size());
    EXPECT_TRUE(std::equal(answer.begin(), answer.end() - 1, corrupt.begin()));
    EXPECT_FALSE(AnswerChecksumMatches(corrupt.data(), corrupt.size()));

    const Bytes garbage = ApplyFault(G, answer);
    EXPECT_EQ(garbage, Bytes(kGarbageAnswer.begin(), kGarbageAnswer.end()));
    EXPECT_NE(garbage[0], kFrameStart);
}

TEST(FaultPlan, PartialAnswerIsAShortNonEmptyPrefix)
{
    for (size_t size : {2u, 3u, 7u, 8u, 260u}) {
        SCOPED_TRACE(size);
        Bytes answer(size);
        for (size_t i = 0; i < size; ++i)
            answer[i] = static_cast<uint8_t>(i + 1);
        const Bytes partial = ApplyFault(P, answer);
        EXPECT_EQ(partial.size(), size / 2);
        EXPECT_TRUE(std::equal(partial.begin(), partial.end(), answer.begin()));
    }
}

CommandLine Parse(std::vector<std::string> args)
{
    return ParseCommandLine(args);
}

TEST(CommandLine, ReadsEveryOption)
{
    const CommandLine line =
        Parse({"--link", "/tmp/kestra", "--baud", "115200", "--name", "Касса", "--drop-every", "2",
               "--answer-every=3", "--corrupt-every", "4", "--partial-every", "5", "--garbage-every", "6",
               "--delay-ms", "7", "--pace", "--verbose", "--watchdog-ms", "1500", "--power-off-delay-ms=250",
               "--computer-on", "--relays", "10", "--start-programming", "3", "--counters", "/tmp/kestra.counters"});
    ASSERT_EQ(line.action, CommandLineAction::Run) << line.error;
    const EmulatorOptions& options = line.options;
    EXPECT_EQ(options.linkPath, "/tmp/kestra");
    EXPECT_EQ(options.countersPath, "/tmp/kestra.counters");
    EXPECT_EQ(options.baud, 115200u);
    EXPECT_EQ(options.name, "Касса");
    EXPECT_EQ(options.faults.dropEvery, 2u);
    EXPECT_EQ(options.faults.answerEvery, 3u);
    EXPECT_EQ(options.faults.corruptEvery, 4u);
    EXPECT_EQ(options.faults.partialEvery, 5u);
    EXPECT_EQ(options.faults.garbageEvery, 6u);
    EXPECT_EQ(options.faults.delayMs, 7u);
    EXPECT_TRUE(options.faults.pace);
    EXPECT_TRUE(options.verbose);
    EXPECT_EQ(options.watchdogMs, 1500u);
    EXPECT_EQ(options.powerOffDelayMs, 250u);
    EXPECT_TRUE(options.computerOn);
    EXPECT_EQ(options.relays, 10);
    EXPECT_EQ(options.programmingReason, 3);
}

TEST(CommandLine, DefaultsWithoutOptions)
{
    const CommandLine line = Parse({});
    ASSERT_EQ(line.action, CommandLineAction::Run);
    EXPECT_EQ(line.options.baud, 9600u);
    EXPECT_EQ(line.options.name, "PeltaKestra17 EMU");
    EXPECT_TRUE(line.options.linkPath.empty());
    EXPECT_EQ(ChooseFault(line.options.faults, 1), N);
    EXPECT_FALSE(line.options.faults.pace);
    EXPECT_EQ(line.options.faults.delayMs, 0u);
    EXPECT_EQ(line.options.watchdogMs, 0u);
    EXPECT_EQ(line.options.powerOffDelayMs, 5000u);
    EXPECT_FALSE(line.options.computerOn);
    EXPECT_EQ(line.options.relays, 0x0F);
    EXPECT_EQ(line.options.programmingReason, 0);
}

TEST(CommandLine, HelpWinsOverOtherOptions)
{
    EXPECT_EQ(Parse({"--baud", "9600", "--help"}).action, CommandLineAction::ShowHelp);
}

TEST(CommandLine, RejectsBadOptions)
{
    const std::vector<std::vector<std::string>> table = {
        {"--baud", "1200"},
        {"--baud", "96OO"},
        {"--baud"},
        {"--drop-every", "0"},
        {"--corrupt-every", "-1"},
        {"--garbage-every", "99999999999"},
        {"--delay-ms", "soon"},
        {"--link"},
        {"--link", ""},
        {"--counters", ""},
        {"--counters"},
        {"--pace=1"},
        {"--watchdog-ms", "-1"},
        {"--watchdog-ms"},
        {"--power-off-delay-ms", "5s"},
        {"--computer-on=yes"},
        {"--relays", "16"},
        {"--relays", "0x0F"},
        {"--start-programming", "2"},
        {"--start-programming", "0"},
        {"--speed", "9600"},
        {"extra"},
    };
    for (const auto& args : table) {
        SCOPED_TRACE(testing::PrintToString(args));
        const CommandLine line = Parse(args);
        EXPECT_EQ(line.action, CommandLineAction::Fail);
        EXPECT_FALSE(line.error.empty());
    }
}

}  // namespace
}  // namespace pk::emu

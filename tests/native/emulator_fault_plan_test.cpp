/*
 * Checks how the emulator spoils its answers on purpose, from the options that ask for it to the
 * counters that record it. ParseCommandLine fills a FaultPlan, ChooseFault picks one fault from
 * the plan and the number of the answer, counted from 1, and ApplyFault turns that pick into the
 * bytes to send. FaultTally counts the picks and FormatCounters prints them. Lateness, the echoed
 * sequence number and the bad block are decided by functions of their own, apart from ChooseFault.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "faults/bad_block.h"
#include "faults/fault_plan.h"
#include "faults/fault_tally.h"
#include "core/protocol/frame.h"
#include "pty/counters_file.h"

namespace pk::emu {
namespace {

using Bytes = std::vector<uint8_t>;

// Single letters let a table row be read from left to right as answer 1, 2, 3 and so on.
constexpr AnswerFault N = AnswerFault::None;
constexpr AnswerFault D = AnswerFault::Drop;
constexpr AnswerFault G = AnswerFault::Garbage;
constexpr AnswerFault P = AnswerFault::Partial;
constexpr AnswerFault C = AnswerFault::Corrupt;
constexpr AnswerFault S = AnswerFault::Silence;
constexpr AnswerFault L = AnswerFault::LostFirst;

// The five numbers have the same type, so swapping two of them compiles without a word; their
// order here is not the order in which the faults win. 0 turns a fault off, and fields not named
// here keep their defaults.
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
    // In the row with four faults, answer 12 is a multiple of 4, 3, 2 and 1, and the drop wins.
    // Answer 6 misses the 4 and becomes garbage, answer 2 is partial, and answer 1 is left with
    // corrupt. In the last row odd answers are dropped, 2 passes whole and 4 is corrupted.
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

TEST(FaultPlan, FallsSilentForGoodAfterItsLastAnswer)
{
    struct Row {
        const char* name;
        FaultPlan plan;
        std::vector<AnswerFault> faultsFromFirstAnswer;
    };
    // The plan is taken by value, so the caller's plan is not changed; {} passes one with its
    // defaults.
    auto silentAfter = [](unsigned n, FaultPlan plan) {
        plan.silentAfter = n;
        return plan;
    };
    // In the last row corrupt hits each answer and drop each second one until answer 4. From
    // answer 5 on silence overrides both.
    const std::vector<Row> table = {
        {"silent after one", silentAfter(1, {}), {N, S, S, S, S, S}},
        {"silent after four", silentAfter(4, {}), {N, N, N, N, S, S, S, S}},
        {"other faults until then, silence beats them after",
         silentAfter(4, Plan(2, 0, 1, 0, 0)),
         {C, D, C, D, S, S, S, S}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        for (size_t k = 1; k <= row.faultsFromFirstAnswer.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "answer " << k);
            EXPECT_EQ(ChooseFault(row.plan, k), row.faultsFromFirstAnswer[k - 1]);
        }
    }
    // A distant answer shows that the silence does not end or come round again.
    EXPECT_EQ(ChooseFault(silentAfter(4, {}), 1'000'000), S);
}

TEST(FaultPlan, LosesOnlyTheFirstAnswerToAChosenCommand)
{
    FaultPlan lose76And03;
    lose76And03.loseFirstAnswerTo.set(0x76).set(0x03);
    // 0x00 and 0xFF are the first and last places in the set of 256 command codes, where an index
    // off by one would show.
    FaultPlan loseEdges;
    loseEdges.loseFirstAnswerTo.set(0x00).set(0xFF);
    // Three faults compete here: answers 1 to 5 are dropped unless they are the first to 0x78, and
    // from answer 6 on silence wins even over that.
    FaultPlan loseUnderOthers = Plan(1, 0, 0, 0, 0);
    loseUnderOthers.loseFirstAnswerTo.set(0x78);
    loseUnderOthers.silentAfter = 5;
    FaultPlan loseOverGarbage = Plan(0, 0, 0, 0, 1);
    loseOverGarbage.loseFirstAnswerTo.set(0x78);
    const FaultPlan nothingChosen = Plan(0, 0, 0, 0, 0);  // named: a row holds a reference to it

    struct Row {
        const char* name;
        const FaultPlan& plan;
        uint64_t answerIndex;
        uint8_t command;
        // ChooseFault is told whether this is the first answer to the command, so the caller has
        // to remember which commands were answered before.
        bool firstToCommand;
        AnswerFault expected;
    };
    // The first answer is judged for each command and not for the session: 0x76 is still lost at
    // answer 900 if none came before it. The order of precedence is silence, then lost, then the
    // periodic faults.
    const std::vector<Row> table = {
        {"first 0x76", lose76And03, 1, 0x76, true, L},
        {"first 0x76 late in the session", lose76And03, 900, 0x76, true, L},
        {"a later 0x76", lose76And03, 2, 0x76, false, N},
        {"first 0x03", lose76And03, 3, 0x03, true, L},
        {"a later 0x03", lose76And03, 4, 0x03, false, N},
        {"first of a command not chosen", lose76And03, 1, 0x75, true, N},
        {"command 0 can be chosen", loseEdges, 1, 0x00, true, L},
        {"command 255 can be chosen", loseEdges, 1, 0xFF, true, L},
        {"nothing chosen loses nothing", nothingChosen, 1, 0x76, true, N},
        {"lost beats drop", loseUnderOthers, 3, 0x78, true, L},
        {"a later one is still dropped", loseUnderOthers, 4, 0x78, false, D},
        {"silence beats lost", loseUnderOthers, 6, 0x78, true, S},
        {"lost beats garbage", loseOverGarbage, 1, 0x78, true, L},
        {"garbage after the first", loseOverGarbage, 2, 0x78, false, G},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(ChooseFault(row.plan, row.answerIndex, row.command, row.firstToCommand), row.expected);
    }
}

TEST(FaultPlan, DelaysOnlyTheAnswersLateEveryPicks)
{
    struct Row {
        const char* name;
        unsigned delayMs;
        unsigned lateEvery;
        std::vector<bool> lateFromFirstAnswer;
    };
    // A delay with lateEvery at 0 makes each answer late, while a delay of 0 makes none late
    // whatever lateEvery says.
    const std::vector<Row> table = {
        {"no delay", 0, 0, {false, false, false, false, false, false}},
        {"delay alone: every answer", 400, 0, {true, true, true, true, true, true}},
        {"every third", 400, 3, {false, false, true, false, false, true, false, false, true}},
        {"every one", 10, 1, {true, true, true, true}},
        {"every second", 1, 2, {false, true, false, true}},
        {"late-every without a delay is nothing", 0, 3, {false, false, false, false, false, false}},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        FaultPlan plan;
        plan.delayMs = row.delayMs;
        plan.lateEvery = row.lateEvery;
        for (size_t k = 1; k <= row.lateFromFirstAnswer.size(); ++k)
            EXPECT_EQ(LeavesLate(plan, k), row.lateFromFirstAnswer[k - 1]) << "answer " << k;
    }
}

TEST(FaultPlan, AnswersWithTheRequestsSequenceUnlessToldNotTo)
{
    FaultPlan echoing;
    FaultPlan notEchoing;
    notEchoing.noSequenceEcho = true;
    // Sequence 0 looks the same under both plans, so it is the other values that tell an echo from
    // a fixed 0.
    for (unsigned sequence : {0u, 1u, 0x42u, 0x80u, 0xFFu}) {
        SCOPED_TRACE(sequence);
        EXPECT_EQ(AnswerSequence(echoing, static_cast<uint8_t>(sequence)), sequence);
        EXPECT_EQ(AnswerSequence(notEchoing, static_cast<uint8_t>(sequence)), 0u);
    }
}

TEST(FaultPlan, RefusesOnlyTheBadBlockInEveryMemory)
{
    FaultPlan block2;
    block2.badBlock = 2;
    FaultPlan block0;
    block0.badBlock = 0;
    FaultPlan block258;
    // The two bytes of 0x0102 differ, so a block number read in the wrong order would be caught.
    block258.badBlock = 0x0102;
    const FaultPlan none;

    struct Row {
        const char* name;
        const FaultPlan& plan;
        uint8_t command;
        Bytes data;
        bool refused;
    };
    // The data holds a memory byte and then the block number, low byte first: {0x31, 2, 1} names
    // block 0x0102, or 258, and not block 2. The memory byte plays no part in the decision, but
    // the command must be 0x18 and both bytes of the number must be there.
    const std::vector<Row> table = {
        {"data memory", block2, 0x18, {0x30, 2, 0}, true},
        {"program memory", block2, 0x18, {0x31, 2, 0}, true},
        {"EEPROM", block2, 0x18, {0x32, 2, 0}, true},
        {"the block before", block2, 0x18, {0x31, 1, 0}, false},
        {"the block after", block2, 0x18, {0x31, 3, 0}, false},
        {"same low byte, another block", block2, 0x18, {0x31, 2, 1}, false},
        {"block 0", block0, 0x18, {0x31, 0, 0}, true},
        {"block number little-endian", block258, 0x18, {0x31, 0x02, 0x01}, true},
        {"block number the other way round", block258, 0x18, {0x31, 0x01, 0x02}, false},
        {"memory size is not a block read", block2, 0x17, {0x30, 2, 0}, false},
        {"another command", block2, 0x0B, {0x30, 2, 0}, false},
        {"too short to name a block", block2, 0x18, {0x30, 2}, false},
        {"no bad block", none, 0x18, {0x30, 2, 0}, false},
    };
    for (const auto& row : table) {
        SCOPED_TRACE(row.name);
        RequestFrame request;
        request.sequence = 7;
        request.command = row.command;
        request.data = row.data;
        EXPECT_EQ(AsksForTheBadBlock(row.plan, request), row.refused);
    }
    // The refusal is an ordinary reply with error 0x33 and no data, so it can travel as a complete
    // answer.
    const Reply refusal = BadBlockRefusal();
    EXPECT_EQ(refusal.error, 0x33);
    EXPECT_TRUE(refusal.data.empty());
}

TEST(FaultTally, CountsEachFaultUnderItsOwnName)
{
    FaultTally tally;
    // Each fault occurs a different number of times, so a count that lands under the wrong name is
    // noticed. N adds nothing: 3 + 2 + 4 + 5 + 6 + 7 = 27.
    for (AnswerFault fault : {N, S, S, S, L, L, D, D, D, D, G, G, G, G, G, P, P, P, P, P, P, C, C, C, C, C, C, C})
        tally.Count(fault);
    EXPECT_EQ(tally.silenced, 3u);
    EXPECT_EQ(tally.lost, 2u);
    EXPECT_EQ(tally.dropped, 4u);
    EXPECT_EQ(tally.garbage, 5u);
    EXPECT_EQ(tally.partial, 6u);
    EXPECT_EQ(tally.corrupt, 7u);
    EXPECT_EQ(tally.Total(), 27u);
    // Late answers and refused blocks arrive whole: they spoil no answer.
    tally.late = 11;
    tally.badBlockReads = 13;
    EXPECT_EQ(tally.Total(), 27u);
}

TEST(CountersFile, KeepsTheOlderLinesFirstAndAddsTheNewOnesAfter)
{
    EmulatorCounters counters;
    counters.requests = 101;
    counters.answers = 102;
    // The values differ so that two swapped lines cannot pass. The faults line is 1 + 2 + 3 + 4 +
    // 5 + 6 = 21; the 7 late answers and 8 refused blocks stay out of it.
    counters.faults.dropped = 1;
    counters.faults.garbage = 2;
    counters.faults.partial = 3;
    counters.faults.corrupt = 4;
    counters.faults.lost = 5;
    counters.faults.silenced = 6;
    counters.faults.late = 7;
    counters.faults.badBlockReads = 8;
    counters.watchdogFeeds = 103;
    counters.watchdogResets = 104;
    // The comparison fixes the order of the lines as well as their values, so a new counter
    // belongs at the end.
    EXPECT_EQ(FormatCounters(counters),
              "requests 101\nanswers 102\nfaults 21\ndropped 1\ngarbage 2\npartial 3\ncorrupt 4\n"
              "watchdog_feeds 103\nwatchdog_resets 104\n"
              "late 7\nlost 5\nsilenced 6\nbad_block_reads 8\n");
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
    // If this answer's checksum were already wrong, the check on the corrupted copy below would
    // prove nothing.
    ASSERT_TRUE(AnswerChecksumMatches(answer.data(), answer.size()));

    EXPECT_EQ(ApplyFault(N, answer), answer);
    // These three faults send nothing alike; they stay apart because FaultTally counts each under
    // its own name.
    EXPECT_TRUE(ApplyFault(D, answer).empty());
    EXPECT_TRUE(ApplyFault(S, answer).empty());
    EXPECT_TRUE(ApplyFault(L, answer).empty());

    const Bytes corrupt = ApplyFault(C, answer);
    ASSERT_EQ(corrupt.size(), answer.size());
    // The bytes before the checksum are untouched, so the damage is in the checksum byte alone and
    // the size still agrees with LEN.
    EXPECT_TRUE(std::equal(answer.begin(), answer.end() - 1, corrupt.begin()));
    EXPECT_FALSE(AnswerChecksumMatches(corrupt.data(), corrupt.size()));

    const Bytes garbage = ApplyFault(G, answer);
    EXPECT_EQ(garbage, Bytes(kGarbageAnswer.begin(), kGarbageAnswer.end()));
    // Without a start byte in front, the garbage cannot be read as a frame that begins at its
    // first byte.
    EXPECT_NE(garbage[0], kFrameStart);
}

TEST(FaultPlan, PartialAnswerIsAShortNonEmptyPrefix)
{
    // Half is rounded down, so 3 bytes leave 1 and 7 leave 3. Two is the smallest size whose half
    // is not empty, and 260 is the longest answer LEN allows, 255 + 5.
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

// Taking a vector by value lets the tests write the arguments as a brace list. The program's own
// name is not among them.
CommandLine Parse(std::vector<std::string> args)
{
    return ParseCommandLine(args);
}

TEST(CommandLine, ReadsEveryOption)
{
    // Options appear both as "--name value" and as "--name=value", and nearly every number is
    // different so that a value stored in the wrong field is found. --late-every is accepted
    // because --delay-ms is given too. --lose-first-answer comes three times, in hex, in decimal
    // and with a capital X.
    const CommandLine line =
        Parse({"--link", "/tmp/kestra", "--baud", "115200", "--name", "Касса", "--drop-every", "2",
               "--answer-every=3", "--corrupt-every", "4", "--partial-every", "5", "--garbage-every", "6",
               "--delay-ms", "7", "--pace", "--verbose", "--watchdog-ms", "1500", "--power-off-delay-ms=250",
               "--computer-on", "--relays", "10", "--start-programming", "3", "--counters", "/tmp/kestra.counters",
               "--late-every", "3", "--silent-after=40", "--lose-first-answer", "0x76", "--lose-first-answer=120",
               "--lose-first-answer", "0X03", "--no-sequence-echo", "--echo", "--bad-block", "65535"});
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
    EXPECT_EQ(options.faults.lateEvery, 3u);
    EXPECT_EQ(options.faults.silentAfter, 40u);
    // Repeating the option adds commands to the set; a parser that replaced the set would leave
    // only 0x03.
    EXPECT_EQ(options.faults.loseFirstAnswerTo, std::bitset<256>().set(0x76).set(120).set(0x03));
    EXPECT_TRUE(options.faults.noSequenceEcho);
    EXPECT_TRUE(options.faults.echo);
    EXPECT_EQ(options.faults.badBlock, std::optional<uint16_t>(65535));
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
    // 0 means that programming was not asked for, which is why --start-programming refuses 0 as a
    // value.
    EXPECT_EQ(line.options.programmingReason, 0);
    EXPECT_EQ(line.options.faults.lateEvery, 0u);
    EXPECT_EQ(line.options.faults.silentAfter, 0u);
    EXPECT_TRUE(line.options.faults.loseFirstAnswerTo.none());
    EXPECT_FALSE(line.options.faults.noSequenceEcho);
    EXPECT_FALSE(line.options.faults.echo);
    // The field is optional because block 0 is a valid bad block, so no number is left to mean
    // "none".
    EXPECT_FALSE(line.options.faults.badBlock.has_value());
}

TEST(CommandLine, ReadsCommandCodesInDecimalOrHex)
{
    // 0xFF is the last code that fits the set of 256; 118 is the same command as 0x76.
    const std::vector<std::pair<std::string, unsigned>> table = {
        {"0x76", 0x76}, {"0X0a", 0x0A}, {"0xff", 0xFF}, {"0x00", 0}, {"118", 118}, {"0", 0}, {"255", 255},
    };
    for (const auto& [text, code] : table) {
        SCOPED_TRACE(text);
        const CommandLine line = Parse({"--lose-first-answer", text});
        ASSERT_EQ(line.action, CommandLineAction::Run) << line.error;
        EXPECT_EQ(line.options.faults.loseFirstAnswerTo, std::bitset<256>().set(code));
    }
}

// --late-every only picks answers; how late they are comes from --delay-ms, given before or after.
TEST(CommandLine, LateEveryNeedsADelay)
{
    // The second list names --late-every before the delay, so the parser can judge the pair only
    // after reading all the arguments.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--delay-ms", "400", "--late-every", "3"},
                                                                  {"--late-every=3", "--delay-ms=400"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const CommandLine line = Parse(args);
        ASSERT_EQ(line.action, CommandLineAction::Run) << line.error;
        EXPECT_EQ(line.options.faults.lateEvery, 3u);
        EXPECT_EQ(line.options.faults.delayMs, 400u);
    }
    // A delay of 0 counts as no delay, and the message has to name the option that is needed.
    for (const auto& args : std::vector<std::vector<std::string>>{{"--late-every", "3"},
                                                                  {"--late-every", "3", "--delay-ms", "0"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        const CommandLine line = Parse(args);
        EXPECT_EQ(line.action, CommandLineAction::Fail);
        EXPECT_NE(line.error.find("--delay-ms"), std::string::npos) << line.error;
    }
}

// Every fault option is explained in the help and taken by the parser as the help spells it.
TEST(CommandLine, HelpExplainsEveryFaultOption)
{
    const std::string help = UsageText("PeltaKestra17Emu");
    // The first string is the option looked up in the help, and the rest make the command line
    // valid. --late-every brings a delay because it is refused without one.
    const std::vector<std::vector<std::string>> table = {
        {"--drop-every", "2"},      {"--answer-every", "2"},     {"--corrupt-every", "2"},
        {"--partial-every", "2"},   {"--garbage-every", "2"},    {"--delay-ms", "5"},
        {"--late-every", "2", "--delay-ms", "5"},                {"--silent-after", "2"},
        {"--lose-first-answer", "0x76"},                         {"--no-sequence-echo"},
        {"--bad-block", "2"},       {"--echo"},                  {"--pace"},
    };
    for (const auto& args : table) {
        SCOPED_TRACE(args[0]);
        // The option must open a line, indented by two spaces, and be followed by a space. That
        // way "--echo" is not found inside "--no-sequence-echo", nor in a sentence about another
        // option.
        EXPECT_NE(help.find("\n  " + args[0] + " "), std::string::npos);
        EXPECT_EQ(Parse(args).action, CommandLineAction::Run) << Parse(args).error;
    }
}

TEST(CommandLine, HelpWinsOverOtherOptions)
{
    // --help stands last, so it has to win even after other options have been read.
    EXPECT_EQ(Parse({"--baud", "9600", "--help"}).action, CommandLineAction::ShowHelp);
}

TEST(CommandLine, RejectsBadOptions)
{
    // Several rows differ from a valid line in one point only. "96OO" ends in letters,
    // --late-every 0 comes with a delay so that the zero alone is at fault, and --late-every
    // followed by --delay-ms must not take that option as its value. 16 needs a fifth bit, one
    // more than the relays have. Hex is accepted for --lose-first-answer but not for --relays or
    // --bad-block, and switches such as --pace and --echo take no value.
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
        {"--late-every", "0", "--delay-ms", "5"},
        {"--late-every", "--delay-ms", "5"},
        {"--silent-after", "0"},
        {"--silent-after"},
        {"--lose-first-answer", "256"},
        {"--lose-first-answer", "0x100"},
        {"--lose-first-answer", "0x"},
        {"--lose-first-answer", "0xZZ"},
        {"--lose-first-answer", "-1"},
        {"--lose-first-answer", "x76"},
        {"--lose-first-answer"},
        {"--bad-block", "65536"},
        {"--bad-block", "-1"},
        {"--bad-block", "0x02"},
        {"--bad-block"},
        {"--echo=1"},
        {"--no-sequence-echo=yes"},
    };
    for (const auto& args : table) {
        SCOPED_TRACE(testing::PrintToString(args));
        const CommandLine line = Parse(args);
        EXPECT_EQ(line.action, CommandLineAction::Fail);
        // A refusal needs a message as well, or the user would not learn which argument was wrong.
        EXPECT_FALSE(line.error.empty());
    }
}

}  // namespace
}  // namespace pk::emu

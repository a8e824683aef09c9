#include <gtest/gtest.h>

#include <vector>

#include "core/protocol/answer_match.h"
#include "core/protocol/answer_patience.h"
#include "core/protocol/frame.h"

namespace pk {
namespace {

using Bytes = std::vector<uint8_t>;

// A frame of the given sequence byte and message (command, error byte, data).
Bytes Frame(uint8_t sequence, const Bytes& message)
{
    Bytes frame{kFrameStart, sequence, 0x00, uint8_t(message.size())};
    frame.insert(frame.end(), message.begin(), message.end());
    frame.push_back(0);
    frame.back() = FrameChecksum(frame.data(), frame.size());
    return frame;
}

Bytes Request(uint8_t sequence, const Bytes& message)
{
    return Frame(sequence, message);
}

AnswerMatch Classify(CAnswerMatcher& matcher, const Bytes& request, const Bytes& frame, bool rulesHold = true)
{
    return matcher.Classify(request.data(), request.size(), frame.data(), frame.size(), rulesHold);
}

TEST(AnswerMatch, FirstAnswerTeachesWhetherTheDeviceEchoesTheSequenceByte)
{
    const struct {
        const char* what;
        uint8_t answerSequence;
        SequenceEcho learned;
        AnswerMatch laterOwnNumber;     // a later answer that carries its request's number
        AnswerMatch laterOtherNumber;   // a later answer with the same command, another number
    } cases[] = {
        {"echoing device", 7, SequenceEcho::Echoed, AnswerMatch::Answer, AnswerMatch::Stale},
        {"device that writes 0", 0, SequenceEcho::NotEchoed, AnswerMatch::Answer, AnswerMatch::Answer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CAnswerMatcher matcher;
        EXPECT_EQ(matcher.Echo(), SequenceEcho::Unknown);
        EXPECT_EQ(Classify(matcher, Request(7, {0x75}), Frame(c.answerSequence, {0x75, 0x00, 0x01, 0x03})),
                  AnswerMatch::Answer);
        EXPECT_EQ(matcher.Echo(), c.learned);
        EXPECT_EQ(Classify(matcher, Request(8, {0x75}), Frame(8, {0x75, 0x00, 0x01, 0x03})), c.laterOwnNumber);
        EXPECT_EQ(Classify(matcher, Request(9, {0x75}), Frame(8, {0x75, 0x00, 0x01, 0x03})), c.laterOtherNumber);

        matcher.Reset();
        EXPECT_EQ(matcher.Echo(), SequenceEcho::Unknown) << "a new connection learns again";
    }
}

// Whatever the device is known to do with the sequence byte, a frame of another command,
// the request itself, and a frame the request's own rules refuse are never its answer, and
// none of them teaches the matcher anything.
TEST(AnswerMatch, OtherCommandsEchoesAndRefusedFramesAreNeverTheAnswer)
{
    const Bytes request = Request(3, {0x0B, 0x00, 0x01, 0x00, 0x02});
    const struct {
        const char* what;
        Bytes frame;
        bool rulesHold;
        AnswerMatch expected;
    } cases[] = {
        {"another command, same number", Frame(3, {0x0D, 0x00}), true, AnswerMatch::Stale},
        {"the request come back", request, true, AnswerMatch::Echo},
        {"refused by the request's rules", Frame(3, {0x0B, 0x00, 0x2A}), false, AnswerMatch::Stale},
    };
    const SequenceEcho states[] = {SequenceEcho::Unknown, SequenceEcho::Echoed, SequenceEcho::NotEchoed};
    for (SequenceEcho state : states) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            CAnswerMatcher matcher;
            if (state != SequenceEcho::Unknown)  // taught by a first answer
                Classify(matcher, Request(1, {0x01}), Frame(state == SequenceEcho::Echoed ? 1 : 0, {0x01, 0x00}));
            ASSERT_EQ(matcher.Echo(), state);
            EXPECT_EQ(Classify(matcher, request, c.frame, c.rulesHold), c.expected);
            EXPECT_EQ(matcher.Echo(), state);
        }
    }
}

TEST(AnswerMatch, AnswerWithoutCommandCodeIsTakenOnItsSequenceByte)
{
    CAnswerMatcher matcher;
    Classify(matcher, Request(1, {0x01}), Frame(1, {0x01, 0x00}));
    ASSERT_EQ(matcher.Echo(), SequenceEcho::Echoed);
    EXPECT_EQ(Classify(matcher, Request(2, {0x15}), Frame(2, {})), AnswerMatch::Answer);
    EXPECT_EQ(Classify(matcher, Request(3, {0x15}), Frame(2, {})), AnswerMatch::Stale);
}

}  // namespace
}  // namespace pk

namespace pk {
namespace {

using std::chrono::milliseconds;

// Only an answer to an unneeded retry of the request answered just before makes attempts wait
// longer; an answer in the configured time makes them quick again.
TEST(AnswerPatience, WaitsLongerOnlyOnEvidenceOfUnneededRetries)
{
    const milliseconds configured{300};
    CAnswerPatience patience;
    EXPECT_EQ(patience.AttemptWait(configured), configured);

    patience.OnAnswered(5, milliseconds(400), configured);
    EXPECT_EQ(patience.AttemptWait(configured), configured) << "a late answer alone may be a lost first attempt";
    patience.OnStaleAnswer(4, configured, 10);
    EXPECT_EQ(patience.AttemptWait(configured), configured) << "not the request answered last";
    patience.OnStaleAnswer(5, configured, 10);
    EXPECT_EQ(patience.AttemptWait(configured), milliseconds(600));

    patience.OnAnswered(6, milliseconds(500), configured);
    EXPECT_EQ(patience.AttemptWait(configured), milliseconds(600)) << "still slower than configured";
    patience.OnAnswered(7, milliseconds(20), configured);
    EXPECT_EQ(patience.AttemptWait(configured), configured);

    patience.OnAnswered(8, milliseconds(100000), configured);
    patience.OnStaleAnswer(8, configured, 10);
    EXPECT_EQ(patience.AttemptWait(configured), milliseconds(3000)) << "never more than all attempts together";
    patience.Reset();
    EXPECT_EQ(patience.AttemptWait(configured), configured);
}

}  // namespace
}  // namespace pk

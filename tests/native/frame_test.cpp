/*
 * Checks the bytes of request and answer frames and the functions that build, stamp, verify and
 * read them. A request is built once with sequence 0 and then stamped in place for an attempt, so
 * the build has to come first. The checksum is the XOR of the bytes between the start byte and the
 * checksum itself, so expected values can be worked out by hand. Answers are given as literal
 * bytes or fed through CannedLine.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/protocol/frame.h"

namespace pk {
namespace {

using Bytes = std::vector<uint8_t>;

// A gtest ASSERT needs a function returning void, so a failed build is only reported here and the
// caller goes on with whatever the frame holds.
Bytes Build(const Bytes& message)
{
    Bytes frame;
    EXPECT_TRUE(BuildRequestFrame(message.data(), message.size(), frame));
    return frame;
}

TEST(Frame, DeviceTypeRequestMatchesTheWorkedExample)
{
    Bytes frame = Build({0x01});
    EXPECT_EQ(frame, (Bytes{0x02, 0x00, 0x00, 0x01, 0x01, 0x00}));

    // Stamping changes two bytes: the sequence becomes 1 and the checksum 01^00^01^01 = 01, where
    // sequence 0 gave 00.
    PrepareFrameForAttempt(frame.data(), frame.size(), 1);
    EXPECT_EQ(frame, (Bytes{0x02, 0x01, 0x00, 0x01, 0x01, 0x01}));
}

TEST(Frame, WorkedExampleAnswersAreAccepted)
{
    const Bytes withError{0x02, 0x01, 0x00, 0x02, 0x01, 0x37, 0x35};
    const Bytes withoutError{0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x02};
    EXPECT_TRUE(AnswerChecksumMatches(withError.data(), withError.size()));
    EXPECT_TRUE(AnswerChecksumMatches(withoutError.data(), withoutError.size()));
}

TEST(Frame, OneByteMessageChecksumIsLenXorCommandXorSequence)
{
    for (int command : {0x00, 0x01, 0x15, 0x75, 0xFF}) {
        for (int sequence : {0, 1, 0x80, 0xFF}) {
            Bytes frame = Build({static_cast<uint8_t>(command)});
            PrepareFrameForAttempt(frame.data(), frame.size(), static_cast<uint8_t>(sequence));
            ASSERT_EQ(frame.size(), 6u);
            EXPECT_EQ(frame[5], 0x01 ^ command ^ sequence) << command << " " << sequence;
        }
    }
}

TEST(Frame, RestampingGivesTheChecksumOfAFreshBuild)
{
    const Bytes message{0x0B, 0x03, 0x02, 0x01, 0x02};
    Bytes frame = Build(message);
    for (int sequence = 0; sequence < 256; ++sequence) {
        // The same frame is stamped again and again, so nothing of the previous sequence may
        // remain in the checksum. For this message it is 0C at sequence 0 and 1C at sequence 0x10.
        PrepareFrameForAttempt(frame.data(), frame.size(), static_cast<uint8_t>(sequence));
        Bytes fresh = Build(message);
        fresh[1] = static_cast<uint8_t>(sequence);
        // This works only because FrameChecksum leaves the last byte out: fresh still ends with
        // the checksum for sequence 0.
        fresh.back() = FrameChecksum(fresh.data(), fresh.size());
        ASSERT_EQ(frame, fresh);
        ASSERT_EQ(frame.back(), Build(message).back() ^ sequence);
    }
}

TEST(Frame, MessageLengthLimits)
{
    Bytes frame{0xAA};
    const Bytes longest(255, 0x11);
    EXPECT_TRUE(BuildRequestFrame(longest.data(), longest.size(), frame));
    // Four header bytes, 255 message bytes and the checksum.
    EXPECT_EQ(frame.size(), 260u);
    EXPECT_EQ(frame[3], 255);

    const Bytes tooLong(256, 0x11);
    EXPECT_FALSE(BuildRequestFrame(tooLong.data(), tooLong.size(), frame));
    // The frame still held the 260 bytes built above, so a refused message must clear it.
    EXPECT_TRUE(frame.empty());
    EXPECT_FALSE(BuildRequestFrame(longest.data(), 0, frame));
    EXPECT_FALSE(BuildRequestFrame(nullptr, 3, frame));

    // Five bytes would be a request without a command, although an answer of that length is
    // accepted below.
    EXPECT_FALSE(IsSendableWholeFrame(5));
    EXPECT_TRUE(IsSendableWholeFrame(6));
    EXPECT_TRUE(IsSendableWholeFrame(260));  // 5 + 255: the longest frame LEN can describe
    EXPECT_FALSE(IsSendableWholeFrame(261));
    EXPECT_FALSE(IsSendableWholeFrame(1 << 20));
}

TEST(Frame, EveryOneBitChecksumErrorIsRejected)
{
    const Bytes good{0x02, 0x07, 0x00, 0x04, 0x75, 0x00, 0x01, 0x03, 0x00};
    Bytes answer = good;
    answer.back() = FrameChecksum(answer.data(), answer.size());
    ASSERT_TRUE(AnswerChecksumMatches(answer.data(), answer.size()));
    // Byte 0 is left out because the start byte does not enter the XOR.
    for (size_t byte = 1; byte < answer.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes damaged = answer;
            damaged[byte] ^= static_cast<uint8_t>(1 << bit);
            EXPECT_FALSE(AnswerChecksumMatches(damaged.data(), damaged.size())) << byte << ":" << bit;
        }
    }
}

// Feeds canned bytes to the answer reader as a port would deliver them.
struct CannedLine {
    Bytes bytes_;
    size_t position_ = 0;
    bool operator()(uint8_t* buffer, size_t count)
    {
        size_t n = 0;
        // A short line still hands over the bytes it has, and position_ carries on from the header
        // read to the body read.
        while (n < count && position_ < bytes_.size())
            buffer[n++] = bytes_[position_++];
        return n == count;
    }
};

TEST(Frame, ReadAnswerFrameOutcomes)
{
    struct Case {
        const char* name;
        Bytes line;
        AnswerReadResult expected;
        // The size the reader made room for, not the bytes that arrived: 4 for a cut header, 4 +
        // LEN 2 + 1 = 7 for a cut body.
        size_t answerLength;
    };
    const Case cases[] = {
        {"LEN 0 answer is five bytes", {0x02, 0x01, 0x00, 0x00, 0x01}, AnswerReadResult::Accepted, 5},
        {"other sequence and command still accepted", {0x02, 0x09, 0x00, 0x02, 0x44, 0x00, 0x4F},
         AnswerReadResult::Accepted, 7},
        {"short header", {0x02, 0x01, 0x00}, AnswerReadResult::HeaderIncomplete, 4},
        {"short body", {0x02, 0x01, 0x00, 0x02, 0x01}, AnswerReadResult::BodyIncomplete, 7},
        {"bad checksum", {0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x03}, AnswerReadResult::ChecksumMismatch, 7},
    };
    for (const Case& c : cases) {
        CannedLine line{c.line};
        Bytes answer;
        EXPECT_EQ(ReadAnswerFrame(line, answer), c.expected) << c.name;
        EXPECT_EQ(answer.size(), c.answerLength) << c.name;
    }
}

}  // namespace
}  // namespace pk

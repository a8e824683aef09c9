// The answer-fault emulators of the set, reached by port number as the driver's tests reach
// them: each must misbehave exactly as its kind says, or those tests prove nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "emulator_set.h"
#include "core/transport/serial_port.h"

namespace pk {
namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;
using test::EmulatorKind;

constexpr uint32_t kGenerousMs = 5000;
// Silence can only be observed by waiting; long enough for any answer sent at once.
constexpr uint32_t kSilenceMs = 300;

// Checksummed here rather than by the code under test.
Bytes Frame(uint8_t sequence, const Bytes& message)
{
    Bytes frame = {0x02, sequence, 0x00, static_cast<uint8_t>(message.size())};
    frame.insert(frame.end(), message.begin(), message.end());
    uint8_t sum = 0;
    for (size_t i = 1; i < frame.size(); ++i)
        sum ^= frame[i];
    frame.push_back(sum);
    return frame;
}

class Line {
public:
    explicit Line(unsigned portNumber)
    {
        uint32_t osError = 0;
        port_ = serial_port::Open(portNumber, &osError);
        if (port_ != nullptr)
            serial_port::SetLineSettings(port_, LineSettings{});
    }
    ~Line() { serial_port::Close(port_); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;

    bool IsOpen() const { return port_ != nullptr; }

    bool Write(const Bytes& bytes)
    {
        uint32_t written = 0;
        return serial_port::Write(port_, bytes.data(), static_cast<uint32_t>(bytes.size()), &written) &&
               written == bytes.size();
    }

    // Up to `count` bytes, or fewer when `withinMs` passes first.
    Bytes Read(size_t count, uint32_t withinMs = kGenerousMs)
    {
        serial_port::SetTimeouts(port_, PortTimeouts{0, 0, withinMs, 0, kGenerousMs});
        Bytes bytes(count);
        uint32_t read = 0;
        if (!serial_port::Read(port_, bytes.data(), static_cast<uint32_t>(count), &read))
            read = 0;
        bytes.resize(read);
        return bytes;
    }

    // The answer with its envelope, or what arrived of it.
    Bytes ReadAnswer()
    {
        Bytes answer = Read(4);
        if (answer.size() < 4)
            return answer;
        const Bytes rest = Read(answer[3] + 1u);
        answer.insert(answer.end(), rest.begin(), rest.end());
        return answer;
    }

    bool StaysQuiet() { return Read(1, kSilenceMs).empty(); }

private:
    serial_port::Port* port_ = nullptr;
};

class AnswerFaultKinds : public ::testing::Test {
protected:
    test::EmulatorSet emulators_;
};

TEST_F(AnswerFaultKinds, LateHoldsBackEveryThirdAnswer)
{
    Line line(emulators_.Port(EmulatorKind::Late));
    ASSERT_TRUE(line.IsOpen());
    for (uint8_t k = 1; k <= 3; ++k) {
        SCOPED_TRACE(testing::Message() << "answer " << int(k));
        const auto written = Clock::now();
        ASSERT_TRUE(line.Write(Frame(k, {0x75})));
        EXPECT_EQ(line.ReadAnswer(), Frame(k, {0x75, 0x00, 0x01, 0x03}));
        if (k == 3) {
            EXPECT_GE(Clock::now() - written, std::chrono::milliseconds(400));
        }
    }
}

TEST_F(AnswerFaultKinds, NoEchoAnswersWithSequenceZero)
{
    Line line(emulators_.Port(EmulatorKind::NoEcho));
    ASSERT_TRUE(line.IsOpen());
    ASSERT_TRUE(line.Write(Frame(0x5A, {0x75})));
    EXPECT_EQ(line.ReadAnswer(), Frame(0x00, {0x75, 0x00, 0x01, 0x03}));
}

TEST_F(AnswerFaultKinds, EchoLineHandsBackTheRequestAndNothingElse)
{
    Line line(emulators_.Port(EmulatorKind::EchoLine));
    ASSERT_TRUE(line.IsOpen());
    const Bytes request = Frame(0x5A, {0x01});
    ASSERT_TRUE(line.Write(request));
    EXPECT_EQ(line.Read(request.size()), request);
    EXPECT_TRUE(line.StaysQuiet());
}

// The first request of each chosen command goes unanswered; the second is answered.
TEST_F(AnswerFaultKinds, LostFirstAnswersLosesOneAnswerToEachChosenCommand)
{
    Line line(emulators_.Port(EmulatorKind::LostFirstAnswers));
    ASSERT_TRUE(line.IsOpen());
    const std::vector<std::pair<Bytes, Bytes>> table = {
        {{0x76, 0x01}, {0x76, 0x00}},                              // press RESET
        {{0x78, 0x10, 100, 0}, {0x78, 0x00, 0x0E}},               // relay 1 off for 100 ms
        {{0x03, 0x02, 0x64, 0x00, 0x00, 0x00}, {0x03, 0x00}},     // stay at 9600
    };
    uint8_t sequence = 0;
    for (const auto& [message, answer] : table) {
        SCOPED_TRACE(testing::Message() << "command " << int(message[0]));
        ASSERT_TRUE(line.Write(Frame(++sequence, message)));
        EXPECT_TRUE(line.StaysQuiet());
        ASSERT_TRUE(line.Write(Frame(++sequence, message)));
        EXPECT_EQ(line.ReadAnswer(), Frame(sequence, answer));
    }
    ASSERT_TRUE(line.Write(Frame(++sequence, {0x13})));  // other commands are answered the first time
    EXPECT_EQ(line.ReadAnswer(), Frame(sequence, {0x13, 0x00, 0x00, 0x00}));
}

TEST_F(AnswerFaultKinds, BadBlockRefusesBlockTwoOnly)
{
    Line line(emulators_.Port(EmulatorKind::BadBlock));
    ASSERT_TRUE(line.IsOpen());
    ASSERT_TRUE(line.Write(Frame(1, {0x18, 0x32, 2, 0})));
    EXPECT_EQ(line.ReadAnswer(), Frame(1, {0x18, 0x33}));
    for (uint8_t block : {1, 3}) {
        ASSERT_TRUE(line.Write(Frame(block, {0x18, 0x32, block, 0})));
        const Bytes answer = line.ReadAnswer();
        ASSERT_EQ(answer.size(), 73u) << "block " << int(block);
        EXPECT_EQ(answer[5], 0x00) << "block " << int(block);
    }
}

}  // namespace
}  // namespace pk

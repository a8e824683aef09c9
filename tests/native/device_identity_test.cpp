/*
 * Checks how DecodeDeviceIdentity splits an answer frame into identity bytes and a name, above all
 * when the frame is shorter than its full form or than its length byte claims. IdentityMessage
 * builds the message and Answer frames it, so a test can then cut or falsify one thing at a time.
 * Missing identity bytes must read as zero and a missing name as empty.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/device/device_identity.h"
#include "core/protocol/frame.h"

namespace pk {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Answer(const Bytes& message)
{
    // The length byte counts the message alone, without the four header bytes and the checksum.
    Bytes frame{0x02, 0x01, 0x00, static_cast<uint8_t>(message.size())};
    frame.insert(frame.end(), message.begin(), message.end());
    frame.push_back(0);
    frame.back() = FrameChecksum(frame.data(), frame.size());
    return frame;
}

Bytes IdentityMessage(const std::string& name)
{
    Bytes message{0x01, 0x00};
    // The values 1 to 17 are all different and none is zero, so a shifted byte or one left
    // unfilled shows up.
    for (uint8_t i = 1; i <= kIdentityBytes; ++i)
        message.push_back(i);
    message.insert(message.end(), name.begin(), name.end());
    return message;
}

TEST(DeviceIdentity, FiveCharacterNameGivesLen24)
{
    const Bytes answer = Answer(IdentityMessage("\xCF\xCA-17"));  // "ПК-17" in Windows-1251
    // Command and error byte, 17 identity bytes and 5 name characters: 2 + 17 + 5 = 24.
    ASSERT_EQ(answer[3], 24);
    const DeviceIdentity identity = DecodeDeviceIdentity(answer.data(), answer.size());
    EXPECT_EQ(identity.name, "\xCF\xCA-17");
    for (size_t i = 0; i < kIdentityBytes; ++i)
        EXPECT_EQ(identity.raw[i], i + 1);
    // The last serial number byte is also the last identity byte, hence 17.
    EXPECT_EQ(identity.SerialNumber()[7], 17);
}

TEST(DeviceIdentity, ShortAnswersAreNeverReadPastTheirEnd)
{
    struct Case {
        const char* name;
        Bytes message;
        size_t rawPresent;
    };
    const Case cases[] = {
        {"error answer without data", {0x01, 0x37}, 0},
        {"LEN 0", {}, 0},
        {"five identity bytes", {0x01, 0x00, 1, 2, 3, 4, 5}, 5},
        {"identity without name", IdentityMessage(""), kIdentityBytes},
    };
    for (const Case& c : cases) {
        const Bytes answer = Answer(c.message);
        // An exact-size copy lets the sanitizers see any read beyond the frame.
        const std::unique_ptr<uint8_t[]> exact(new uint8_t[answer.size()]);
        std::copy(answer.begin(), answer.end(), exact.get());
        const DeviceIdentity identity = DecodeDeviceIdentity(exact.get(), answer.size());
        for (size_t i = 0; i < kIdentityBytes; ++i)
            EXPECT_EQ(identity.raw[i], i < c.rawPresent ? i + 1 : 0) << c.name << " byte " << i;
        EXPECT_TRUE(identity.name.empty()) << c.name;
    }
}

TEST(DeviceIdentity, LenLargerThanTheFrameIsBoundedByTheFrame)
{
    Bytes answer = Answer(IdentityMessage("ABC"));
    // The message really has 2 + 17 + 3 = 22 bytes. The name must still end before the checksum
    // byte.
    answer[3] = 200;  // claims more than there is
    const DeviceIdentity identity = DecodeDeviceIdentity(answer.data(), answer.size());
    EXPECT_EQ(identity.name, "ABC");
}

}  // namespace
}  // namespace pk

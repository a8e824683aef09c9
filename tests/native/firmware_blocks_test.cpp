#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/device/firmware_blocks.h"
#include "core/protocol/frame.h"

namespace pk {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Image(size_t size)
{
    Bytes image(size);
    for (size_t i = 0; i < size; ++i)
        image[i] = static_cast<uint8_t>(i * 7 + 1);
    return image;
}

// Reads the image as a file does: full chunks, a short last one, then 0.
ReadChunk FileReader(const Bytes& image)
{
    return [&image, pos = size_t(0)](uint8_t* buffer, size_t count) mutable {
        const size_t n = std::min(count, image.size() - pos);
        std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(pos), n, buffer);
        pos += n;
        return n;
    };
}

Bytes BlockMessage(uint16_t number, const Bytes& image, size_t offset)
{
    Bytes message{0x11, 0x00, static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)};
    const size_t n = std::min<size_t>(64, image.size() - offset);
    message.insert(message.end(), image.begin() + offset, image.begin() + offset + n);
    message.resize(68, 0);
    return message;
}

TEST(FirmwareBlocks, ImagesBecomeNumberedPaddedBlocks)
{
    struct Case {
        size_t imageSize;
        bool changeMode;
    };
    const Case cases[] = {{0, true}, {0, false}, {1, false}, {64, false}, {65, true}, {130, true}, {640, false}};
    for (const Case& c : cases) {
        const Bytes image = Image(c.imageSize);
        std::vector<Bytes> expected;
        if (c.changeMode)
            expected.push_back({0x10});
        uint16_t number = 1;
        for (size_t offset = 0; offset < image.size(); offset += 64)
            expected.push_back(BlockMessage(number++, image, offset));
        if (c.changeMode)
            expected.push_back({0x12});

        EXPECT_EQ(FirmwareUploadMessages(FileReader(image), c.changeMode), expected)
            << c.imageSize << " bytes, changeMode " << c.changeMode;
    }
}

TEST(FirmwareBlocks, ShortLastBlockOfTheWorkedExample)
{
    const Bytes image = Image(130);
    const auto messages = FirmwareUploadMessages(FileReader(image), true);
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0], Bytes{0x10});
    const Bytes& last = messages[3];
    ASSERT_EQ(last.size(), 68u);
    EXPECT_EQ(Bytes(last.begin(), last.begin() + 6), (Bytes{0x11, 0x00, 0x03, 0x00, image[128], image[129]}));
    EXPECT_TRUE(std::all_of(last.begin() + 6, last.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(messages[4], Bytes{0x12});
}

TEST(FirmwareBlocks, PaddingIsZeroWhateverTheReaderLeftInTheBuffer)
{
    int calls = 0;
    const ReadChunk scribbler = [&calls](uint8_t* buffer, size_t count) -> size_t {
        if (calls++ > 0)
            return 0;
        std::memset(buffer, 0xEE, count);
        return 3;
    };
    const auto messages = FirmwareUploadMessages(scribbler, false);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(std::count(messages[0].begin(), messages[0].end(), 0xEE), 3);
    EXPECT_TRUE(std::all_of(messages[0].begin() + 7, messages[0].end(), [](uint8_t b) { return b == 0; }));
}

TEST(FirmwareBlocks, BlockNumbersNeverWrap)
{
    const auto chunks = [](size_t total) {
        return [total, given = size_t(0)](uint8_t* buffer, size_t count) mutable -> size_t {
            if (given == total)
                return 0;
            ++given;
            buffer[0] = 0x5A;
            return count;
        };
    };
    const auto fits = FirmwareUploadMessages(chunks(0xFFFF), true);
    ASSERT_EQ(fits.size(), 0xFFFFu + 2);
    const Bytes& lastBlock = fits[fits.size() - 2];
    EXPECT_EQ(Bytes(lastBlock.begin(), lastBlock.begin() + 4), (Bytes{0x11, 0x00, 0xFF, 0xFF}));

    EXPECT_TRUE(FirmwareUploadMessages(chunks(0x10000), true).empty());
}

TEST(FirmwareBlocks, NoReaderQueuesNothing)
{
    EXPECT_TRUE(FirmwareUploadMessages(ReadChunk{}, true).empty());
}

// The number is read back from the frames of an upload as they go out, and from nothing else.
TEST(FirmwareBlocks, BlockNumberComesOnlyFromABlockRequestFrame)
{
    const auto messages = FirmwareUploadMessages(FileReader(Image(640)), true);
    ASSERT_EQ(messages.size(), 12u);
    for (size_t i = 0; i < messages.size(); ++i) {
        Bytes frame;
        ASSERT_TRUE(BuildRequestFrame(messages[i].data(), messages[i].size(), frame));
        const auto number = FirmwareBlockNumberOf(frame.data(), frame.size());
        if (i == 0 || i + 1 == messages.size())
            EXPECT_FALSE(number) << "a mode switch has no block, message " << i;
        else
            EXPECT_EQ(number, std::optional<uint16_t>(uint16_t(i))) << "message " << i;
    }

    Bytes frame;
    const Bytes high = BlockMessage(0xA503, Image(64), 0);
    ASSERT_TRUE(BuildRequestFrame(high.data(), high.size(), frame));
    EXPECT_EQ(FirmwareBlockNumberOf(frame.data(), frame.size()), std::optional<uint16_t>(0xA503)) << "little-endian";
    // The number must lie before the checksum: 02 seq 00 LEN 11 00 lo hi, then one more byte.
    EXPECT_EQ(FirmwareBlockNumberOf(frame.data(), 9), std::optional<uint16_t>(0xA503));
    for (size_t length = 0; length < 9; ++length)
        EXPECT_FALSE(FirmwareBlockNumberOf(frame.data(), length)) << length;
    Bytes memoryBlock = frame;
    memoryBlock[kFrameOffsetCommand] = 0x18;
    EXPECT_FALSE(FirmwareBlockNumberOf(memoryBlock.data(), memoryBlock.size()));
    EXPECT_FALSE(FirmwareBlockNumberOf(nullptr, frame.size()));
}

}  // namespace
}  // namespace pk

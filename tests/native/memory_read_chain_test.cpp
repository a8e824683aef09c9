#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "object/memory_read_chain.h"
#include "protocol/frame.h"

namespace pk {
namespace {

using Bytes = std::vector<uint8_t>;

ChainRequest Block(uint8_t memType, uint16_t block, const std::wstring& file)
{
    return {MemoryBlockMessage(memType, block), file};
}

ChainRequest SizeRequest(uint8_t memType)
{
    return {GetMemorySizeMessage(memType), std::nullopt};
}

// Follows the chain as the worker does, from block 0 to the end; returns the blocks sent.
std::vector<uint16_t> WalkChain(const CMemoryReadChain& chain, uint8_t memType, const std::wstring& file)
{
    std::vector<uint16_t> blocks{0};
    while (blocks.size() <= 0x10000) {
        const auto next = chain.NextBlock(memType, blocks.back(), file);
        if (!next)
            break;
        EXPECT_EQ(next->fileName, file);
        Bytes frame;
        EXPECT_TRUE(BuildRequestFrame(next->message.data(), next->message.size(), frame));
        const auto parsed = MemoryBlockAddressOf(frame.data(), frame.size());
        if (!parsed || parsed->memType != memType)
            break;
        blocks.push_back(parsed->block);
    }
    return blocks;
}

TEST(MemoryReadChain, ReadWaitsForTheSizeThenStartsAtBlockZero)
{
    CMemoryReadChain chain;
    EXPECT_EQ(chain.StartRead(1, L"a.bin"), SizeRequest(1));
    EXPECT_EQ(chain.StartRead(2, L"b.bin"), SizeRequest(2));
    EXPECT_EQ(chain.StartRead(1, L"c.bin"), SizeRequest(1));

    EXPECT_EQ(chain.OnMemorySize(1, 192), (std::vector<ChainRequest>{Block(1, 0, L"a.bin"), Block(1, 0, L"c.bin")}));
    EXPECT_TRUE(chain.OnMemorySize(1, 192).empty()) << "each waiting read starts once";
    EXPECT_EQ(chain.StartRead(1, L"d.bin"), Block(1, 0, L"d.bin")) << "a known size needs no new request";

    EXPECT_EQ(chain.OnMemorySize(2, 64), std::vector<ChainRequest>{Block(2, 0, L"b.bin")});
}

TEST(MemoryReadChain, EmptyMemoryReadsNothing)
{
    CMemoryReadChain chain;
    EXPECT_EQ(chain.StartRead(3, L"x"), SizeRequest(3));
    EXPECT_TRUE(chain.OnMemorySize(3, 0).empty());
    EXPECT_FALSE(chain.StartRead(3, L"x"));
    EXPECT_TRUE(chain.OnMemorySize(3, 64).empty()) << "the dropped read does not come back";

    EXPECT_TRUE(chain.OnMemorySize(4, -64).empty());
    EXPECT_FALSE(chain.StartRead(4, L"y"));
}

TEST(MemoryReadChain, ReadEndsExactlyAtTheMemorySize)
{
    struct Case {
        int32_t size;
        size_t blocks;
    };
    const Case cases[] = {{64, 1}, {128, 2}, {64 * 100, 100}, {0xFFFF * 64, 0xFFFF}};
    for (const Case& c : cases) {
        CMemoryReadChain chain;
        chain.OnMemorySize(2, c.size);
        const std::vector<uint16_t> blocks = WalkChain(chain, 2, L"dump.bin");
        ASSERT_EQ(blocks.size(), c.blocks) << c.size;
        for (size_t i = 0; i < blocks.size(); ++i)
            ASSERT_EQ(blocks[i], i) << c.size;
        EXPECT_EQ(blocks.size() * 64, static_cast<size_t>(c.size));
    }
}

TEST(MemoryReadChain, BlockNumbersNeverWrapWhateverTheSize)
{
    CMemoryReadChain chain;
    chain.OnMemorySize(1, 0x7FFFFFFF);
    EXPECT_EQ(WalkChain(chain, 1, L"f").size(), 0x10000u);
    EXPECT_FALSE(chain.NextBlock(1, 0xFFFF, L"f"));
}

TEST(MemoryReadChain, UnknownSizeReadsOneBlock)
{
    CMemoryReadChain chain;
    chain.OnMemorySize(1, 640);
    EXPECT_FALSE(chain.NextBlock(2, 0, L"raw"));
    EXPECT_EQ(chain.NextBlock(1, 3, L"f"), Block(1, 4, L"f"));
    EXPECT_FALSE(chain.NextBlock(1, 9, L"f"));

    chain.Reset();
    EXPECT_FALSE(chain.NextBlock(1, 3, L"f"));
    EXPECT_EQ(chain.StartRead(1, L"f"), SizeRequest(1));
}

TEST(MemoryReadChain, ResetDropsWaitingReads)
{
    CMemoryReadChain chain;
    chain.StartRead(1, L"old");
    chain.Reset();
    EXPECT_TRUE(chain.OnMemorySize(1, 64).empty());
}

TEST(MemoryReadChain, BlockAddressComesOnlyFromACompleteBlockRequest)
{
    Bytes frame;
    const Bytes message = MemoryBlockMessage(3, 0x0201);
    ASSERT_TRUE(BuildRequestFrame(message.data(), message.size(), frame));
    const auto address = MemoryBlockAddressOf(frame.data(), frame.size());
    ASSERT_TRUE(address);
    EXPECT_EQ(address->memType, 3);
    EXPECT_EQ(address->block, 0x0201);

    for (size_t length = 0; length < frame.size(); ++length) {
        const Bytes exact(frame.begin(), frame.begin() + length);
        EXPECT_FALSE(MemoryBlockAddressOf(exact.data(), exact.size())) << length;
    }
    Bytes other = frame;
    other[kFrameOffsetCommand] = 0x17;
    EXPECT_FALSE(MemoryBlockAddressOf(other.data(), other.size()));
    EXPECT_FALSE(MemoryBlockAddressOf(nullptr, 9));
}

// A read started on the client's thread while the worker handles the size answer is either
// served by that answer or sees the size: it is never lost and never started twice.
TEST(MemoryReadChain, ReadsRacingTheSizeAnswerStartExactlyOnce)
{
    constexpr int kReads = 2000;
    CMemoryReadChain chain;
    std::atomic<int> issued{0};
    std::atomic<int> started{0};

    std::thread client([&] {
        for (int i = 0; i < kReads; ++i) {
            const auto request = chain.StartRead(5, L"f" + std::to_wstring(i));
            ASSERT_TRUE(request);
            if (request->message[0] == kCmdGetMemoryBlock)
                ++started;
            ++issued;
        }
    });
    std::thread worker([&] {
        while (issued.load() < kReads / 4)
            std::this_thread::yield();
        started += static_cast<int>(chain.OnMemorySize(5, 128).size());
    });
    client.join();
    worker.join();
    EXPECT_EQ(started.load(), kReads);
}

}  // namespace
}  // namespace pk

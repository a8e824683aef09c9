/*
 * Tests the bookkeeping that turns reading a device memory to a file into a chain of 64-byte block
 * requests. StartRead asks for the memory size first if it is unknown and lets the read wait;
 * OnMemorySize then releases it with block 0, and NextBlock gives each following block until the
 * size is reached. Every request carries a generation number, which CancelReads and Reset move on
 * so that requests of older reads are recognised and dropped. The last two tests call one chain
 * from two threads, as the client and the worker do.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/device/memory_read_chain.h"
#include "core/protocol/frame.h"

namespace pk {
namespace {

using Bytes = std::vector<uint8_t>;

// The default generation 0 is that of a new chain; after a cancel or a reset the expected
// generation has to be given.
ChainRequest Block(uint8_t memType, uint16_t block, const std::wstring& file, uint32_t generation = 0)
{
    return {MemoryBlockMessage(memType, block), file, generation};
}

ChainRequest SizeRequest(uint8_t memType, uint32_t generation = 0)
{
    // No file name, because the answer to a size request is not written to a file.
    return {GetMemorySizeMessage(memType), std::nullopt, generation};
}

CMemoryReadChain::Start Started(ChainRequest request)
{
    return {false, std::move(request)};
}

// Both carry no request; the refused flag alone tells a memory with nothing in it from a memory
// whose waiting place is taken.
const CMemoryReadChain::Start kNothingToRead{false, std::nullopt};
const CMemoryReadChain::Start kRefused{true, std::nullopt};


// Follows the chain as the worker does, from block 0 to the end; returns the blocks sent.
std::vector<uint16_t> WalkChain(const CMemoryReadChain& chain, uint8_t memType, const std::wstring& file)
{
    std::vector<uint16_t> blocks{0};
    // A 16-bit block number allows 0x10000 blocks. The bound lets the walk go one further, so a
    // number that wrapped to 0 would show as 0x10001 blocks instead of an endless loop.
    while (blocks.size() <= 0x10000) {
        const auto next = chain.NextBlock(memType, blocks.back(), file, 0);
        if (!next)
            break;
        EXPECT_EQ(next->fileName, file);
        Bytes frame;
        EXPECT_TRUE(BuildRequestFrame(next->message.data(), next->message.size(), frame));
        // The block number is taken back out of the built frame, so the walk also checks that the
        // message encoding and the address decoding agree.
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
    EXPECT_EQ(chain.StartRead(1, L"a.bin"), Started(SizeRequest(1)));
    EXPECT_EQ(chain.StartRead(2, L"b.bin"), Started(SizeRequest(2)));
    // Memory 1 already has a.bin waiting; memory 2 has a place of its own and was not refused.
    EXPECT_EQ(chain.StartRead(1, L"c.bin"), kRefused) << "one read per memory waits";

    EXPECT_EQ(chain.OnMemorySize(1, 192), std::vector<ChainRequest>{Block(1, 0, L"a.bin")});
    EXPECT_TRUE(chain.OnMemorySize(1, 192).empty()) << "each waiting read starts once";
    EXPECT_EQ(chain.StartRead(1, L"d.bin"), Started(Block(1, 0, L"d.bin"))) << "a known size needs no new request";
    EXPECT_EQ(chain.StartRead(1, L"e.bin"), Started(Block(1, 0, L"e.bin"))) << "reads of a known size never wait";

    EXPECT_EQ(chain.OnMemorySize(2, 64), std::vector<ChainRequest>{Block(2, 0, L"b.bin")});
}

TEST(MemoryReadChain, EmptyMemoryReadsNothing)
{
    CMemoryReadChain chain;
    EXPECT_EQ(chain.StartRead(3, L"x"), Started(SizeRequest(3)));
    // A size of 0 drops the waiting read but is remembered as known, so the next StartRead gives
    // no request at all rather than asking for the size again.
    EXPECT_TRUE(chain.OnMemorySize(3, 0).empty());
    EXPECT_EQ(chain.StartRead(3, L"x"), kNothingToRead);
    EXPECT_TRUE(chain.OnMemorySize(3, 64).empty()) << "the dropped read does not come back";

    // A negative size counts as empty too.
    EXPECT_TRUE(chain.OnMemorySize(4, -64).empty());
    EXPECT_EQ(chain.StartRead(4, L"y"), kNothingToRead);
}

// Whatever ends a read before its size arrives, a later size answer must not start it: its
// blocks would be appended to a file the client has moved on from.
TEST(MemoryReadChain, EndedWaitingReadsNeverStart)
{
    // Lambdas without captures convert to plain function pointers, so each ending is one table
    // row.
    const struct {
        const char* name;
        void (*end)(CMemoryReadChain&);
    } endings[] = {
        {"size request failed", [](CMemoryReadChain& c) { c.OnSizeRequestFailed(7); }},
        {"reads cancelled", [](CMemoryReadChain& c) { c.CancelReads(); }},
        {"new connection", [](CMemoryReadChain& c) { c.Reset(); }},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        CMemoryReadChain chain;
        ASSERT_TRUE(chain.StartRead(7, L"cancelled.bin").request);
        ASSERT_TRUE(chain.StartRead(8, L"other.bin").request);
        ending.end(chain);
        EXPECT_TRUE(chain.OnMemorySize(7, 1024).empty());
        // The memory is free for a new read, which the next size answer serves.
        chain.Reset();
        // The size answer above made 1024 known, and only the Reset makes the chain forget it.
        // Without that this read would start at once and the answer below would release nothing.
        ASSERT_EQ(chain.StartRead(7, L"new.bin").refused, false);
        const auto started = chain.OnMemorySize(7, 1024);
        ASSERT_EQ(started.size(), 1u);
        // Only the file name is compared, since the generation depends on the ending: it has moved
        // once after a failed size request and twice after a cancel or a reset.
        EXPECT_EQ(started[0].fileName, std::optional<std::wstring>(L"new.bin"));
    }
}

TEST(MemoryReadChain, FailedSizeRequestEndsOnlyTheReadOfItsMemory)
{
    CMemoryReadChain chain;
    chain.StartRead(7, L"seven.bin");
    chain.StartRead(8, L"eight.bin");
    chain.OnSizeRequestFailed(7);
    EXPECT_EQ(chain.OnMemorySize(8, 64), std::vector<ChainRequest>{Block(8, 0, L"eight.bin")});
    // Memory 7 is neither refused nor remembered, so its size is asked for again. The generation
    // is still 0: a failed size request cancels nothing else.
    EXPECT_EQ(chain.StartRead(7, L"again.bin"), Started(SizeRequest(7)));
}

TEST(MemoryReadChain, CancelledReadsAreNeitherContinuedNorWritten)
{
    CMemoryReadChain chain;
    // 640 bytes are ten blocks, so blocks 1 and 2 both exist and only the cancel can end the chain
    // below.
    chain.OnMemorySize(2, 640);
    const auto running = chain.StartRead(2, L"dump.bin").request;
    ASSERT_TRUE(running);
    const uint32_t generation = running->generation;
    EXPECT_FALSE(chain.IsCancelled(generation));
    EXPECT_EQ(chain.NextBlock(2, 0, L"dump.bin", generation), Block(2, 1, L"dump.bin", generation));

    chain.CancelReads();
    EXPECT_TRUE(chain.IsCancelled(generation));
    EXPECT_FALSE(chain.NextBlock(2, 1, L"dump.bin", generation)) << "no successor for a cancelled read";
    int writes = 0;
    // WriteBlock runs the callback itself, after checking the generation, so a cancelled block
    // never gets as far as the file.
    chain.WriteBlock(generation, [&] { ++writes; });
    EXPECT_EQ(writes, 0);

    // A read started after the cancel runs normally, with the sizes still known.
    const auto next = chain.StartRead(2, L"next.bin").request;
    ASSERT_TRUE(next);
    // Block 0 comes straight away, without a size request: a cancel moves the generation on by one
    // but keeps the sizes.
    EXPECT_EQ(*next, Block(2, 0, L"next.bin", generation + 1));
    EXPECT_FALSE(chain.IsCancelled(next->generation));
    chain.WriteBlock(next->generation, [&] { ++writes; });
    EXPECT_EQ(writes, 1);
}

TEST(MemoryReadChain, ReadEndsExactlyAtTheMemorySize)
{
    struct Case {
        int32_t size;
        size_t blocks;
    };
    // The last row is the largest size whose block count still fits in 16 bits: 0xFFFF blocks,
    // numbered 0 to 0xFFFE.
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
    // This size would be over 33 million blocks, far more than a 16-bit number can address, so the
    // chain must end at block 0xFFFF.
    chain.OnMemorySize(1, 0x7FFFFFFF);
    EXPECT_EQ(WalkChain(chain, 1, L"f").size(), 0x10000u);
    EXPECT_FALSE(chain.NextBlock(1, 0xFFFF, L"f", 0));
}

TEST(MemoryReadChain, UnknownSizeReadsOneBlock)
{
    CMemoryReadChain chain;
    chain.OnMemorySize(1, 640);
    // Only memory 1 has a size. For memory 2 there is no end to count towards, so block 0 gets no
    // successor.
    EXPECT_FALSE(chain.NextBlock(2, 0, L"raw", 0));
    EXPECT_EQ(chain.NextBlock(1, 3, L"f", 0), Block(1, 4, L"f"));
    // Ten blocks of 64 bytes end with block 9.
    EXPECT_FALSE(chain.NextBlock(1, 9, L"f", 0));

    chain.Reset();
    // Generation 1 is the current one after the reset, so the missing successor is due to the
    // forgotten size and not to a cancelled read.
    EXPECT_FALSE(chain.NextBlock(1, 3, L"f", 1));
    EXPECT_EQ(chain.StartRead(1, L"f"), Started(SizeRequest(1, 1)));
}

TEST(MemoryReadChain, BlockAddressComesOnlyFromACompleteBlockRequest)
{
    Bytes frame;
    // The two bytes of the block number differ, so swapping them would show.
    const Bytes message = MemoryBlockMessage(3, 0x0201);
    ASSERT_TRUE(BuildRequestFrame(message.data(), message.size(), frame));
    const auto address = MemoryBlockAddressOf(frame.data(), frame.size());
    ASSERT_TRUE(address);
    EXPECT_EQ(address->memType, 3);
    EXPECT_EQ(address->block, 0x0201);

    for (size_t length = 0; length < frame.size(); ++length) {
        // A copy of exactly this length, so that reading too far leaves the buffer instead of
        // finding the rest of the frame.
        const Bytes exact(frame.begin(), frame.begin() + length);
        EXPECT_FALSE(MemoryBlockAddressOf(exact.data(), exact.size())) << length;
    }
    Bytes other = frame;
    other[kFrameOffsetCommand] = 0x17;
    EXPECT_FALSE(MemoryBlockAddressOf(other.data(), other.size()));
    EXPECT_FALSE(MemoryBlockAddressOf(nullptr, 9));

    // The command byte was changed without a new checksum, and the type is still found: these
    // functions look at command and length and leave the checksum alone.
    EXPECT_EQ(MemorySizeRequestTypeOf(other.data(), other.size()), std::optional<uint8_t>(3));
    EXPECT_FALSE(MemorySizeRequestTypeOf(frame.data(), frame.size())) << "a block request is no size request";
    Bytes sizeRequest;
    const Bytes sizeMessage = GetMemorySizeMessage(0x32);
    ASSERT_TRUE(BuildRequestFrame(sizeMessage.data(), sizeMessage.size(), sizeRequest));
    EXPECT_EQ(MemorySizeRequestTypeOf(sizeRequest.data(), sizeRequest.size()), std::optional<uint8_t>(0x32));
    EXPECT_FALSE(MemorySizeRequestTypeOf(sizeRequest.data(), sizeRequest.size() - 1)) << "cut before the checksum";
}

// A read started on the client's thread while the worker handles the size answer is either
// served by that answer, or sees the size, or is refused because another one waits: it is
// never lost and never started twice.
TEST(MemoryReadChain, ReadsRacingTheSizeAnswerStartExactlyOnce)
{
    constexpr int kReads = 2000;
    CMemoryReadChain chain;
    std::atomic<int> issued{0};
    std::atomic<int> started{0};
    std::atomic<int> refused{0};
    std::atomic<int> servedBySize{0};

    std::thread client([&] {
        for (int i = 0; i < kReads; ++i) {
            const auto start = chain.StartRead(5, L"f" + std::to_wstring(i));
            if (start.refused)
                ++refused;
            else if (start.request && start.request->message[0] == kCmdGetMemoryBlock)
                ++started;
            ++issued;
        }
    });
    std::thread worker([&] {
        // Holding the answer back until 500 reads are issued makes the result certain in part:
        // read 0 waits and the next 499 are refused.
        while (issued.load() < kReads / 4)
            std::this_thread::yield();
        servedBySize = static_cast<int>(chain.OnMemorySize(5, 128).size());
    });
    client.join();
    worker.join();
    EXPECT_EQ(servedBySize.load(), 1) << "the first read waited, alone";
    // Read 0 is served by the size answer and each other read is either refused or started, so the
    // three counts add up to 2000 with none lost or doubled.
    EXPECT_EQ(started + refused + servedBySize, kReads);
    EXPECT_GE(refused.load(), kReads / 4 - 1);
}

// The worker writes blocks while the client cancels: once CancelReads has returned, no
// block of a read it cancelled reaches a file.
TEST(MemoryReadChain, NoBlockOfACancelledReadIsWrittenAfterTheCancelReturns)
{
    CMemoryReadChain chain;
    chain.OnMemorySize(1, 64 * 1000);
    // Set only after CancelReads has returned. With generation 4 cancelled it becomes 5, and a
    // callback that then runs for generation 4 is a late write.
    std::atomic<uint32_t> cancelledBelow{0};
    std::atomic<bool> lateWrite{false};
    std::atomic<bool> stop{false};

    std::thread worker([&] {
        while (!stop) {
            const auto read = chain.StartRead(1, L"f").request;
            ASSERT_TRUE(read);
            const uint32_t generation = read->generation;
            std::optional<ChainRequest> block = read;
            uint16_t number = 0;
            while (block) {
                chain.WriteBlock(generation, [&] {
                    // Checked inside the callback, where a real write would happen. The test holds
                    // only if CancelReads waits for a callback already running, or keeps it from
                    // starting.
                    if (generation < cancelledBelow.load())
                        lateWrite = true;
                });
                // Asks for the successor of 0 first, then of 1. After a cancel the result is
                // empty, and the outer loop starts a read of the new generation.
                block = chain.NextBlock(1, number++, L"f", generation);
            }
        }
    });
    for (int i = 0; i < 500; ++i) {
        // This thread alone cancels, so the generation cannot move between these two calls.
        const uint32_t current = chain.StartRead(1, L"g").request->generation;
        chain.CancelReads();
        cancelledBelow = current + 1;
    }
    // The worker looks at stop only between reads, so it may still finish a read of 1000 blocks
    // before it ends.
    stop = true;
    worker.join();
    EXPECT_FALSE(lateWrite.load());
}

}  // namespace
}  // namespace pk

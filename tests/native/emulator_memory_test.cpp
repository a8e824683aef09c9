/*
 * Tests how a simulated device serves, dumps and reprograms its memory by putting requests
 * straight to a DeviceModel, with no terminal between. Small builders make the request bytes, Ask
 * returns an error code with data, and the results are compared with FactoryMemory, whose formula
 * the first tests pin by hand-worked values. Reads number their 64-byte blocks from 0 and firmware
 * uploads from 1, so upload n is read back as block n - 1. Uploads need the loader mode, entered
 * by command 0x10 or set at start and left by 0x12, so the order of requests matters.
 */
#include <gtest/gtest.h>

#include "emulator_request_helpers.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "device/device_model.h"
#include "device/memory_contents.h"

namespace pk::emu {
namespace {

using Bytes = std::vector<uint8_t>;

using test::Ask;
using test::Frame;

Bytes Concat(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The block number goes low byte first: block 256 is sent as 00 01. Nothing is range-checked here,
// so the refusal tests can ask for blocks and memories that do not exist.
Bytes ReadBlock(uint8_t type, uint16_t block)
{
    return {0x18, type, static_cast<uint8_t>(block), static_cast<uint8_t>(block >> 8)};
}

// Unlike a read, an upload has a zero lead byte before the low and high bytes of the block number.
// The data is appended at whatever length it has, which lets a test send 63 or 65 bytes.
Bytes FirmwareBlock(uint16_t block, const Bytes& bytes)
{
    Bytes request = {0x11, 0x00, static_cast<uint8_t>(block), static_cast<uint8_t>(block >> 8)};
    request.insert(request.end(), bytes.begin(), bytes.end());
    return request;
}

// Since 11 is odd, the 64 bytes of a block all differ, so a shifted copy cannot match. Two seeds
// give blocks that differ at every position, because the seed is XORed into each byte.
Bytes Pattern(uint8_t seed)
{
    Bytes bytes(64);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(seed ^ (i * 11));
    return bytes;
}

constexpr MemoryType kAllTypes[] = {MemoryType::Data, MemoryType::Program, MemoryType::Eeprom};

// ---- Contents ----------------------------------------------------------------------------------

TEST(MemoryContents, FollowTheFormula)
{
    struct Row {
        MemoryType type;
        size_t offset;
        uint8_t value;
    };
    // (t + 7 * block + (t - 0x2F) * index) mod 256, worked out by hand.
    const std::vector<Row> table = {
        {MemoryType::Program, 0, 0x31},      {MemoryType::Program, 1, 0x33},
        {MemoryType::Program, 63, 0xAF},     {MemoryType::Program, 64, 0x38},
        {MemoryType::Program, 16383, 0xA8},  {MemoryType::Data, 65, 0x38},
        {MemoryType::Data, 2047, 0x48},      {MemoryType::Eeprom, 1023, 0x58},
    };
    // Block is offset / 64 and index is offset % 64. Program offset 16383 is block 255, index 63:
    // 0x31 + 7 * 255 + 2 * 63 = 1960, and 1960 mod 256 is 0xA8.
    for (const auto& row : table) {
        SCOPED_TRACE(testing::Message() << int(row.type) << " @" << row.offset);
        EXPECT_EQ(FactoryMemoryByte(row.type, row.offset), row.value);
    }
    EXPECT_EQ(MemorySize(MemoryType::Program), 16384u);
    EXPECT_EQ(MemorySize(MemoryType::Data), 2048u);
    EXPECT_EQ(MemorySize(MemoryType::Eeprom), 1024u);
}

// A dump that puts a block in the wrong place, or reads the wrong memory, must not match.
TEST(MemoryContents, NoBlockRepeatsAnotherAnywhere)
{
    std::set<Bytes> blocks;
    size_t count = 0;
    for (MemoryType type : kAllTypes) {
        const Bytes memory = FactoryMemory(type);
        ASSERT_EQ(memory.size(), MemorySize(type));
        for (size_t offset = 0; offset < memory.size(); offset += 64) {
            // The set drops duplicates, so its size equals the count only when all 256 + 32 + 16 =
            // 304 blocks differ, within one memory and between memories.
            blocks.insert(Bytes(memory.begin() + offset, memory.begin() + offset + 64));
            ++count;
        }
    }
    EXPECT_EQ(blocks.size(), count);
}

// ---- 0x17 and 0x18 -----------------------------------------------------------------------------

TEST(Memory, ReportsSizesInBlocks)
{
    // Sizes are block counts, low byte first: 00 01 is 256 program blocks, 20 00 is 32 data blocks
    // and 10 00 is 16 EEPROM blocks. An unknown memory and a request without a memory byte both
    // get error 0x33 and no data.
    const std::vector<std::pair<Bytes, Reply>> table = {
        {{0x17, 0x31}, {0x00, {0x00, 0x01}}}, {{0x17, 0x30}, {0x00, {0x20, 0x00}}},
        {{0x17, 0x32}, {0x00, {0x10, 0x00}}}, {{0x17, 0x33}, {0x33, {}}},
        {{0x17, 0x00}, {0x33, {}}},           {{0x17}, {0x33, {}}},
    };
    DeviceModel model(9600, kDefaultDeviceName);
    for (const auto& [request, expected] : table) {
        SCOPED_TRACE(testing::PrintToString(request));
        const Reply reply = Ask(model, request);
        EXPECT_EQ(reply.error, expected.error);
        EXPECT_EQ(reply.data, expected.data);
    }
}

TEST(Memory, DumpsEveryMemoryByteForByte)
{
    DeviceModel model(9600, kDefaultDeviceName);
    for (MemoryType type : kAllTypes) {
        SCOPED_TRACE(int(type));
        const auto code = static_cast<uint8_t>(type);
        const Reply size = Ask(model, {0x17, code});
        // The dump's length comes from the device's own answer, as a host would take it. With
        // at(), an answer that is too short throws and fails the test instead of reading past the
        // end.
        const uint16_t blocks = static_cast<uint16_t>(size.data.at(0) | size.data.at(1) << 8);
        Bytes dump;
        for (uint16_t block = 0; block < blocks; ++block) {
            const Reply reply = Ask(model, ReadBlock(code, block));
            ASSERT_EQ(reply.error, 0x00) << "block " << block;
            // Two bytes of block number and 64 of data. This has to be an ASSERT, because the
            // lines below index into the answer.
            ASSERT_EQ(reply.data.size(), 66u);
            EXPECT_EQ(reply.data[0], static_cast<uint8_t>(block));
            EXPECT_EQ(reply.data[1], static_cast<uint8_t>(block >> 8));
            dump.insert(dump.end(), reply.data.begin() + 2, reply.data.end());
        }
        EXPECT_EQ(dump, FactoryMemory(type));
    }
}

TEST(Memory, PutsBlockDataAtAnswerOffsetEight)
{
    DeviceModel model(9600, kDefaultDeviceName);
    // Looks at the raw frame rather than the parsed reply. Four header bytes, a length of 68
    // (command, error, two block bytes, 64 data bytes) and one checksum byte make 73, so the data
    // fills offsets 8 to 71.
    const std::optional<Bytes> answer = model.Answer(Frame(7, ReadBlock(0x32, 15)));
    ASSERT_TRUE(answer.has_value());
    ASSERT_EQ(answer->size(), 73u);
    EXPECT_EQ((*answer)[3], 68);
    EXPECT_EQ((*answer)[6], 15);
    EXPECT_EQ((*answer)[7], 0);
    const Bytes eeprom = FactoryMemory(MemoryType::Eeprom);
    EXPECT_EQ(Bytes(answer->begin() + 8, answer->begin() + 72), Bytes(eeprom.end() - 64, eeprom.end()));
}

TEST(Memory, RefusesBlocksItDoesNotHave)
{
    // The first three rows ask for the block just past the end of each memory. Program block 256
    // has a low byte of 0, so a device that ignored the high byte would wrongly answer with block
    // 0.
    const std::vector<std::pair<const char*, Bytes>> table = {
        {"program block 256", ReadBlock(0x31, 256)},
        {"data block 32", ReadBlock(0x30, 32)},
        {"EEPROM block 16", ReadBlock(0x32, 16)},
        {"EEPROM block 16 + 256 * 1", ReadBlock(0x32, 0x0110)},
        {"unknown memory", ReadBlock(0x34, 0)},
        {"no high byte", {0x18, 0x31, 0x00}},
        {"no data", {0x18}},
    };
    DeviceModel model(9600, kDefaultDeviceName);
    for (const auto& [name, request] : table) {
        SCOPED_TRACE(name);
        const Reply reply = Ask(model, request);
        EXPECT_EQ(reply.error, 0x33);
        EXPECT_TRUE(reply.data.empty());
    }
}

// ---- Firmware upload ---------------------------------------------------------------------------

TEST(Firmware, RefusedInTheMainMode)
{
    DeviceModel model(9600, kDefaultDeviceName);
    const Reply reply = Ask(model, FirmwareBlock(0, Pattern(1)));
    EXPECT_EQ(reply.error, 0x33);
    EXPECT_TRUE(reply.data.empty());
    // A refused upload must leave no mark: nothing counted, no last block, and program memory
    // still as it left the factory.
    EXPECT_EQ(model.Status().firmware.blocksReceived, 0u);
    EXPECT_FALSE(model.Status().firmware.lastBlock.has_value());
    EXPECT_EQ(model.Memory(MemoryType::Program), FactoryMemory(MemoryType::Program));
}

TEST(Firmware, UploadedBlocksReplaceProgramMemoryCountingFromOne)
{
    DeviceModel model(9600, kDefaultDeviceName);
    ASSERT_EQ(Ask(model, {0x10}).error, 0x00);

    // Block n lands at (n - 1) x 64: the first block fills the first 64 bytes, block 256 the last.
    const std::vector<std::pair<uint16_t, Bytes>> uploads = {{1, Pattern(1)}, {2, Pattern(2)}, {256, Pattern(3)}};
    for (const auto& [block, bytes] : uploads) {
        const Reply reply = Ask(model, FirmwareBlock(block, bytes));
        EXPECT_EQ(reply.error, 0x00);
        EXPECT_TRUE(reply.data.empty());
    }
    // A host that lost an answer sends the block again; the image must not change.
    ASSERT_EQ(Ask(model, FirmwareBlock(2, Pattern(2))).error, 0x00);
    // Counts accepted uploads, not distinct blocks: three blocks and one repeat make 4. The last
    // block is the repeated number 2, not the highest one.
    EXPECT_EQ(model.Status().firmware.blocksReceived, 4u);
    EXPECT_EQ(model.Status().firmware.lastBlock, std::optional<uint16_t>(2));

    ASSERT_EQ(Ask(model, {0x12}).error, 0x00);
    Bytes expected = FactoryMemory(MemoryType::Program);
    for (const auto& [block, bytes] : uploads)
        std::copy(bytes.begin(), bytes.end(), expected.begin() + (block - 1) * 64);
    EXPECT_EQ(model.Memory(MemoryType::Program), expected);
    // Reads count from 0, so uploads 1 and 256 come back as blocks 0 and 255. Block 2, checked
    // below, was never uploaded and keeps its factory bytes at offsets 128 to 191.
    EXPECT_EQ(Ask(model, ReadBlock(0x31, 0)).data, Concat({0x00, 0x00}, Pattern(1)));
    EXPECT_EQ(Ask(model, ReadBlock(0x31, 255)).data, Concat({0xFF, 0x00}, Pattern(3)));
    EXPECT_EQ(Ask(model, ReadBlock(0x31, 2)).data,
              Concat({0x02, 0x00}, Bytes(expected.begin() + 128, expected.begin() + 192)));
    EXPECT_EQ(model.Memory(MemoryType::Data), FactoryMemory(MemoryType::Data));
}

TEST(Firmware, FullSizeImageIsStoredWhole)
{
    DeviceModel model(9600, kDefaultDeviceName);
    ASSERT_EQ(Ask(model, {0x10}).error, 0x00);
    // The low byte of i * 131 repeats every 256 bytes; XORing in i >> 8 tells those stretches
    // apart. Offset 0 holds 0 and offset 256 holds 1, so a misplaced block shows up.
    Bytes image(MemoryBlockCount(MemoryType::Program) * 64);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = static_cast<uint8_t>((i * 131) ^ (i >> 8));
    for (uint16_t block = 1; block <= MemoryBlockCount(MemoryType::Program); ++block) {
        const Bytes chunk(image.begin() + (block - 1) * 64, image.begin() + block * 64);
        ASSERT_EQ(Ask(model, FirmwareBlock(block, chunk)).error, 0x00) << block;
    }
    EXPECT_EQ(model.Memory(MemoryType::Program), image);
}

TEST(Firmware, RefusesMalformedBlocksWithoutTrace)
{
    Bytes nonZeroLead = FirmwareBlock(1, Pattern(1));
    nonZeroLead[1] = 0x01;
    Bytes oneShort = FirmwareBlock(1, Pattern(1));
    oneShort.pop_back();
    Bytes oneLong = FirmwareBlock(1, Pattern(1));
    oneLong.push_back(0);
    const std::vector<std::pair<const char*, Bytes>> table = {
        {"lead byte not zero", nonZeroLead},
        {"63 data bytes", oneShort},
        {"65 data bytes", oneLong},
        {"block 0: numbers start at 1", FirmwareBlock(0, Pattern(1))},
        {"block beyond the program memory", FirmwareBlock(257, Pattern(1))},
        {"header only", {0x11, 0x00, 0x00, 0x00}},
        {"no data", {0x11}},
    };
    for (const auto& [name, request] : table) {
        SCOPED_TRACE(name);
        // A fresh device for each row, so that a block counted or stored can be blamed on that row
        // alone. It enters the loader first, which leaves the malformed request itself as the
        // cause of the refusal.
        DeviceModel model(9600, kDefaultDeviceName);
        ASSERT_EQ(Ask(model, {0x10}).error, 0x00);
        EXPECT_EQ(Ask(model, request).error, 0x33);
        EXPECT_EQ(model.Status().firmware.blocksReceived, 0u);
        EXPECT_EQ(model.Memory(MemoryType::Program), FactoryMemory(MemoryType::Program));
    }
}

TEST(Firmware, DeviceStartingInTheLoaderTakesFirmwareAndReportsWhy)
{
    for (uint8_t reason : {uint8_t{1}, uint8_t{3}}) {
        SCOPED_TRACE(int(reason));
        DeviceSettings settings;
        // A device given a reason starts in the loader and takes firmware without command 0x10.
        // Command 0x13 answers with the mode and the reason; after 0x12 both are 0 and uploads are
        // refused again, while the count of accepted blocks stays at 1.
        settings.programmingReason = reason;
        DeviceModel model(settings);
        EXPECT_EQ(Ask(model, {0x13}).data, Bytes({0x01, reason}));
        EXPECT_EQ(Ask(model, FirmwareBlock(3, Pattern(4))).error, 0x00);
        EXPECT_EQ(Ask(model, {0x12}).error, 0x00);
        EXPECT_EQ(Ask(model, {0x13}).data, Bytes({0x00, 0x00}));
        EXPECT_EQ(Ask(model, FirmwareBlock(4, Pattern(4))).error, 0x33);
        EXPECT_EQ(model.Status().firmware.blocksReceived, 1u);
    }
}

}  // namespace
}  // namespace pk::emu

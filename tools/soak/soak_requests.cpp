/*
 * Defines the soak's request mix and knows what the right answer to each request contains.
 * SoakRequestAt derives a request from its index alone, and SoakRequestMessage turns it into
 * bytes. AnswerFitsRequest works from the raw frames instead: it checks lengths and header bytes,
 * then hands the data to the check for that command. Those checks rely on the lengths it has
 * tested.
 */
#include "soak_requests.h"

#include "core/codecs/little_endian.h"
#include "device/memory_contents.h"
#include "core/protocol/frame.h"

namespace pk::soak {

namespace {

using emu::MemoryType;

constexpr MemoryType kMemories[] = {MemoryType::Program, MemoryType::Data, MemoryType::Eeprom};
constexpr size_t kMemoryCount = sizeof kMemories / sizeof kMemories[0];

uint16_t Le16(const uint8_t* bytes)
{
    return static_cast<uint16_t>(ReadLittleEndian(bytes, 2));
}

bool FieldValueFits(const uint8_t* request, const uint8_t* data, size_t dataLength)
{
    // Request data: table, row (2), field.
    const uint8_t table = request[0];
    const uint16_t row = Le16(request + 1);
    const uint8_t field = request[3];
    if (table != kScheduleTable || field != kScheduleNumberField)
        return true;
    // Row 6 must hold 7, so an answer left over from another row shows up by its value.
    return dataLength == 2 && Le16(data) == row + 1;
}

bool MemorySizeFits(uint8_t memType, const uint8_t* data, size_t dataLength)
{
    const auto type = emu::MemoryTypeFromCode(memType);
    // The size is counted in blocks, not bytes.
    return type && dataLength == 2 && Le16(data) == emu::MemoryBlockCount(*type);
}

bool MemoryBlockFits(const uint8_t* request, const uint8_t* data, size_t dataLength)
{
    // Request data: memory, block (2). Answer data: the block echoed (2), then 64 bytes.
    const auto type = emu::MemoryTypeFromCode(request[0]);
    const uint16_t block = Le16(request + 1);
    // The length is tested before the echoed block number is read; || keeps that order.
    if (!type || dataLength != 2 + emu::kMemoryBlockSize || Le16(data) != block)
        return false;
    for (size_t k = 0; k < emu::kMemoryBlockSize; ++k) {
        // The expected byte depends on its address in the whole memory: block 2, byte 5 is address
        // 2 * 64 + 5 = 133.
        if (data[2 + k] != emu::FactoryMemoryByte(*type, block * emu::kMemoryBlockSize + k))
            return false;
    }
    return true;
}

}  // namespace

SoakRequest SoakRequestAt(size_t index)
{
    // Each round of four holds a field value, a memory block, another field value and a memory
    // size.
    const size_t round = index / 4;
    switch (index % 4) {
    case 1: {
        const MemoryType type = kMemories[round % kMemoryCount];
        // The block moves on once all three memories have had a turn. Index 13 is round 3, so the
        // first memory again, now with block 1 (modulo its block count).
        const size_t block = (round / kMemoryCount) % emu::MemoryBlockCount(type);
        return {SoakRequestKind::MemoryBlock, static_cast<uint8_t>(type), static_cast<uint16_t>(block)};
    }
    case 3:
        return {SoakRequestKind::MemorySize, static_cast<uint8_t>(kMemories[round % kMemoryCount]), 0};
    default:
        // Even indexes land here, so halving them walks the rows without gaps: 0, 2, 4, 6 give
        // rows 0, 1, 2, 3, starting over after kScheduleRows.
        return {SoakRequestKind::FieldValue, 0, static_cast<uint16_t>((index / 2) % kScheduleRows)};
    }
}

Message SoakRequestMessage(const SoakRequest& request)
{
    switch (request.kind) {
    case SoakRequestKind::MemorySize:
        return GetMemorySizeMessage(request.memType);
    case SoakRequestKind::MemoryBlock:
        return MemoryBlockMessage(request.memType, request.number);
    case SoakRequestKind::FieldValue:
        break;
    }
    return *GetFieldValueMessage(kScheduleTable, kScheduleNumberField, request.number);  // a 16-bit row travels
}

bool AnswerFitsRequest(const uint8_t* request, size_t requestLength, const uint8_t* answer, size_t answerLength)
{
    // The answer must have room for its checksum after the header, or the data length below would
    // wrap around.
    if (requestLength <= kFrameOffsetCommand || answerLength < kFrameOffsetData + 1)
        return false;
    const uint8_t command = request[kFrameOffsetCommand];
    if (answer[kFrameOffsetCommand] != command || answer[kFrameOffsetError] != 0)
        return false;
    // Request data runs up to the checksum; answer data up to the checksum too.
    const uint8_t* requestData = request + kFrameOffsetCommand + 1;
    const size_t requestDataLength = requestLength - kFrameOffsetCommand - 2;
    const uint8_t* data = answer + kFrameOffsetData;
    const size_t dataLength = answerLength - kFrameOffsetData - 1;
    switch (command) {
    case kCmdGetFieldValue:
        return requestDataLength == 4 && FieldValueFits(requestData, data, dataLength);
    case kCmdGetMemorySize:
        return requestDataLength == 1 && MemorySizeFits(requestData[0], data, dataLength);
    case kCmdGetMemoryBlock:
        return requestDataLength == 3 && MemoryBlockFits(requestData, data, dataLength);
    default:
        // Nothing is known about the content for other commands, so a matching command and a zero
        // error byte are enough.
        return true;
    }
}

}  // namespace pk::soak

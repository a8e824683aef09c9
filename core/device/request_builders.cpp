/*
 * Lays out each request as its command code followed by its arguments, without any framing.
 * Arguments that may not fit are checked before the message is begun, so a caller gets a complete
 * message or none. The builders share small helpers for range checks and little-endian numbers and
 * keep no state between calls.
 */
#include "core/device/request_builders.h"

#include "core/codecs/little_endian.h"

#include <algorithm>

namespace pk {

namespace {

void AppendLe16(Message& message, uint32_t value)
{
    AppendLittleEndian(message, value, 2);
}

// A row index or a time that travels in two bytes: nothing outside 0..65535.
std::optional<uint16_t> TwoByteArgument(int32_t value)
{
    // Without this test the cast would turn -1 into row 65535 and 65536 into row 0.
    if (value < 0 || value > UINT16_MAX)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

void AppendLe32(Message& message, uint32_t value)
{
    AppendLittleEndian(message, value, 4);
}

}  // namespace

std::optional<Message> SetPortSettingsMessage(int32_t baudRate, int32_t readIntervalTimeout)
{
    const auto code = SpeedCode(baudRate);
    if (!code)
        return std::nullopt;
    // The speed travels as its one-byte code, so 9600 is sent as 2.
    Message message{kCmdSetPortSettings, *code};
    // A negative time-out is not refused; -1 travels as FF FF FF FF.
    AppendLe32(message, static_cast<uint32_t>(readIntervalTimeout));
    return message;
}

Message SetDeviceModeMessage(uint8_t mode)
{
    // The main mode argument 18 is not compared: it works because everything except 16 takes this
    // branch.
    return {mode == kProgrammingModeArgument ? kCmdEnterProgrammingMode : kCmdEnterMainMode};
}

std::optional<Message> GetFieldValueMessage(uint8_t table, uint8_t field, int32_t row)
{
    const auto rowBytes = TwoByteArgument(row);
    if (!rowBytes)
        return std::nullopt;
    // The row goes between table and field, unlike the parameter order: table 3, field 2, row 260
    // gives 03 04 01 02 after the command.
    Message message{kCmdGetFieldValue, table};
    AppendLe16(message, *rowBytes);
    message.push_back(field);
    return message;
}

std::optional<Message> SetFieldValueMessage(uint8_t table, uint8_t field, int32_t row, const uint8_t* value,
                                            size_t count)
{
    const auto rowBytes = TwoByteArgument(row);
    if (!rowBytes)
        return std::nullopt;
    Message message{kCmdSetFieldValue, table};
    AppendLe16(message, *rowBytes);
    message.push_back(field);
    // `value` must hold at least the smaller of `count` and 40 bytes; a count of 50 reads and
    // sends 40.
    if (value != nullptr)
        message.insert(message.end(), value, value + std::min(count, kMaxFieldValueSize));
    return message;
}

Message GetTableStructMessage(uint8_t table)
{
    return {kCmdGetTableStruct, table};
}

Message GetFieldStructMessage(uint8_t table, uint8_t field)
{
    return {kCmdGetFieldStruct, table, field};
}

Message GetMemorySizeMessage(uint8_t memType)
{
    return {kCmdGetMemorySize, memType};
}

Message MemoryBlockMessage(uint8_t memType, uint16_t block)
{
    Message message{kCmdGetMemoryBlock, memType};
    AppendLe16(message, block);
    return message;
}

std::optional<Message> PIImpulseRelayStateMessage(uint8_t flags, int32_t time)
{
    const auto milliseconds = TwoByteArgument(time);
    if (!milliseconds)
        return std::nullopt;
    Message message{kCmdImpulseRelayState, flags};
    AppendLe16(message, *milliseconds);
    return message;
}

Message PISetRelayStateMessage(uint8_t flags)
{
    return {kCmdSetRelayState, flags};
}

Message ButtonsControlMessage(uint8_t buttons)
{
    return {kCmdButtonsControl, buttons};
}

Message FirmwareBlockMessage(uint16_t number, const std::array<uint8_t, kFirmwareBlockSize>& bytes)
{
    // FirmwareBlockNumberOf skips this zero byte to find the number, so the two must change
    // together. The message is 68 bytes long: command, zero, two number bytes and the block.
    Message message{kCmdFirmwareBlock, 0x00};
    AppendLe16(message, number);
    message.insert(message.end(), bytes.begin(), bytes.end());
    return message;
}

}  // namespace pk

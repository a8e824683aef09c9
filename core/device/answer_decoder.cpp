#include "core/device/answer_decoder.h"

#include <algorithm>

#include "core/device/device_identity.h"
#include "core/device/device_reports.h"
#include "core/device/frame_fields.h"
#include "core/device/request_builders.h"
#include "core/device/table_answers.h"
#include "core/protocol/frame.h"

namespace pk {

namespace {

// A request has no error byte: its data starts one byte earlier than an answer's.
constexpr size_t kRequestArg0 = kFrameOffsetCommand + 1;
constexpr size_t kRequestArg1 = kRequestArg0 + 1;
constexpr size_t kMemoryBlockOffset = kFrameOffsetData + 2;  // after the echoed block number

uint8_t RelayBit(const RelayStateReport& report, int bit)
{
    return static_cast<uint8_t>((report.relays >> bit) & 1);
}

// The records of what the device reports, for the answers of the requests that ask for them.
void DecodeReports(uint8_t command, const uint8_t* answer, size_t answerLength, DecodeResult& result)
{
    switch (command) {
    case kCmdGetDeviceType:
        result.identity = DecodeDeviceIdentity(answer, answerLength);
        break;
    case kCmdGetPortSettings:
        result.portSettingsReport = DecodePortSettingsReport(answer, answerLength);
        break;
    case kCmdGetDeviceMode:
        result.mode = DecodeDeviceModeReport(answer, answerLength);
        break;
    case kCmdGetState:
        result.state = DecodeDeviceStateReport(answer, answerLength);
        break;
    case kCmdSetRelayState:
    case kCmdImpulseRelayState:
    case kCmdGetRelayState:
        result.relays = DecodeRelayStateReport(answer, answerLength);
        break;
    default:
        break;
    }
}

// `result` already holds the reports: the events of the mode and relay answers are made of them.
void DecodeCommandAnswer(uint8_t command, const FrameFields& request, const FrameFields& answer, bool eventsEnabled,
                         DecodeResult& result)
{
    // Every answer layout begins with the error byte.
    if (!answer.Has(kFrameOffsetError))
        return;
    const uint8_t* data = answer.At(kFrameOffsetData);
    const size_t dataCount = answer.CountFrom(kFrameOffsetData);
    auto& events = result.events;

    switch (command) {
    case kCmdSetPortSettings:
        if (request.Has(kRequestArg0, 5))
            result.portSettings = PortSettingsChange{BaudRateForSpeedCode(request.Byte(kRequestArg0)),
                                                     request.Le32(kRequestArg1)};
        break;
    case kCmdGetFieldValue:  // request: table | row (2) | field
        if (eventsEnabled && request.Has(kRequestArg0, 4))
            events.push_back(GetFieldValueEvent{request.Byte(kRequestArg0), request.Byte(kRequestArg0 + 3),
                                                static_cast<int32_t>(request.Le16(kRequestArg1)),
                                                std::vector<uint8_t>(data, data + dataCount)});
        break;
    case kCmdGetTableStruct:
        if (request.Has(kRequestArg0)) {
            if (auto event = DecodeTableStruct(request.Byte(kRequestArg0), data, dataCount))
                events.push_back(std::move(*event));
        }
        break;
    case kCmdGetFieldStruct:
        if (request.Has(kRequestArg0, 2)) {
            if (auto event = DecodeFieldStruct(request.Byte(kRequestArg0), request.Byte(kRequestArg1), data, dataCount))
                events.push_back(std::move(*event));
        }
        break;
    case kCmdEnterProgrammingMode:
        if (eventsEnabled)
            events.push_back(GetDeviceModeEvent{answer.Byte(kFrameOffsetError), 1, 2});
        break;
    case kCmdEnterMainMode:
        if (eventsEnabled)
            events.push_back(GetDeviceModeEvent{answer.Byte(kFrameOffsetError), 0, 2});
        break;
    case kCmdGetDeviceMode:
        // The event carries a purpose, so it needs the reason as well as the mode.
        if (eventsEnabled && result.mode && result.mode->reason)
            events.push_back(GetDeviceModeEvent{answer.Byte(kFrameOffsetError), result.mode->mode,
                                                *result.mode->reason});
        break;
    case kCmdGetMemorySize:
        if (request.Has(kRequestArg0) && answer.Has(kFrameOffsetData, 2))
            events.push_back(GetMemorySizeEvent{
                request.Byte(kRequestArg0),
                static_cast<int32_t>(answer.Le16(kFrameOffsetData) * kMemoryBlockSize)});
        break;
    case kCmdGetMemoryBlock:
        if (answer.Has(kMemoryBlockOffset, kMemoryBlockSize)) {
            std::array<uint8_t, kMemoryBlockSize> block;
            std::copy_n(answer.At(kMemoryBlockOffset), kMemoryBlockSize, block.begin());
            result.memoryBlock = block;
        }
        break;
    case kCmdSetRelayState:
    case kCmdImpulseRelayState:
    case kCmdGetRelayState:
        if (const auto& relays = result.relays)
            events.push_back(GetRelayStateEvent{command, RelayBit(*relays, 0), RelayBit(*relays, 1),
                                                RelayBit(*relays, 2), RelayBit(*relays, 3)});
        break;
    default:
        break;
    }
}

}  // namespace

std::optional<uint16_t> MemoryBlockAnswerNumber(const uint8_t* answer, size_t length)
{
    const FrameFields fields(answer, length);
    if (answer == nullptr || !fields.Has(kMemoryBlockOffset, kMemoryBlockSize))
        return std::nullopt;
    return static_cast<uint16_t>(fields.Le16(kFrameOffsetData));
}

std::optional<PortSettingsChange> RequestedPortSettings(const uint8_t* request, size_t length)
{
    const FrameFields fields(request, length);
    if (request == nullptr || length <= kFrameOffsetCommand || request[kFrameOffsetCommand] != kCmdSetPortSettings ||
        !fields.Has(kRequestArg0, 5))
        return std::nullopt;
    return PortSettingsChange{BaudRateForSpeedCode(fields.Byte(kRequestArg0)), fields.Le32(kRequestArg1)};
}

DecodeResult DecodeAnswer(const uint8_t* request, size_t requestLength, const uint8_t* answer, size_t answerLength,
                          bool eventsEnabled)
{
    DecodeResult result;
    const FrameFields requestFields(request, requestLength);
    const FrameFields answerFields(answer, answerLength);
    const uint8_t command =
        request != nullptr && requestLength > kFrameOffsetCommand ? request[kFrameOffsetCommand] : 0;

    if (answerFields.Has(kFrameOffsetError) && answerFields.Byte(kFrameOffsetError) != 0) {
        const uint8_t error = answerFields.Byte(kFrameOffsetError);
        result.deviceError = error;
        if (error == kErrorTableNotDefined && requestFields.Has(kRequestArg0))
            result.events.push_back(TableNotDefinedEvent{requestFields.Byte(kRequestArg0)});
    } else {
        DecodeReports(command, answer, answerLength, result);
        DecodeCommandAnswer(command, requestFields, answerFields, eventsEnabled, result);
    }

    if (eventsEnabled) {
        ResponseReceivedEvent received{command, {}};
        if (answer != nullptr)
            received.answer.assign(answer, answer + answerLength);
        result.events.push_back(std::move(received));
    }
    return result;
}

}  // namespace pk

// Feeds arbitrary request/answer pairs to the answer decoder. Input layout:
//   flags (bit 0: events enabled) | request length | request bytes | answer bytes (the rest)
// Both frames are copied to buffers of exactly their size, so ASan reports any read past
// either. Beyond memory safety, the outcome must keep the promises the driver object
// relies on; a broken one stops the run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <variant>

#include "core/device/answer_decoder.h"
#include "core/device/command_codes.h"
#include "core/protocol/frame.h"

namespace {

void Require(bool condition)
{
    if (!condition)
        std::abort();
}

template <class Event>
bool Holds(const pk::DecodedEvent& event)
{
    return std::holds_alternative<Event>(event);
}

void CheckPromises(const uint8_t* request, size_t requestLength, const uint8_t* answer, size_t answerLength,
                   bool eventsEnabled, const pk::DecodeResult& result)
{
    const auto& events = result.events;
    const uint8_t command = requestLength > pk::kFrameOffsetCommand ? request[pk::kFrameOffsetCommand] : 0;

    // OnResponseReceived comes last, once, with the whole answer, and only when enabled.
    const size_t received =
        static_cast<size_t>(std::count_if(events.begin(), events.end(), Holds<pk::ResponseReceivedEvent>));
    Require(received == (eventsEnabled ? 1u : 0u));
    if (eventsEnabled) {
        const auto& last = std::get<pk::ResponseReceivedEvent>(events.back());
        Require(last.cmd == command);
        Require(last.answer.size() == answerLength && std::equal(last.answer.begin(), last.answer.end(), answer));
    } else {
        Require(std::none_of(events.begin(), events.end(), Holds<pk::GetFieldValueEvent>));
        Require(std::none_of(events.begin(), events.end(), Holds<pk::GetDeviceModeEvent>));
    }

    // A device error is a real error byte, followed by the checksum, and replaces the rest.
    if (result.deviceError) {
        Require(answerLength > pk::kFrameOffsetError + 1 && *result.deviceError != 0 &&
                answer[pk::kFrameOffsetError] == *result.deviceError);
        Require(!result.portSettings && !result.memoryBlock);
        Require(events.size() <= 2);
        Require(events.size() == received || Holds<pk::TableNotDefinedEvent>(events.front()));
    } else {
        Require(std::none_of(events.begin(), events.end(), Holds<pk::TableNotDefinedEvent>));
    }

    // At most one event of the command's own besides OnResponseReceived.
    Require(events.size() <= received + 1);

    if (result.memoryBlock) {
        Require(command == 0x18 && answerLength >= 8 + pk::kMemoryBlockSize + 1);
        Require(std::equal(result.memoryBlock->begin(), result.memoryBlock->end(), answer + 8));
    }
    if (result.portSettings)
        Require(command == 0x03 && requestLength > 10);

    // A report only for the request that asks for it, never beside a device error, and only
    // from fields before the answer's checksum.
    const bool clean = !result.deviceError;
    Require(!result.identity || (clean && command == pk::kCmdGetDeviceType));
    Require(!result.portSettingsReport ||
            (clean && command == pk::kCmdGetPortSettings && answerLength >= pk::kFrameOffsetData + 6));
    Require(!result.mode || (clean && command == pk::kCmdGetDeviceMode && answerLength >= pk::kFrameOffsetData + 2));
    Require(!result.mode || !result.mode->reason || answerLength >= pk::kFrameOffsetData + 3);
    Require(!result.state || (clean && command == pk::kCmdGetState && answerLength >= pk::kFrameOffsetData + 3));
    const bool relayCommand = command == pk::kCmdSetRelayState || command == pk::kCmdImpulseRelayState ||
                              command == pk::kCmdGetRelayState;
    Require(!result.relays || (clean && relayCommand && answerLength >= pk::kFrameOffsetData + 2 &&
                               (result.relays->relays & ~pk::kRelayBits) == 0));
    for (const auto& event : events) {
        if (const auto* value = std::get_if<pk::GetFieldValueEvent>(&event))
            Require(value->value.size() + pk::kFrameOffsetData + 1 == answerLength);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const bool eventsEnabled = (data[0] & 1) != 0;
    const size_t requestLength = std::min<size_t>(data[1], size - 2);
    const size_t answerLength = size - 2 - requestLength;

    const std::unique_ptr<uint8_t[]> request(new uint8_t[requestLength]);
    const std::unique_ptr<uint8_t[]> answer(new uint8_t[answerLength]);
    std::copy_n(data + 2, requestLength, request.get());
    std::copy_n(data + 2 + requestLength, answerLength, answer.get());

    const pk::DecodeResult result =
        pk::DecodeAnswer(request.get(), requestLength, answer.get(), answerLength, eventsEnabled);
    CheckPromises(request.get(), requestLength, answer.get(), answerLength, eventsEnabled, result);
    return 0;
}

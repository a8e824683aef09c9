// The requests of the noisy-line soak and how to tell that an answer belongs to one of them.
// Every request is chosen so that the emulator's answer names it: the read-only "Номер" of
// a schedule row is the row's number plus one, a memory size differs from memory to memory,
// and no memory block equals any other. An answer taken for the wrong request therefore
// shows, which is what a soak on a noisy line has to catch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/device/request_builders.h"

namespace pk::soak {

enum class SoakRequestKind { FieldValue, MemorySize, MemoryBlock };

struct SoakRequest {
    SoakRequestKind kind = SoakRequestKind::FieldValue;
    uint8_t memType = 0;  // MemorySize, MemoryBlock
    uint16_t number = 0;  // the schedule row (FieldValue) or the block (MemoryBlock)
};

// The schedule table and its read-only number field.
constexpr uint8_t kScheduleTable = 3;
constexpr uint8_t kScheduleNumberField = 0;
constexpr uint16_t kScheduleRows = 300;

// Request number `index` of the mix: half field values, a quarter memory blocks of the
// three memories in turn, a quarter memory sizes. Neighbours always differ.
SoakRequest SoakRequestAt(size_t index);

Message SoakRequestMessage(const SoakRequest& request);

// True when `answer` (a checked answer frame) is the emulator's answer to `request` (the
// request frame as sent): same command, no device error, and for the soak's own requests
// the data that names them. Other requests need only the same command.
bool AnswerFitsRequest(const uint8_t* request, size_t requestLength, const uint8_t* answer, size_t answerLength);

}  // namespace pk::soak

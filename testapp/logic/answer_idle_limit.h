// How long the tables page waits without hearing the driver before it calls the device
// silent. Portable.
#pragma once

#include <cstdint>

namespace pk::testapp {

// The floor of the limit, also what it is before a connection gives the time-outs.
inline constexpr uint32_t kAnswerIdleLimitMs = 10000;

// Anything the driver reports (an answer or an error) shows the line is alive, but one
// request to a silent device takes every attempt with the command time-out before its error
// comes. The limit therefore outlasts all attempts of one request with `timeoutCmd` (a
// negative time-out counts as 0), plus the floor for the bytes' own time-outs.
uint32_t AnswerIdleLimitMs(int32_t timeoutCmd);

}  // namespace pk::testapp

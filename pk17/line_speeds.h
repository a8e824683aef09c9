// The line speeds the device knows, in the order of its speed codes: the only speeds at
// which it can answer, so the only ones worth opening a port at.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pk::cli {

const std::vector<uint32_t>& LineSpeeds();
bool IsLineSpeed(uint32_t baud);
// "2400, 4800, ..., 115200", for messages.
std::string LineSpeedList();

}  // namespace pk::cli

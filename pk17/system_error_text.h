// The system's own words for an error code it reported, as "error N: words".
#pragma once

#include <cstdint>
#include <string>

namespace pk::cli {

std::string SystemErrorText(uint32_t code);

}  // namespace pk::cli

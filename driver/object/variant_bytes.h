// Bytes that clients pass as a VARIANT holding a one-dimensional array of unsigned bytes.
#pragma once

#include <oaidl.h>

#include <cstdint>
#include <vector>

namespace pk::com {

// Copies the elements from the lower bound on. Accepts the array by value and, as script
// hosts pass it, through VT_BYREF. False when the VARIANT holds no such array.
bool CopyByteArray(const VARIANT* value, std::vector<uint8_t>* bytes);

}  // namespace pk::com

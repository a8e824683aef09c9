// Numbers typed into the pages' text boxes, read the way the C library's atoi reads them.
// Portable.
#pragma once

#include <cstdint>
#include <string>

namespace pk::testapp {

// Leading white space, an optional sign, then decimal digits up to the first other
// character; no digits give 0. Values beyond the 32-bit range saturate instead of wrapping.
int32_t IntFromText(const std::wstring& text);

}  // namespace pk::testapp

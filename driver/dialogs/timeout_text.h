// The time-out fields of the connection dialog hold what a person typed; these read it the
// way the dialog has always read it and write it back in canonical form.
#pragma once

#include <cstdint>
#include <string>

namespace pk::dialogs {

// Leading blanks and one sign are allowed; reading stops at the first character that is not
// a digit; no digits give 0. Values beyond the 32-bit range stop at its ends.
int32_t ParseTimeoutText(const std::wstring& text);

std::wstring FormatTimeout(int32_t milliseconds);

}  // namespace pk::dialogs

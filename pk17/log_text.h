// Text from outside (a device's name, a check's output, a file name) made safe for a line of
// a log: a line end inside it would start a forged entry in the journal, and an escape
// sequence would act on a terminal. Control characters are shown as C escapes instead.
#pragma once

#include <string>

namespace pk::cli {

// "\n", "\r", "\t" and "\xNN" for the other C0 controls and DEL, "\u0085" and the like for
// the C1 controls in UTF-8; every other byte, backslashes included, stays as it is.
std::string EscapeControlCharacters(const std::string& text);

}  // namespace pk::cli

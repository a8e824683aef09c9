// UTF-8, as command lines, terminals and files speak it, to and from UTF-16.
#pragma once

#include <string>

namespace pk {

// Characters beyond the basic plane arrive as surrogate pairs and leave as one sequence; a
// lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::u16string& text);

// A malformed sequence (a stray continuation byte, a cut or overlong sequence, a surrogate)
// becomes U+FFFD for its first byte and decoding goes on with the next; `malformed` is set
// when there was any.
std::u16string Utf8ToUtf16(const std::string& text, bool* malformed = nullptr);

}  // namespace pk

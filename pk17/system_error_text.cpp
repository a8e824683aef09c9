/*
 * Turns a system error code into one line of text, asking the platform for the words and giving
 * the bare number when it has none.
 */
#include "system_error_text.h"

#ifdef _WIN32
#include <windows.h>

#include <cwchar>

#include "core/codecs/utf8_text.h"
#else
#include <cstring>
#endif

namespace pk::cli {

std::string SystemErrorText(uint32_t code)
{
#ifdef _WIN32
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = text ? Utf16ToUtf8(std::u16string(text, text + wcslen(text))) : "";
    if (text)
        LocalFree(text);
#else
    std::string words = std::strerror(int(code));
#endif
    // FormatMessageW ends its texts with a full stop and a line break: code 5 becomes "error 5:
    // Access is denied".
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
        words.pop_back();
    return "error " + std::to_string(code) + (words.empty() ? "" : ": " + words);
}

}  // namespace pk::cli

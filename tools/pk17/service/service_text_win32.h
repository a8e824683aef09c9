// UTF-8, the text of pk17's command line and messages, as the UTF-16 that Windows calls take,
// through the core's one UTF-8 codec; and the system's words for its error codes.
#pragma once

#include <windows.h>

#include <string>

#include "core/codecs/utf8_text.h"

namespace pk::cli::service {

inline std::wstring Utf8ToWide(const std::string& text)
{
    const std::u16string wide = Utf8ToUtf16(text);
    return std::wstring(wide.begin(), wide.end());
}

inline std::string WideToUtf8(const std::wstring& text)
{
    return Utf16ToUtf8(std::u16string(text.begin(), text.end()));
}

// "error 5: Access is denied", for a message that names what failed.
inline std::string ErrorText(DWORD code)
{
    wchar_t* text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string words = text ? WideToUtf8(text) : "";
    if (text)
        LocalFree(text);
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
        words.pop_back();
    return "error " + std::to_string(code) + (words.empty() ? "" : ": " + words);
}

}  // namespace pk::cli::service

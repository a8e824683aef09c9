// UTF-8, the text of pk17's command line and messages, as the UTF-16 that Windows calls take,
// through the core's one UTF-8 codec.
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

}  // namespace pk::cli::service

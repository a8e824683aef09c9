// What "Установка параметров обмена" of the common commands page sends, from the
// texts of its two fields. Portable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pk::testapp {

// The time-out text as the C library's atoi reads it (blanks, a sign, digits up to the first
// other character; no digits give 0), with 0 replaced by 200.
int32_t TimeoutFromText(const std::wstring& text);

// The speed to send: the selected entry's speed when an entry is selected (`selectedIndex`
// 0 to 6); without a selection, the speed whose entry text equals the typed text exactly.
// Typed text that names none of the seven speeds gives nothing: the page then sends
// nothing, since any other speed would cut the device off the line (the decision for the
// speed box's typed text).
std::optional<int32_t> SpeedToSend(int selectedIndex, const std::wstring& typedText);

}  // namespace pk::testapp

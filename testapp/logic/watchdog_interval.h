// The pause of the watchdog page's reset loop, taken from its interval box. Portable.
#pragma once

#include <cstdint>
#include <string>

namespace pk::testapp {

inline constexpr int32_t kDefaultWatchdogInterval = 1000;  // ms

// The box read like atoi; 0 (also an empty box or text without digits) becomes 1000.
// Decision: a negative interval becomes 1000 as well. A negative pause has no meaning, and
// as an unsigned wait it would last for weeks, leaving the device unfed.
int32_t WatchdogIntervalFromText(const std::wstring& text);

}  // namespace pk::testapp

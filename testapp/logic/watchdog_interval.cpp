/*
 * Reads the interval box's text as a number and keeps the result above zero: "250" stays 250, "-5"
 * gives 1000.
 */
#include "testapp/logic/watchdog_interval.h"

#include "testapp/logic/int_text.h"

namespace pk::testapp {

int32_t WatchdogIntervalFromText(const std::wstring& text)
{
    const int32_t value = IntFromText(text);
    return value <= 0 ? kDefaultWatchdogInterval : value;
}

}  // namespace pk::testapp

// How the connection dialog reads its time-out fields and what it refuses.
#include <gtest/gtest.h>

#include <climits>

#include "driver/dialogs/settings_checks.h"
#include "driver/dialogs/timeout_text.h"

namespace pk::dialogs {
namespace {

// The number ends at the first character that is not a digit, so "12abc" gives 12. With no digit
// directly after the optional sign, as in "- 5", the result is 0.
TEST(TimeoutText, ReadsLikeTheDialogAlwaysDidButNeverOverflows)
{
    const struct {
        const wchar_t* text;
        int32_t value;
    } cases[] = {
        {L"200", 200},
        {L"  \t42", 42},
        {L"+7", 7},
        {L"-5", -5},
        {L"12abc", 12},
        {L"9 9", 9},
        {L"abc", 0},
        {L"", 0},
        {L"-", 0},
        {L"- 5", 0},
        {L"0500", 500},
        {L"2147483647", INT_MAX},
        {L"2147483648", INT_MAX},
        {L"99999999999999999999", INT_MAX},
        {L"-2147483648", INT_MIN},
        {L"-99999999999999999999", INT_MIN},
        {L"\x0663", 0},  // a digit of another script is not a decimal digit here
    };
    // The loop variable must stay a reference: its address minus the array's start is the row
    // number shown on failure.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "\"" << std::wstring(c.text).size() << " chars\" #" << (&c - cases));
        EXPECT_EQ(ParseTimeoutText(c.text), c.value);
    }
}

TEST(TimeoutText, WrittenBackAsItIsRead)
{
    // INT_MIN is the edge to watch, since its magnitude is one more than INT_MAX and cannot be
    // negated in 32 bits.
    for (int32_t value : {0, 200, -5, INT_MAX, INT_MIN})
        EXPECT_EQ(ParseTimeoutText(FormatTimeout(value)), value);
    // The round trip would also accept stray text after the digits, which parsing ignores, so the
    // exact string is checked too.
    EXPECT_EQ(FormatTimeout(-5), L"-5");
}

// Checks run port, speed, byte time-out, command time-out. The row {false, true, 200, 500} fails
// on the port alone, while {true, true, 0, 0} has two bad time-outs and reports the byte one.
TEST(SettingsChecks, FirstProblemInReadingOrderAndOnlyPositiveTimeouts)
{
    using P = SettingsProblem;
    const struct {
        SettingsInput input;
        SettingsProblem problem;
    } cases[] = {
        {{false, false, 0, 0}, P::NoPort},
        {{false, true, 200, 500}, P::NoPort},
        {{true, false, 0, 0}, P::NoSpeed},
        {{true, true, 0, 0}, P::NoByteTimeout},
        {{true, true, -1, 500}, P::NoByteTimeout},
        {{true, true, 200, 0}, P::NoCommandTimeout},
        {{true, true, 200, -5}, P::NoCommandTimeout},
        {{true, true, 1, 1}, P::None},
        {{true, true, INT_MAX, INT_MAX}, P::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(&c - cases);
        EXPECT_EQ(CheckSettings(c.input), c.problem);
    }
}

}  // namespace
}  // namespace pk::dialogs

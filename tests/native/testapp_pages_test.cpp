// The device pages' pure pieces as tables of cases: the relay flags from the eight check
// boxes, the watchdog interval, the mode and reason texts, the memory choice and size text.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "testapp/logic/answer_idle_limit.h"
#include "testapp/logic/device_mode_texts.h"
#include "testapp/logic/memory_choice.h"
#include "testapp/logic/memory_size_wait.h"
#include "testapp/logic/relay_flags.h"
#include "testapp/logic/watchdog_interval.h"
#include "testapp/logic/int_text.h"

namespace pk::testapp {
namespace {

TEST(RelayStateFlagsTest, Table)
{
    //                 Реле 1..4               Маска Реле 1..4
    struct Case { RelayBoxes ticked; uint8_t flags; };
    const Case cases[] = {
        {{false, true, false, false, false, true, false, false}, 0x22},
        {{false, false, false, false, false, false, false, false}, 0x00},
        {{true, true, true, true, true, true, true, true}, 0xFF},
        {{true, false, false, false, false, false, false, false}, 0x01},
        {{false, false, false, true, false, false, false, false}, 0x08},
        {{false, false, false, false, true, false, false, false}, 0x10},
        {{false, false, false, false, false, false, false, true}, 0x80},
        {{true, false, true, false, false, true, false, true}, 0xA5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RelayStateFlags(c.ticked), c.flags) << int(c.flags);
}

TEST(IntFromTextTest, ReadsLikeAtoi)
{
    struct Case { std::wstring text; int32_t value; };
    const Case cases[] = {
        {L"", 0}, {L"abc", 0}, {L"500", 500}, {L"  42", 42}, {L"+7", 7}, {L"-250", -250},
        {L"12ab3", 12}, {L"-", 0}, {L"99999999999", INT32_MAX}, {L"-99999999999", INT32_MIN},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntFromText(c.text), c.value) << std::string(c.text.begin(), c.text.end());
}

TEST(WatchdogIntervalTest, ZeroAndNegativeBecomeTheDefault)
{
    struct Case { std::wstring text; int32_t interval; };
    const Case cases[] = {
        {L"", 1000}, {L"abc", 1000}, {L"0", 1000}, {L"250", 250}, {L" 1", 1},
        {L"-5", 1000}, {L"-2147483648", 1000}, {L"3000ms", 3000}, {L"2147483647", INT32_MAX},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WatchdogIntervalFromText(c.text), c.interval) << std::string(c.text.begin(), c.text.end());
}

TEST(FirmwareModeTextTest, Table)
{
    const std::wstring programming = L"программирования, причина перехода: ";
    struct Case { uint8_t mode, purpose; std::wstring text; };
    const Case cases[] = {
        {0, 0, L"рабочий"},
        {0, 2, L"рабочий"},
        {1, 0, programming + L"резерв"},
        {1, 1, programming + L"ошибка контрольной суммы ПЗУ"},
        {1, 2, programming + L"выполнение команды \"Переход в режим программирования и начало прошивки\""},
        {1, 3, programming + L"при выключении питания закорочены выводы"},
        {1, 4, programming},
        {1, 255, programming},
        {7, 1, programming + L"ошибка контрольной суммы ПЗУ"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FirmwareModeText(c.mode, c.purpose), c.text) << int(c.mode) << " " << int(c.purpose);
}

TEST(MemoryChoiceTest, TypeOfTheSelectedRadioButton)
{
    struct Case { bool program, data, eeprom; std::optional<uint8_t> type; };
    const Case cases[] = {
        {true, false, false, uint8_t('1')},
        {false, true, false, uint8_t('0')},
        {false, false, true, uint8_t('2')},
        {false, false, false, std::nullopt},
        {true, true, true, uint8_t('1')},  // tested in order: program first
        {false, true, true, uint8_t('0')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MemoryTypeToRead(c.program, c.data, c.eeprom), c.type);
}

TEST(MemoryChoiceTest, SizeText)
{
    EXPECT_EQ(MemorySizeText(4096), L"4096 (байт)");
    EXPECT_EQ(MemorySizeText(0), L"0 (байт)");
    EXPECT_EQ(MemorySizeText(-1), L"-1 (байт)");
}

// The memory page's wait cursor: up until the EEPROM's size, and no longer than the last
// outstanding request, whichever of its answers fails.
TEST(MemorySizeWaitTest, EndsOnTheEepromSizeOrWhenNoRequestIsLeft)
{
    enum Event { Program, Data, Eeprom, Failed };
    struct Case { std::vector<Event> events; int endsAt; };  // -1: still waiting
    const Case cases[] = {
        {{Program, Data, Eeprom}, 2},
        {{Eeprom}, 0},                   // the EEPROM's answer ends it whatever came before
        {{Program, Data}, -1},
        {{Program, Data, Failed}, 2},    // the EEPROM's request failed: no size will come
        {{Failed, Failed, Failed}, 2},   // a silent device
        {{Failed, Data, Eeprom}, 2},
        {{Failed, Failed}, -1},
    };
    for (const Case& c : cases) {
        MemorySizeWait wait;
        wait.Begin(3);
        int endedAt = -1;
        for (size_t i = 0; i < c.events.size(); ++i) {
            const Event e = c.events[i];
            const bool ended = e == Failed ? wait.RequestFailed()
                                           : wait.SizeArrived(e == Program ? kProgramMemory
                                                              : e == Data  ? kDataMemory
                                                                           : kEepromMemory);
            if (ended) {
                EXPECT_EQ(endedAt, -1) << "ended twice";
                endedAt = static_cast<int>(i);
            }
        }
        EXPECT_EQ(endedAt, c.endsAt) << c.events.size();
        EXPECT_EQ(wait.Waiting(), c.endsAt < 0);
    }
}

// The tables page's idle limit outlasts every attempt of one request with the connection's
// command time-out.
TEST(AnswerIdleLimitTest, FollowsTheCommandTimeout)
{
    const std::pair<int32_t, uint32_t> cases[] = {
        {0, 10000}, {-5, 10000}, {500, 15000}, {1000, 20000}, {1500, 25000},
        {INT32_MAX, UINT32_MAX},
    };
    for (const auto& [timeout, limit] : cases)
        EXPECT_EQ(AnswerIdleLimitMs(timeout), limit) << timeout;
}

}  // namespace
}  // namespace pk::testapp

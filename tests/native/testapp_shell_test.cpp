// The test program's pure helpers as tables of cases: the event sink's
// texts, ParseHexMessage and its key filter, the command line, the port-settings inputs.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "core/codecs/utf8_text.h"
#include "core/device/command_codes.h"
#include "testapp/logic/command_line.h"
#include "testapp/logic/event_texts.h"
#include "testapp/logic/hex_message.h"
#include "testapp/logic/port_settings_input.h"

namespace pk::testapp {
namespace {

using Bytes = std::vector<uint8_t>;

// An answer frame: 02 seq 00 LEN cmd error data... checksum, with LEN = 2 + data size
// (command, error, data) and a checksum byte that the texts never read.
Bytes Answer(uint8_t cmd, uint8_t error, const Bytes& data)
{
    Bytes frame{0x02, 0x01, 0x00, uint8_t(data.size() + 2), cmd, error};
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(0x55);
    return frame;
}

TEST(ByteLineTest, Table)
{
    struct Case { Bytes bytes; std::wstring line; };
    const Case cases[] = {
        {{0x02, 0x0A, 0x00}, L" 02 0A 00 (hex)"},
        {{}, L" (hex)"},
        {{0xFF}, L" FF (hex)"},
        {{0x02, 0x05, 0x00, 0x01, 0x01, 0x05}, L" 02 05 00 01 01 05 (hex)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ByteLine(c.bytes), c.line);
}

TEST(ErrorTextTest, DriverErrorShowsDescriptionAndCommandInDecimalAndHex)
{
    EXPECT_EQ(DriverErrorText(2, L"Порт не открывается", 145),
              L"Код возврата: 2\r\nОписание ошибки: Порт не открывается\r\nТип ошибки: 1\r\nКоманда: 145 (91 hex)\r\n");
    // "%2X": width 2, padded with a space.
    EXPECT_EQ(DriverErrorText(1, L"x", 5), L"Код возврата: 1\r\nОписание ошибки: x\r\nТип ошибки: 1\r\nКоманда: 5 ( 5 hex)\r\n");
    EXPECT_EQ(DriverErrorText(0xFFFFFFFFu, L"", 255),
              L"Код возврата: -1\r\nОписание ошибки: \r\nТип ошибки: 1\r\nКоманда: 255 (FF hex)\r\n");
}

TEST(ErrorTextTest, OtherErrorTypesShowTheWin32CodeAndNoDescription)
{
    EXPECT_EQ(OtherErrorText(2, 5, 2, 1), L"Код возврата: 2\r\nКод Win32: 5\r\nТип ошибки: 2\r\nКоманда: 1\r\n");
    EXPECT_EQ(OtherErrorText(93, 0, 4, 13), L"Код возврата: 93\r\nКод Win32: 0\r\nТип ошибки: 4\r\nКоманда: 13\r\n");
}

// The caption of the button `id` in the dialog template `dialog`, as the program's resource
// script spells it; empty when there is none.
std::wstring ButtonCaption(const std::string& dialog, const std::string& id)
{
    std::ifstream in(PK_TESTAPP_RC_PATH);
    std::string line;
    bool inDialog = false;
    while (std::getline(in, line)) {
        if (line.rfind(dialog + " DIALOGEX", 0) == 0)
            inDialog = true;
        else if (inDialog && line.rfind("END", 0) == 0)
            break;
        else if (inDialog && line.find("PUSHBUTTON") != std::string::npos && line.find(", " + id + ",") != std::string::npos) {
            const size_t open = line.find('"');
            const size_t close = line.find('"', open + 1);
            const std::u16string caption = Utf8ToUtf16(line.substr(open + 1, close - open - 1));
            return std::wstring(caption.begin(), caption.end());
        }
    }
    return L"";
}

// A press or a pulse goes out once, and its answer may be lost after the device acted: the
// text says so and names the button that shows what the device did.
TEST(ErrorTextTest, APressOrPulseWithoutAnAnswerMayHaveActedAndTheTextSaysWhereToLook)
{
    EXPECT_EQ(UnansweredActionLine(kCmdButtonsControl),
              L"Команда могла дойти до устройства, хотя ответ на нее не пришел: состояние устройства покажет кнопка "
              L"\"Запрос состояния\" на странице \"1. Общие\"\r\n");
    EXPECT_EQ(UnansweredActionLine(kCmdImpulseRelayState),
              L"Команда могла дойти до устройства, хотя ответ на нее не пришел: состояние реле покажет кнопка "
              L"\"Запрос состояния\" на странице \"8. Power Interrupter\"\r\n");
    for (int cmd = 0; cmd <= 0xFF; ++cmd)
        EXPECT_EQ(UnansweredActionLine(uint8_t(cmd)).empty(), RequestMayBeRepeated(uint8_t(cmd))) << cmd;
}

// The buttons the line names are the pages' own: the state request of the common page, the
// relay request of the power interrupter's.
TEST(ErrorTextTest, TheButtonsTheLineNamesAreCaptionedSoOnTheirPages)
{
    struct Case { uint8_t cmd; const char* dialog; const char* button; };
    const Case cases[] = {
        {kCmdButtonsControl, "IDD_COMMON_PAGE", "IDC_GET_STATE"},
        {kCmdImpulseRelayState, "IDD_POWER_INTERUPTER", "IDC_GET_RELAYS"},
    };
    for (const Case& c : cases) {
        const std::wstring caption = ButtonCaption(c.dialog, c.button);
        ASSERT_FALSE(caption.empty()) << c.button << " not found in " << PK_TESTAPP_RC_PATH;
        EXPECT_NE(UnansweredActionLine(c.cmd).find(L"кнопка \"" + caption + L"\""), std::wstring::npos) << c.button;
    }
}

Bytes DeviceTypeAnswer(const std::string& name)
{
    Bytes data{1, 7, 2, 0, 3, 4, 15, 6, 24, 9, 8, 7, 6, 5, 4, 3, 2};
    data.insert(data.end(), name.begin(), name.end());
    return Answer(kCmdGetDeviceType, 0, data);
}

TEST(ResponseTextTest, DeviceType)
{
    const ResponseOutcome out = DescribeResponse(kCmdGetDeviceType, DeviceTypeAnswer("Kestra"), false);
    ASSERT_TRUE(out.setsResult);
    EXPECT_EQ(out.result, L"Тип устройства: 1.7\r\nВерсия протокола для данного устройства: 2.0\r\nВерсия ПО: 3.4\r\n"
                          L"Дата ПО: 15.6.24\r\nСерийный номер устройства: 9 8 7 6 5 4 3 2\r\nKestra\r\nКод ошибки:0\r\n");
}

TEST(ResponseTextTest, DeviceTypeNameIsWindows1251Text)
{
    const ResponseOutcome out = DescribeResponse(kCmdGetDeviceType, DeviceTypeAnswer("\xCA\xE5"), false);
    ASSERT_TRUE(out.setsResult);
    EXPECT_NE(out.result.find(L"\r\nКе\r\nКод ошибки:0"), std::wstring::npos) << std::string(out.result.begin(), out.result.end());
}

// A zero byte ends the name; before, the text carried it and the window cut everything
// after it, the error code line included.
TEST(ResponseTextTest, DeviceTypeNameEndsAtItsFirstZeroByte)
{
    const ResponseOutcome out = DescribeResponse(kCmdGetDeviceType, DeviceTypeAnswer(std::string("Kes\0tra\0\0", 9)), false);
    ASSERT_TRUE(out.setsResult);
    EXPECT_EQ(out.result.find(L'\0'), std::wstring::npos);
    EXPECT_NE(out.result.find(L"\r\nKes\r\nКод ошибки:0\r\n"), std::wstring::npos)
        << std::string(out.result.begin(), out.result.end());
}

TEST(RelayStateTextTest, NamesEachRelaysStateOnASecondLine)
{
    EXPECT_EQ(RelayStateText({0, 1, 0, 0xFF}),
              L"OnGetRelayState\r\nРеле 1: выкл., Реле 2: вкл., Реле 3: выкл., Реле 4: вкл.");
}

TEST(ResponseTextTest, DeviceTypeShortAnswersAndLenBeyondTheArray)
{
    // Fewer than 18 bytes: the result field is left alone; 18 to 22 bytes lack fixed fields:
    // also left alone.
    for (size_t size : {6u, 17u, 18u, 22u}) {
        Bytes a = DeviceTypeAnswer("");
        a.resize(size);
        EXPECT_FALSE(DescribeResponse(kCmdGetDeviceType, a, false).setsResult) << size;
    }
    // LEN says the name runs far beyond the frame: it is cut at the frame's end.
    Bytes a = DeviceTypeAnswer("AB");
    a[3] = 200;
    const ResponseOutcome out = DescribeResponse(kCmdGetDeviceType, a, false);
    ASSERT_TRUE(out.setsResult);
    EXPECT_NE(out.result.find(L"\r\nAB\r\nКод ошибки:0\r\n"), std::wstring::npos);
    // LEN + 3 below 23: empty name.
    Bytes b = DeviceTypeAnswer("AB");
    b[3] = 10;
    EXPECT_NE(DescribeResponse(kCmdGetDeviceType, b, false).result.find(L"2\r\n\r\nКод ошибки:0"), std::wstring::npos);
}

TEST(ResponseTextTest, PortSettings)
{
    struct Case { Bytes data; uint8_t error; std::wstring text; };
    const Case cases[] = {
        {{3, 0xC8, 0, 0, 0}, 0, L"Cкорость обмена: 19200\r\nТайм-аут приема байта: 200 мс.\r\nКод ошибки:0\r\n"},
        {{0, 0x10, 0x27, 0, 0}, 0, L"Cкорость обмена: 2400\r\nТайм-аут приема байта: 10000 мс.\r\nКод ошибки:0\r\n"},
        {{6, 1, 0, 0, 0}, 7, L"Cкорость обмена: 115200\r\nТайм-аут приема байта: 1 мс.\r\nКод ошибки:7\r\n"},
        // Decision: a speed code above 6 is shown as "?" with the code.
        {{7, 1, 0, 0, 0}, 0, L"Cкорость обмена: ? (7)\r\nТайм-аут приема байта: 1 мс.\r\nКод ошибки:0\r\n"},
        // Decision: too short for the settings: the error code line only.
        {{3, 0xC8}, 2, L"Код ошибки:2\r\n"},
    };
    for (const Case& c : cases) {
        const Bytes a = Answer(kCmdGetPortSettings, c.error, c.data);
        const ResponseOutcome out = DescribeResponse(kCmdGetPortSettings, a, false);
        EXPECT_TRUE(out.setsResult);
        EXPECT_EQ(out.result, c.text);
    }
    // Its first letter is the Latin C.
    EXPECT_EQ(DescribeResponse(kCmdGetPortSettings, Answer(2, 0, {3, 0, 0, 0, 0}), false).result[0], L'C');
}

TEST(ResponseTextTest, DeviceMode)
{
    struct Case { Bytes data; std::wstring text; };
    const Case cases[] = {
        {{0, 0}, L"Режим работы устройства: рабочий\r\nКод ошибки:0"},
        {{1, 0}, L"Режим работы устройства: режим программирования\r\nПричина перехода: резерв\r\nКод ошибки:0"},
        {{1, 1}, L"Режим работы устройства: режим программирования\r\nПричина перехода: ошибка контрольной суммы ПЗУ\r\nКод ошибки:0"},
        {{1, 2}, L"Режим работы устройства: режим программирования\r\nПричина перехода: выполнение команды "
                 L"\"Переход в режим программирования и начало прошивки\"\r\nКод ошибки:0"},
        {{1, 3}, L"Режим работы устройства: режим программирования\r\nПричина перехода: при выключении питания "
                 L"закорочены выводы\r\nКод ошибки:0"},
        {{1, 9}, L"Режим работы устройства: режим программирования\r\nПричина перехода: \r\nКод ошибки:0"},
    };
    for (const Case& c : cases) {
        const ResponseOutcome out = DescribeResponse(kCmdGetDeviceMode, Answer(kCmdGetDeviceMode, 0, c.data), false);
        EXPECT_TRUE(out.setsResult);
        EXPECT_EQ(out.result, c.text);
    }
    // Decision: without byte 7 no reason; without byte 6 the error code line.
    const Bytes noReason = Answer(kCmdGetDeviceMode, 0, {1});
    EXPECT_EQ(DescribeResponse(kCmdGetDeviceMode, noReason, false).result,
              L"Режим работы устройства: режим программирования\r\nПричина перехода: \r\nКод ошибки:0");
    Bytes noMode = Answer(kCmdGetDeviceMode, 4, {});
    noMode.pop_back();
    EXPECT_EQ(DescribeResponse(kCmdGetDeviceMode, noMode, false).result, L"Код ошибки:4\r\n");
}

TEST(ResponseTextTest, StateWhenRequested)
{
    const ResponseOutcome out = DescribeResponse(kCmdGetState, Answer(kCmdGetState, 0, {1, 0x15}), true);
    ASSERT_TRUE(out.setsResult);
    EXPECT_TRUE(out.clearsStateRequest);
    EXPECT_EQ(out.result, L"Состояние устройства:\r\nКонтроль (нормальное состояние)\r\nФлаги состояния устройства:\r\n"
                          L"1 - положение джампера AutoOn\r\n0 - состояние датчика питания\r\n1 - состояние датчика 2\r\n"
                          L"0 - состояние БП\r\n1 - состояние компьютера\r\nКод ошибки:0");
    struct Case { uint8_t state; const wchar_t* text; };
    const Case cases[] = {{2, L"Нажата кнопка Reset"}, {3, L"Короткое нажатие кнопки Reset"},
                          {4, L"Длинное нажатие кнопки Reset"},
                          {5, L"Задержка перед отключением, по команде \"Отключение с задержкой\""}, {9, L""}};
    for (const Case& c : cases)
        EXPECT_EQ(DescribeResponse(kCmdGetState, Answer(kCmdGetState, 3, {c.state, 0x0A}), true).result,
                  std::wstring(L"Состояние устройства:\r\n") + c.text +
                      L"\r\nФлаги состояния устройства:\r\n0 - положение джампера AutoOn\r\n1 - состояние датчика "
                      L"питания\r\n0 - состояние датчика 2\r\n1 - состояние БП\r\n0 - состояние компьютера\r\nКод ошибки:3");
}

TEST(ResponseTextTest, StateNotRequestedOrShort)
{
    const ResponseOutcome notAsked = DescribeResponse(kCmdGetState, Answer(kCmdGetState, 0, {1, 0}), false);
    EXPECT_FALSE(notAsked.setsResult);
    EXPECT_FALSE(notAsked.clearsStateRequest);
    Bytes shortAnswer = Answer(kCmdGetState, 6, {1});  // 8 bytes with the checksum: 7 without
    shortAnswer.pop_back();
    const ResponseOutcome out = DescribeResponse(kCmdGetState, shortAnswer, true);
    EXPECT_TRUE(out.setsResult);
    EXPECT_FALSE(out.clearsStateRequest);
    EXPECT_EQ(out.result, L"Код ошибки:6\r\n");
}

// An answer whose data ends one byte early has its checksum where the last field would be.
// The checksum is never shown as that field: the text is the one for the missing field. Each
// checksum here is 1, which would read as a reason, a flag or a time-out.
TEST(ResponseTextTest, TheChecksumIsNeverTakenForTheLastField)
{
    struct Case {
        const char* name;
        uint8_t cmd;
        Bytes message;  // error byte and data
        bool stateRequested;
        std::wstring text;
    };
    const Case cases[] = {
        {"port settings without the time-out's last byte", kCmdGetPortSettings, {5, 3, 0xC8, 0, 0}, false,
         L"Код ошибки:5\r\n"},
        {"mode without the mode", kCmdGetDeviceMode, {2}, false, L"Код ошибки:2\r\n"},
        {"programming mode without the reason", kCmdGetDeviceMode, {0, 1}, false,
         L"Режим работы устройства: режим программирования\r\nПричина перехода: \r\nКод ошибки:0"},
        {"state without the flags", kCmdGetState, {6, 1}, true, L"Код ошибки:6\r\n"},
        {"state without the flags, not asked for", kCmdGetState, {6, 1}, false, L"Код ошибки:6\r\n"},
    };
    for (const Case& c : cases) {
        Bytes a{0x02, 0x01, 0x00, uint8_t(c.message.size() + 1), c.cmd};
        a.insert(a.end(), c.message.begin(), c.message.end());
        a.push_back(0x01);
        const ResponseOutcome out = DescribeResponse(c.cmd, a, c.stateRequested);
        EXPECT_TRUE(out.setsResult) << c.name;
        EXPECT_FALSE(out.clearsStateRequest) << c.name;
        EXPECT_EQ(out.result, c.text) << c.name;
    }
}

TEST(ResponseTextTest, TableStructNeverChangesTheResultAndOtherCommandsShowTheErrorCode)
{
    EXPECT_FALSE(DescribeResponse(kCmdGetTableStruct, Answer(13, 0, {1, 2, 3}), false).setsResult);
    for (uint8_t cmd : {0, 3, 4, 0x30, 0xFF}) {
        const ResponseOutcome out = DescribeResponse(cmd, Answer(cmd, 93, {}), false);
        EXPECT_TRUE(out.setsResult);
        EXPECT_EQ(out.result, L"Код ошибки:93\r\n");
    }
}

TEST(ResponseTextTest, AnswersWithoutTheErrorByteChangeNothing)
{
    for (uint8_t cmd : {1, 2, 13, 19, 117, 50})
        for (size_t size = 0; size < 6; ++size) {
            const Bytes a(size, 0x01);
            EXPECT_FALSE(DescribeResponse(cmd, a, true).setsResult) << int(cmd) << " " << size;
        }
}

struct HexCase {
    std::wstring text;
    Bytes bytes;
    std::wstring normalised;
};

TEST(ParseHexMessageTest, Table)
{
    const HexCase cases[] = {
        {L"1 2 ab", {0x01, 0x02, 0xAB}, L"01 02 AB "},
        {L"123", {0x12, 0x03}, L"12 03 "},
        {L"0102A", {0x01, 0x02, 0x0A}, L"01 02 0A "},
        {L"12345", {0x12, 0x34, 0x05}, L"12 34 05 "},
        {L"0a0b", {0x0A, 0x0B}, L"0A 0B "},
        {L"", {}, L""},
        {L"   ", {}, L""},
        {L"1g2", {0x12}, L"12 "},    // a non-digit does not end a token
        {L"a-b x c", {0xAB, 0x0C}, L"AB 0C "},
        {L"F  f", {0x0F, 0x0F}, L"0F 0F "},
        {L"01 02 AB ", {0x01, 0x02, 0xAB}, L"01 02 AB "},  // normalised text parses to itself
    };
    for (const HexCase& c : cases) {
        std::wstring text = c.text;
        uint8_t buffer[kMessageBufferSize] = {};
        const size_t n = ParseHexMessage(text, buffer, sizeof buffer);
        EXPECT_EQ(Bytes(buffer, buffer + n), c.bytes) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(text, c.normalised);
        std::wstring again = text;
        uint8_t buffer2[kMessageBufferSize] = {};
        EXPECT_EQ(ParseHexMessage(again, buffer2, sizeof buffer2), n);
        EXPECT_EQ(again, text);
    }
}

TEST(ParseHexMessageTest, LongerTextIsCutAtTheBufferAndTheTextShowsWhatIsKept)
{
    std::wstring text;
    for (int i = 0; i < 1100; ++i)
        text += L"7F";
    std::vector<uint8_t> buffer(kMessageBufferSize + 16, 0xEE);
    EXPECT_EQ(ParseHexMessage(text, buffer.data(), kMessageBufferSize), kMessageBufferSize);
    EXPECT_EQ(buffer[kMessageBufferSize - 1], 0x7F);
    EXPECT_EQ(buffer[kMessageBufferSize], 0xEE);  // nothing written past the buffer
    EXPECT_EQ(text.size(), kMessageBufferSize * 3);
}

TEST(MessageKeyFilterTest, Table)
{
    for (wchar_t c : std::wstring(L"0123456789abcdefABCDEF \b"))
        EXPECT_TRUE(IsMessageKeyAllowed(c)) << int(c);
    for (wchar_t c : std::wstring(L"gG-+xz.,\t\r\x03\x16\x18\x1A\x01яЖ"))
        EXPECT_FALSE(IsMessageKeyAllowed(c)) << int(c);
}

TEST(CommandLineTest, Table)
{
    struct Case { std::vector<std::wstring> args; StartAction action; };
    const Case cases[] = {
        {{}, StartAction::ShowWindow},
        {{L"/Register"}, StartAction::Register},
        {{L"-regserver"}, StartAction::Register},
        {{L"/REGSERVER"}, StartAction::Register},
        {{L"/Unregister"}, StartAction::Unregister},
        {{L"-UnRegServer"}, StartAction::Unregister},
        {{L"/Embedding"}, StartAction::Embedding},
        {{L"-automation"}, StartAction::Embedding},
        {{L"Regserver"}, StartAction::ShowWindow},    // needs "/" or "-"
        {{L"/Regserverx"}, StartAction::ShowWindow},
        {{L"/x", L"/Embedding", L"/Unregserver"}, StartAction::Unregister},
        {{L"/"}, StartAction::ShowWindow},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseCommandLine(c.args), c.action) << (c.args.empty() ? "" : std::string(c.args[0].begin(), c.args[0].end()));
}

TEST(PortSettingsInputTest, TimeoutTable)
{
    struct Case { std::wstring text; int32_t value; };
    const Case cases[] = {{L"150", 150}, {L"", 200}, {L"0", 200}, {L"abc", 200}, {L"75ms", 75},
                          {L"  -5", -5}, {L"+12", 12}, {L"99999999999", INT32_MAX}, {L"200", 200}};
    for (const Case& c : cases)
        EXPECT_EQ(TimeoutFromText(c.text), c.value) << std::string(c.text.begin(), c.text.end());
}

TEST(PortSettingsInputTest, SpeedTable)
{
    EXPECT_EQ(SpeedToSend(3, L"19200"), 19200);
    EXPECT_EQ(SpeedToSend(6, L""), 115200);
    EXPECT_EQ(SpeedToSend(0, L"whatever"), 2400);
    EXPECT_EQ(SpeedToSend(-1, L"9600"), 9600);
    EXPECT_EQ(SpeedToSend(-1, L"9601"), std::nullopt);
    EXPECT_EQ(SpeedToSend(-1, L""), std::nullopt);
    EXPECT_EQ(SpeedToSend(7, L"x"), std::nullopt);
}

}  // namespace
}  // namespace pk::testapp

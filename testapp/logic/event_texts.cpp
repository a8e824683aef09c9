#include "testapp/logic/event_texts.h"

#include <algorithm>

#include "core/codecs/hex_bytes.h"
#include "core/codecs/windows1251_text.h"
#include "core/device/device_identity.h"
#include "core/device/device_reports.h"
#include "core/protocol/frame.h"
#include "testapp/logic/device_mode_texts.h"
#include "testapp/resources/user_texts.h"

namespace pk::testapp {

namespace {

constexpr size_t kErrorIndex = kFrameOffsetError;
// The device-type text reads the fixed bytes 6 to 22; the name starts at 23.
constexpr size_t kDeviceTypeFixedEnd = kIdentityNameOffset;
constexpr size_t kDeviceTypeMinimum = 18;

std::wstring Number(int64_t value)
{
    const std::string digits = std::to_string(value);
    return std::wstring(digits.begin(), digits.end());
}

// printf's "%d" of a 32-bit value.
std::wstring Signed(uint32_t value)
{
    return Number(static_cast<int32_t>(value));
}

// printf's "%2X": upper-case hexadecimal, at least two characters, padded with spaces.
std::wstring Hex2(uint32_t value)
{
    static const wchar_t kDigits[] = L"0123456789ABCDEF";
    std::wstring text;
    do {
        text.insert(text.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    if (text.size() < 2)
        text.insert(text.begin(), L' ');
    return text;
}

std::wstring ErrorCodeLine(const std::vector<uint8_t>& answer)
{
    return L"Код ошибки:" + Number(answer[kErrorIndex]) + L"\r\n";
}

std::wstring StateName(uint8_t state)
{
    switch (state) {
    case kStateNormalControl: return L"Контроль (нормальное состояние)";
    case kStateResetPressed: return L"Нажата кнопка Reset";
    case kStateResetShortPress: return L"Короткое нажатие кнопки Reset";
    case kStateResetLongPress: return L"Длинное нажатие кнопки Reset";
    case kStatePowerOffDelay: return L"Задержка перед отключением, по команде \"Отключение с задержкой\"";
    default: return L"";
    }
}

std::wstring StateFlagName(uint8_t flag)
{
    switch (flag) {
    case kFlagAutoOnJumper: return L"положение джампера AutoOn";
    case kFlagPowerSensor: return L"состояние датчика питания";
    case kFlagSensor2: return L"состояние датчика 2";
    case kFlagPowerSupply: return L"состояние БП";
    case kFlagComputerOn: return L"состояние компьютера";
    default: return L"";
    }
}

}  // namespace

std::wstring ByteLine(const uint8_t* bytes, size_t count)
{
    const std::string hex = count != 0 ? " " + HexBytes(bytes, count) : std::string();
    return std::wstring(hex.begin(), hex.end()) + L" (hex)";
}

std::wstring DriverErrorText(uint32_t resultCode, const std::wstring& description, uint8_t cmd)
{
    return L"Код возврата: " + Signed(resultCode) + L"\r\nОписание ошибки: " + description +
           L"\r\nТип ошибки: 1\r\nКоманда: " + Number(cmd) + L" (" + Hex2(cmd) + L" hex)\r\n";
}

std::wstring OtherErrorText(uint32_t resultCode, uint32_t win32ErrorCode, uint32_t errorType, uint8_t cmd)
{
    return L"Код возврата: " + Signed(resultCode) + L"\r\nКод Win32: " + Signed(win32ErrorCode) +
           L"\r\nТип ошибки: " + Signed(errorType) + L"\r\nКоманда: " + Number(cmd) + L"\r\n";
}

// The device answers a press or a pulse only after acting on it, so a lost answer may hide a
// press that was carried out; the driver does not send it again, and the user is pointed at
// the button that shows what the device did: the state request of "1. Общие" for presses, the
// relay request of "8. Power Interrupter" for pulses (both buttons read "Запрос состояния").
std::wstring UnansweredActionLine(uint8_t cmd)
{
    constexpr size_t kCommonPage = 0, kPowerInterrupterPage = 7;
    const std::wstring start = L"Команда могла дойти до устройства, хотя ответ на нее не пришел: ";
    switch (cmd) {
    case kCmdButtonsControl:
        return start + L"состояние устройства покажет кнопка \"Запрос состояния\" на странице \"" +
               kPageTitles[kCommonPage] + L"\"\r\n";
    case kCmdImpulseRelayState:
        return start + L"состояние реле покажет кнопка \"Запрос состояния\" на странице \"" +
               kPageTitles[kPowerInterrupterPage] + L"\"\r\n";
    default:
        return L"";
    }
}

// Needs the fixed bytes 6 to 22, so at least 23 bytes; the caller checks. The name runs from
// index 23 to LEN + 3, cut at the end of the array. The name is the device's Windows-1251
// text (the Overview's convention), so it is decoded as such.
std::wstring DeviceTypeText(const std::vector<uint8_t>& a)
{
    // The name is the message's bytes after the fixed fields, up to its first zero byte, as
    // table and field names are: a zero would end the whole text where the window shows it.
    const DeviceIdentity identity = DecodeDeviceIdentity(a.data(), a.size());
    const std::u16string wide =
        Windows1251NameToUtf16(reinterpret_cast<const uint8_t*>(identity.name.data()), identity.name.size());
    const std::wstring name(wide.begin(), wide.end());
    // The fixed fields are read where the answer has them, whatever LEN says (the caller
    // checks that it holds them).
    auto b = [&a](size_t i) { return Number(a[i]); };
    std::wstring text = L"Тип устройства: " + b(6) + L"." + b(7) + L"\r\nВерсия протокола для данного устройства: " +
                        b(8) + L"." + b(9) + L"\r\nВерсия ПО: " + b(10) + L"." + b(11) + L"\r\nДата ПО: " + b(12) +
                        L"." + b(13) + L"." + b(14) + L"\r\nСерийный номер устройства:";
    for (size_t i = kFrameOffsetData + 9; i < kIdentityNameOffset; ++i)
        text += L" " + b(i);
    text += L"\r\n" + name + L"\r\n" + ErrorCodeLine(a);
    return text;
}

// A speed code above 6 names no speed of the table: the text then shows "?" and the code in
// parentheses.
std::wstring PortSettingsText(const PortSettingsReport& settings, uint8_t error)
{
    const std::wstring speed =
        settings.baudRate ? Number(*settings.baudRate) : L"? (" + Number(settings.speedCode) + L")";
    return L"Cкорость обмена: " + speed + L"\r\nТайм-аут приема байта: " + Signed(settings.byteTimeoutMs) +
           L" мс.\r\nКод ошибки:" + Number(error) + L"\r\n";
}

// An answer that ends after the mode gives no reason.
std::wstring DeviceModeText(const DeviceModeReport& mode, uint8_t error)
{
    std::wstring text;
    if (!mode.Programming()) {
        text = L"Режим работы устройства: рабочий";
    } else {
        text = L"Режим работы устройства: режим программирования\r\nПричина перехода: ";
        if (mode.reason)
            text += ModeChangeReason(*mode.reason);
    }
    return text + L"\r\nКод ошибки:" + Number(error);
}

std::wstring StateText(const DeviceStateReport& state, uint8_t error)
{
    std::wstring text =
        L"Состояние устройства:\r\n" + StateName(state.state) + L"\r\nФлаги состояния устройства:\r\n";
    for (const uint8_t flag : kStateFlags)
        text += std::wstring(state.Flag(flag) ? L"1 - " : L"0 - ") + StateFlagName(flag) + L"\r\n";
    return text + L"Код ошибки:" + Number(error);
}

// Decisions for answers too short for their text: an answer without the error byte (fewer
// than 6 bytes) leaves the result field alone; one that holds the error byte but not, before
// its checksum, the data its text needs shows the error-code line only, as an answer to an
// unlisted command would. A device-type answer shows its text only when all fixed fields
// (bytes 6 to 22) are there; shorter ones leave the field alone, as those of fewer than 18
// bytes always did.
ResponseOutcome DescribeResponse(uint8_t cmd, const std::vector<uint8_t>& a, bool stateRequested)
{
    ResponseOutcome outcome;
    if (a.size() <= kErrorIndex)
        return outcome;
    auto set = [&outcome](std::wstring text) {
        outcome.setsResult = true;
        outcome.result = std::move(text);
    };
    switch (cmd) {
    case kCmdGetDeviceType:
        static_assert(kDeviceTypeMinimum < kDeviceTypeFixedEnd);
        if (a.size() >= kDeviceTypeFixedEnd)
            set(DeviceTypeText(a));
        break;
    case kCmdGetPortSettings:
        if (const auto settings = DecodePortSettingsReport(a.data(), a.size()))
            set(PortSettingsText(*settings, a[kErrorIndex]));
        else
            set(ErrorCodeLine(a));
        break;
    case kCmdGetTableStruct:
        break;
    case kCmdGetDeviceMode:
        if (const auto mode = DecodeDeviceModeReport(a.data(), a.size()))
            set(DeviceModeText(*mode, a[kErrorIndex]));
        else
            set(ErrorCodeLine(a));
        break;
    case kCmdGetState:
        if (const auto state = DecodeDeviceStateReport(a.data(), a.size())) {
            if (stateRequested) {
                set(StateText(*state, a[kErrorIndex]));
                outcome.clearsStateRequest = true;
            }
        } else {
            set(ErrorCodeLine(a));
        }
        break;
    default:
        set(ErrorCodeLine(a));
        break;
    }
    return outcome;
}

std::wstring RelayStateText(const RelayStates& states)
{
    std::wstring text = L"OnGetRelayState\r\n";
    for (size_t i = 0; i < states.size(); ++i) {
        if (i > 0)
            text += L", ";
        text += L"Реле " + std::to_wstring(i + 1) + (states[i] != 0 ? L": вкл." : L": выкл.");
    }
    return text;
}

}  // namespace pk::testapp

#include "testapp/logic/event_texts.h"

#include <algorithm>

#include "core/codecs/hex_bytes.h"
#include "core/codecs/little_endian.h"
#include "core/codecs/windows1251_text.h"
#include "core/device/device_identity.h"
#include "core/device/line_speeds.h"
#include "core/protocol/frame.h"
#include "testapp/logic/device_mode_texts.h"

namespace pk::testapp {

namespace {

constexpr size_t kErrorIndex = kFrameOffsetError;
constexpr size_t kDataIndex = kFrameOffsetData;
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

uint32_t Le32(const std::vector<uint8_t>& a, size_t at)
{
    return static_cast<uint32_t>(ReadLittleEndian(a.data() + at, 4));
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

// Needs bytes 6 to 10 (at least 11 bytes); the caller checks. A speed code above 6 names no
// speed of the table: the text then shows "?" and the code in parentheses.
std::wstring PortSettingsText(const std::vector<uint8_t>& a)
{
    const uint8_t code = a[kDataIndex];
    const std::optional<int32_t> known = SpeedOfCode(code);
    const std::wstring speed = known ? Number(*known) : L"? (" + Number(code) + L")";
    return L"Cкорость обмена: " + speed + L"\r\nТайм-аут приема байта: " + Signed(Le32(a, 7)) + L" мс.\r\n" +
           ErrorCodeLine(a);
}

// Needs byte 6 (at least 7 bytes); the caller checks. Byte 7 is read only when present: an
// answer without it gives no reason.
std::wstring DeviceModeText(const std::vector<uint8_t>& a)
{
    std::wstring text;
    if (a[kDataIndex] == 0) {
        text = L"Режим работы устройства: рабочий";
    } else {
        text = L"Режим работы устройства: режим программирования\r\nПричина перехода: ";
        if (a.size() > 7)
            text += ModeChangeReason(a[7]);
    }
    return text + L"\r\nКод ошибки:" + Number(a[kErrorIndex]);
}

// Needs bytes 6 and 7 (at least 8 bytes); the caller checks.
std::wstring StateText(const std::vector<uint8_t>& a)
{
    std::wstring text = L"Состояние устройства:\r\n";
    switch (a[6]) {
    case 1: text += L"Контроль (нормальное состояние)"; break;
    case 2: text += L"Нажата кнопка Reset"; break;
    case 3: text += L"Короткое нажатие кнопки Reset"; break;
    case 4: text += L"Длинное нажатие кнопки Reset"; break;
    case 5: text += L"Задержка перед отключением, по команде \"Отключение с задержкой\""; break;
    default: break;
    }
    text += L"\r\nФлаги состояния устройства:\r\n";
    static const wchar_t* const kFlags[] = {L"положение джампера AutoOn", L"состояние датчика питания",
                                            L"состояние датчика 2", L"состояние БП", L"состояние компьютера"};
    for (unsigned bit = 0; bit < 5; ++bit)
        text += std::wstring((a[7] >> bit) & 1 ? L"1 - " : L"0 - ") + kFlags[bit] + L"\r\n";
    return text + L"Код ошибки:" + Number(a[kErrorIndex]);
}

// Decisions for answers too short for their text: an answer without the error byte (fewer
// than 6 bytes) leaves the result field alone; one that holds the error byte but not the
// data its text needs shows the error-code line only, as an answer to an unlisted command
// would. A device-type answer shows its text only when all fixed fields (bytes 6 to 22) are
// there; shorter ones leave the field alone, as those of fewer than 18 bytes always did.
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
        set(a.size() >= 11 ? PortSettingsText(a) : ErrorCodeLine(a));
        break;
    case kCmdGetTableStruct:
        break;
    case kCmdGetDeviceMode:
        set(a.size() > kDataIndex ? DeviceModeText(a) : ErrorCodeLine(a));
        break;
    case kCmdGetState:
        if (a.size() <= 7) {
            set(ErrorCodeLine(a));
        } else if (stateRequested) {
            set(StateText(a));
            outcome.clearsStateRequest = true;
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

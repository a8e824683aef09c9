// The Russian texts that the dialogs show besides those of their templates.
#pragma once

namespace pk::dialogs::texts {

// Wide string constants, declared inline so that every source file including them shares one
// definition. The error caption comes first, then the messages of the connection properties
// dialog, then the search dialog's column titles, row text and errors.
inline constexpr wchar_t kErrorCaption[] = L"Ошибка";
inline constexpr wchar_t kNoPort[] = L"Не выбран COM порт";
inline constexpr wchar_t kNoSpeed[] = L"Не выбрана скорость обмена";
inline constexpr wchar_t kNoByteTimeout[] = L"Не задан тайм-аут байта";
inline constexpr wchar_t kNoCommandTimeout[] = L"Не задан тайм-аут команды";
inline constexpr wchar_t kConnected[] = L"Соединение установлено";
inline constexpr wchar_t kNotConnected[] = L"Соединение не установлено";

inline constexpr wchar_t kColumnPort[] = L"Порт";
inline constexpr wchar_t kColumnSpeed[] = L"Скорость";
inline constexpr wchar_t kColumnName[] = L"Название";
// Written to the name column after each failed probe, until a speed that answers puts the name
// there.
inline constexpr wchar_t kDeviceNotFound[] = L"Устройство не найдено";
inline constexpr wchar_t kNothingSelected[] = L"Не выделено ни одного устройства";
inline constexpr wchar_t kNoDeviceOnPort[] = L"Выбранный порт не содержит необходимого устройства";

}  // namespace pk::dialogs::texts

// The captions by which the window tests find the windows of the test program and of the
// driver's dialogs, spelled out as a person reads them on the screen.
#pragma once

namespace pk::test::ui {

inline constexpr wchar_t kMainCaption[] = L"Тест Pelta Kestra 17' версия: 0.9.0.3";
inline constexpr wchar_t kProgramTitle[] = L"PeltaKestra17Test";  // the program's message boxes
inline constexpr wchar_t kPropertiesCaption[] = L"Свойства подключения";
inline constexpr wchar_t kSearchCaption[] = L"Поиск устройства";
inline constexpr wchar_t kEditorCaption[] = L"Редактирование значения ячейки";
inline constexpr wchar_t kErrorCaption[] = L"Ошибка";

}  // namespace pk::test::ui

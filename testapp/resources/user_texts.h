// The test program's own texts that its code shows (message boxes, status lines, the page
// list), in one place beside the dialog templates. The texts built from the driver's answers
// are in testapp/logic/event_texts.cpp, those of stopped uploads and reads in
// testapp/logic/transfer_stops.cpp.
#pragma once

namespace pk::testapp {

// The main window.
inline constexpr wchar_t kProgramTitle[] = L"PeltaKestra17Test";
inline constexpr wchar_t kProgramVersion[] = L"0.9.0.3";
inline constexpr wchar_t kNoServerMessage[] = L"Не инсталирован COM сервер";
inline constexpr wchar_t kResetsPausedText[] = L"Сброс сторожевого таймера приостановлен до подключения";
inline constexpr int kPageCount = 8;
inline constexpr const wchar_t* kPageTitles[kPageCount] = {
    L"1. Общие",   L"2. Таблицы",   L"3. Прошивка",  L"4. Память",
    L"5. Кнопки МП", L"6. Сообщения", L"7. Watch Dog", L"8. Power Interrupter",
};

// "1. Общие".
inline constexpr wchar_t kNoSpeedMessage[] = L"Скорость обмена не выбрана из списка";
inline constexpr wchar_t kNegativeTimeoutMessage[] = L"Тайм-аут не может быть отрицательным";

// "2. Таблицы" and its cell editor.
inline constexpr wchar_t kNoAnswerText[] = L"Нет ответа от устройства";
inline constexpr wchar_t kValuesMissingText[] = L"Получены не все значения таблицы";
inline constexpr wchar_t kGridNamesTitle[] = L"Поля\\Ряды";
inline constexpr wchar_t kCellErrorCaption[] = L"Ошибка";
inline constexpr wchar_t kTextTooLongMessage[] = L"Введенный строковой параметр больше чем допустимая длина значений поля";
inline constexpr wchar_t kValueOutOfRangeMessage[] = L"Введенное значение выходит за границы диапозона";

// "3. Прошивка" and "4. Память": the file dialogs' filter.
inline constexpr wchar_t kAllFilesFilter[] = L"Все файлы\0*.*\0";

// "4. Память".
inline constexpr wchar_t kNoMemoryTypeMessage[] = L"Не выбран тип памяти";
inline constexpr wchar_t kFileNotWritableMessage[] = L"Файл не может быть записан: ";

// "7. Watch Dog".
inline constexpr wchar_t kResetLoopRunningText[] = L"Сброс таймера выполняется";
inline constexpr wchar_t kResetLoopPausedText[] = L"Сброс таймера приостановлен: нет подключения к устройству";

// "8. Power Interrupter".
inline constexpr wchar_t kPulseTimeRangeMessage[] = L"Время импульса должно быть от 0 до 65535 мс";

}  // namespace pk::testapp

/*
 * Puts the device's mode and the reason for its change into Russian words by plain lookup.
 */
#include "testapp/logic/device_mode_texts.h"

namespace pk::testapp {

std::wstring ModeChangeReason(uint8_t purpose)
{
    switch (purpose) {
    case 0: return L"резерв";
    case 1: return L"ошибка контрольной суммы ПЗУ";
    case 2: return L"выполнение команды \"Переход в режим программирования и начало прошивки\"";
    case 3: return L"при выключении питания закорочены выводы";
    default: return L"";
    }
}

std::wstring FirmwareModeText(uint8_t mode, uint8_t purpose)
{
    if (mode == 0)
        return L"рабочий";
    // Reached for every mode but 0, not for kProgrammingMode alone; an unknown purpose adds
    // nothing after the label.
    return L"программирования, причина перехода: " + ModeChangeReason(purpose);
}

}  // namespace pk::testapp

#include "driver/server/error_texts.h"

#include <windows.h>

#include "driver/server/com_module.h"
#include "driver/server/resource_ids.h"

namespace pk::com {

namespace {

bool LoadText(uint64_t id, std::wstring* text)
{
    // String ids are 16-bit: a code beyond that range has no text of its own.
    if (id > 0xFFFF)
        return false;
    const wchar_t* resource = nullptr;
    const int length = LoadStringW(ModuleHandle(), UINT(id), reinterpret_cast<wchar_t*>(&resource), 0);
    if (length <= 0 || resource == nullptr)
        return false;
    text->assign(resource, size_t(length));
    return true;
}

std::wstring TextOrDefault(uint64_t id)
{
    std::wstring text;
    if (LoadText(id, &text) || LoadText(IDS_NO_ERROR_DESCRIPTION, &text))
        return text;
    return L"Нет описания для данного кода ошибки";  // the module lost its resources
}

}  // namespace

std::wstring DeviceErrorDescription(uint8_t errorCode)
{
    return TextOrDefault(uint64_t(IDS_DEVICE_ERROR_BASE) + errorCode);
}

std::wstring DriverErrorDescription(uint32_t errorCode)
{
    return TextOrDefault(uint64_t(IDS_DRIVER_ERROR_BASE) + errorCode);
}

}  // namespace pk::com

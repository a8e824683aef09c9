#include "driver/server/install_scope.h"

#include <cwctype>

namespace pk::com {

namespace {

bool EqualsIgnoringCase(const wchar_t* text, const wchar_t* word)
{
    for (; *text != L'\0' && *word != L'\0'; ++text, ++word) {
        if (std::towlower(*text) != std::towlower(*word))
            return false;
    }
    return *text == L'\0' && *word == L'\0';
}

}  // namespace

InstallScope ParseInstallScope(const wchar_t* commandLine)
{
    if (commandLine == nullptr || *commandLine == L'\0' || EqualsIgnoringCase(commandLine, L"machine"))
        return InstallScope::Machine;
    if (EqualsIgnoringCase(commandLine, L"user"))
        return InstallScope::User;
    return InstallScope::Unknown;
}

CUserClassesRoot::CUserClassesRoot()
{
    LONG status = RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Classes", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &userClasses_, nullptr);
    if (status == ERROR_SUCCESS)
        status = RegOverridePredefKey(HKEY_CLASSES_ROOT, userClasses_);
    status_ = HRESULT_FROM_WIN32(status);
}

CUserClassesRoot::~CUserClassesRoot()
{
    if (SUCCEEDED(status_))
        RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    if (userClasses_ != nullptr)
        RegCloseKey(userClasses_);
}

}  // namespace pk::com

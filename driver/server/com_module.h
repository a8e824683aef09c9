// The driver module's own state: its handle, its path and the count of living objects and
// server locks that DllCanUnloadNow reports.
#pragma once

#include <windows.h>

#include <string>

namespace pk::com {

HMODULE ModuleHandle();
void SetModuleHandle(HMODULE module);
std::wstring ModulePath();

void LockModule();
void UnlockModule();
bool ModuleInUse();

}  // namespace pk::com

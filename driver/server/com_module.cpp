#include "driver/server/com_module.h"

namespace pk::com {

namespace {
HMODULE g_module = nullptr;
LONG g_locks = 0;
}  // namespace

HMODULE ModuleHandle()
{
    return g_module;
}

void SetModuleHandle(HMODULE module)
{
    g_module = module;
}

std::wstring ModulePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(g_module, &path[0], DWORD(path.size()));
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

void LockModule()
{
    InterlockedIncrement(&g_locks);
}

void UnlockModule()
{
    InterlockedDecrement(&g_locks);
}

bool ModuleInUse()
{
    return InterlockedCompareExchange(&g_locks, 0, 0) != 0;
}

}  // namespace pk::com

// What an emulator started with --counters has counted, by name ("requests",
// "watchdog_feeds", "watchdog_resets", ...), as of the last request it served. The runner
// keeps the file of COMn in the folder PK_EMU_COUNTERS_DIR names (see run-under-wine.sh).
#pragma once

#include <windows.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <string>

namespace pk::test {

inline std::map<std::string, uint64_t> EmulatorCounters(const std::wstring& port)
{
    wchar_t folder[1024];
    const DWORD length = GetEnvironmentVariableW(L"PK_EMU_COUNTERS_DIR", folder, 1024);
    const std::wstring path = (length > 0 && length < 1024 ? std::wstring(folder) : L"") + L"\\com" + port + L".counters";
    std::ifstream in(std::string(path.begin(), path.end()));  // the folder's path is ASCII
    std::map<std::string, uint64_t> counters;
    std::string name;
    uint64_t value = 0;
    while (in >> name >> value)
        counters[name] = value;
    return counters;
}

}  // namespace pk::test

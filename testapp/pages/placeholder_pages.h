// The pages that the next issues build (Parts 6.1 to 6.7), empty for now: each has its
// template, its list entry and the operations the main window and the event sink call on it,
// which do nothing yet.
#pragma once

#include <oaidl.h>

#include <cstdint>

#include "testapp/shell/page.h"
#include "testapp/shell/resource_ids.h"

namespace pk::testapp {

// Page 1, "2. Таблицы" (Part 6.1).
class CTablesCmds final : public CPage {
public:
    explicit CTablesCmds(CPeltaKestra17TestDlg* mainDlg) : CPage(mainDlg, IDD_TABLES_CMDS) {}
    // Called by the event sink on the driver's worker thread.
    void OnGetFieldValue(uint8_t, uint8_t, int32_t, const VARIANT*) {}
    void OnGetTableStruct(uint8_t, const wchar_t*, uint8_t, int32_t) {}
    void OnGetFieldStruct(uint8_t, uint8_t, const wchar_t*, uint8_t, uint8_t, int64_t, int64_t) {}
    void OnTableNotDefined(uint8_t) {}
};

// Page 2, "3. Прошивка" (Part 6.3).
class CFirmware final : public CPage {
public:
    explicit CFirmware(CPeltaKestra17TestDlg* mainDlg) : CPage(mainDlg, IDD_FIRMWARE) {}
    void OnGetDeviceMode(uint8_t, uint8_t) {}
};

// Page 3, "4. Память" (Part 6.4).
class CMemory final : public CPage {
public:
    explicit CMemory(CPeltaKestra17TestDlg* mainDlg) : CPage(mainDlg, IDD_MEMORY) {}
    void OnGetMemorySize(uint8_t, int32_t) {}
};

// Page 4, "5. Кнопки МП" (Part 6.7).
class CButtons final : public CPage {
public:
    explicit CButtons(CPeltaKestra17TestDlg* mainDlg) : CPage(mainDlg, IDD_BUTTONS) {}
};

// Page 6, "7. Watch Dog" (Part 6.5).
class CWatchdog final : public CPage {
public:
    explicit CWatchdog(CPeltaKestra17TestDlg* mainDlg) : CPage(mainDlg, IDD_WATCHDOG) {}
    // Ends the reset loop before it returns (no loop yet).
    void StopResetLoop() {}
};

// Page 7, "8. Power Interrupter" (Part 6.6).
class CPowerInterupter final : public CPage {
public:
    explicit CPowerInterupter(CPeltaKestra17TestDlg* mainDlg) : CPage(mainDlg, IDD_POWER_INTERUPTER) {}
};

}  // namespace pk::testapp

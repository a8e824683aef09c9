// Page 1, "2. Таблицы". Empty until its issue builds it: the template, the list
// entry and the operations that the main window and the event sink call on it, which do
// nothing yet.
#pragma once

#include <oaidl.h>

#include <cstdint>

#include "testapp/shell/page.h"
#include "testapp/shell/resource_ids.h"

namespace pk::testapp {

class CTablesCmds final : public CPage {
public:
    explicit CTablesCmds(CPeltaKestra17TestDlg* mainDlg) : CPage(mainDlg, IDD_TABLES_CMDS) {}
    // Called by the event sink on the driver's worker thread.
    void OnGetFieldValue(uint8_t, uint8_t, int32_t, const VARIANT*) {}
    void OnGetTableStruct(uint8_t, const wchar_t*, uint8_t, int32_t) {}
    void OnGetFieldStruct(uint8_t, uint8_t, const wchar_t*, uint8_t, uint8_t, int64_t, int64_t) {}
    void OnTableNotDefined(uint8_t) {}
};

}  // namespace pk::testapp

// Page 6, "7. Watch Dog" (Part 6.5). Empty until its issue builds it: the template, the list
// entry and the operations that the main window and the event sink call on it, which do
// nothing yet.
#pragma once

#include "testapp/shell/page.h"
#include "testapp/shell/resource_ids.h"

namespace pk::testapp {

class CWatchdog final : public CPage {
public:
    explicit CWatchdog(CPeltaKestra17TestDlg* mainDlg) : CPage(mainDlg, IDD_WATCHDOG) {}
    // Ends the reset loop before it returns (no loop yet).
    void StopResetLoop() {}
};

}  // namespace pk::testapp

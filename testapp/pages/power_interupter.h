// Page 7, "8. Power Interrupter" (Part 6.6). Empty until its issue builds it: the template, the list
// entry and the operations that the main window and the event sink call on it, which do
// nothing yet.
#pragma once

#include "testapp/shell/page.h"
#include "testapp/shell/resource_ids.h"

namespace pk::testapp {

class CPowerInterupter final : public CPage {
public:
    explicit CPowerInterupter(CPeltaKestra17TestDlg* mainDlg) : CPage(mainDlg, IDD_POWER_INTERUPTER) {}
};

}  // namespace pk::testapp

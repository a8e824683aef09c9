// Page 2, "3. Прошивка" (Part 6.3). Empty until its issue builds it: the template, the list
// entry and the operations that the main window and the event sink call on it, which do
// nothing yet.
#pragma once

#include <cstdint>

#include "testapp/shell/page.h"
#include "testapp/shell/resource_ids.h"

namespace pk::testapp {

class CFirmware final : public CPage {
public:
    explicit CFirmware(CPeltaKestra17TestDlg* mainDlg) : CPage(mainDlg, IDD_FIRMWARE) {}
    void OnGetDeviceMode(uint8_t, uint8_t) {}
};

}  // namespace pk::testapp

// Page 3, "4. Память" (Part 6.4). Empty until its issue builds it: the template, the list
// entry and the operations that the main window and the event sink call on it, which do
// nothing yet.
#pragma once

#include <cstdint>

#include "testapp/shell/page.h"
#include "testapp/shell/resource_ids.h"

namespace pk::testapp {

class CMemory final : public CPage {
public:
    explicit CMemory(CPeltaKestra17TestDlg* mainDlg) : CPage(mainDlg, IDD_MEMORY) {}
    void OnGetMemorySize(uint8_t, int32_t) {}
};

}  // namespace pk::testapp

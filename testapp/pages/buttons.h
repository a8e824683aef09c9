// Page 4, "5. Кнопки МП" (Part 6.7). Empty until its issue builds it: the template, the list
// entry and the operations that the main window and the event sink call on it, which do
// nothing yet.
#pragma once

#include "testapp/shell/page.h"
#include "testapp/shell/resource_ids.h"

namespace pk::testapp {

class CButtons final : public CPage {
public:
    explicit CButtons(CPeltaKestra17TestDlg* mainDlg) : CPage(mainDlg, IDD_BUTTONS) {}
};

}  // namespace pk::testapp

// CButtons, page 4 "5. Кнопки МП": five buttons, each one ButtonsControl call with its own
// single-bit value (RESET, POWER, long POWER, delayed power-off and its cancelling).
#pragma once

#include "testapp/pages/page.h"
#include "testapp/resources/resource_ids.h"

namespace pk::testapp {

class CButtons final : public CPage {
public:
    explicit CButtons(IPageHost* mainDlg) : CPage(mainDlg, IDD_BUTTONS) {}

private:
    bool OnCommand(int id, int code, HWND control) override;
};

}  // namespace pk::testapp

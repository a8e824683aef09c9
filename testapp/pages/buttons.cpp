/*
 * Turns a button click into one ButtonsControl call, with the value found beside the control's id
 * in a table. An id that is not in the table is left unhandled.
 */
#include "testapp/pages/buttons.h"

#include <cstdint>
#include <string>

namespace pk::testapp {

namespace {

struct ButtonValue {
    int id;
    uint8_t btnState;
};

constexpr ButtonValue kButtonValues[] = {
    {IDC_PRESS_RESET, 0x01},       {IDC_PRESS_POWER, 0x02},      {IDC_PRESS_POWER_LONG, 0x04},
    {IDC_DELAYED_POWER_OFF, 0x08}, {IDC_CANCEL_POWER_OFF, 0x10},
};

}  // namespace

bool CButtons::OnCommand(int id, int code, HWND)
{
    if (code != BN_CLICKED)
        return false;
    for (const ButtonValue& button : kButtonValues) {
        if (button.id != id)
            continue;
        // Without a driver nothing is logged or sent, yet the click still counts as handled.
        if (IPeltaKestra17* driver = m_pMainDlg->Driver()) {
            m_pMainDlg->LogCall(L"ButtonsControl " + std::to_wstring(button.btnState));
            driver->ButtonsControl(button.btnState);
        }
        return true;
    }
    return false;
}

}  // namespace pk::testapp

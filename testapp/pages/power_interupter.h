// CPowerInterupter, page 7 "8. Power Interrupter": sets, pulses and asks for the states of
// the four power-interrupter relays. The state flags byte comes from the eight check boxes
// at the moment of the click; the answer to a query is shown by the event sink.
#pragma once

#include <cstdint>

#include "testapp/pages/page.h"
#include "testapp/resources/resource_ids.h"

namespace pk::testapp {

class CPowerInterupter final : public CPage {
public:
    explicit CPowerInterupter(IPageHost* mainDlg) : CPage(mainDlg, IDD_POWER_INTERUPTER) {}

private:
    bool OnCommand(int id, int code, HWND control) override;
    uint8_t StateFlags() const;
};

}  // namespace pk::testapp

// CPowerInterupter, page 7 "8. Power Interrupter": sets, pulses and asks for the states of
// the four power-interrupter relays. The state flags byte comes from the eight check boxes
// at the moment of the click; the answer to a query is shown by the event sink.
#pragma once

#include <cstdint>

#include "testapp/shell/page.h"
#include "testapp/shell/resource_ids.h"

namespace pk::testapp {

// The longest pulse the request can carry (16 bits of milliseconds).
inline constexpr int32_t kMaxPulseTimeMs = 0xFFFF;
inline constexpr wchar_t kPulseTimeRangeMessage[] = L"Время импульса должно быть от 0 до 65535 мс";

class CPowerInterupter final : public CPage {
public:
    explicit CPowerInterupter(CPeltaKestra17TestDlg* mainDlg) : CPage(mainDlg, IDD_POWER_INTERUPTER) {}

private:
    bool OnCommand(int id, int code, HWND control) override;
    uint8_t StateFlags() const;
};

}  // namespace pk::testapp

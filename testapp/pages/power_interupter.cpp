/*
 * Turns clicks on the three relay buttons into driver calls. A query goes out at once; setting and
 * pulsing first gather the flags byte from the check boxes, and pulsing also needs a time from the
 * edit field. Each call is logged just before it is made.
 */
#include "testapp/pages/power_interupter.h"

#include <string>

#include "core/device/request_builders.h"
#include "testapp/logic/int_text.h"
#include "testapp/logic/relay_flags.h"
#include "testapp/resources/user_texts.h"
#include "ui/controls.h"

namespace pk::testapp {

namespace {

// The check box of each bit of the state flags byte.
constexpr int kRelayBoxes[kRelayFlagCount] = {
    IDC_RELAY1,      IDC_RELAY2,      IDC_RELAY3,      IDC_RELAY4,
    IDC_RELAY1_MASK, IDC_RELAY2_MASK, IDC_RELAY3_MASK, IDC_RELAY4_MASK,
};

}  // namespace

// Position in kRelayBoxes decides the place in `ticked`: with relay 1 and its mask ticked, entries
// 0 and 4 are set.
uint8_t CPowerInterupter::StateFlags() const
{
    RelayBoxes ticked{};
    for (size_t bit = 0; bit < kRelayFlagCount; ++bit)
        ticked[bit] = ui::CCheckBox(Handle(), kRelayBoxes[bit]).IsChecked();
    return RelayStateFlags(ticked);
}

bool CPowerInterupter::OnCommand(int id, int code, HWND)
{
    if (code != BN_CLICKED || (id != IDC_SET_RELAYS && id != IDC_PULSE_RELAYS && id != IDC_GET_RELAYS))
        return false;
    IPeltaKestra17* driver = m_pMainDlg->Driver();
    // Without a driver the click still counts as handled, and nothing is logged.
    if (driver == nullptr)
        return true;
    if (id == IDC_GET_RELAYS) {
        m_pMainDlg->LogCall(L"PIGetRelayState");
        driver->PIGetRelayState();
        return true;
    }
    const uint8_t flags = StateFlags();
    if (id == IDC_SET_RELAYS) {
        m_pMainDlg->LogCall(L"PISetRelayState " + std::to_wstring(flags));
        driver->PISetRelayState(flags);
    } else {
        // The time travels as 16 bits: anything else would pulse for some other time.
        const int32_t time = IntFromText(ui::CEdit(Handle(), IDC_IMPULSE_TIME).Text());
        // The check precedes both the log and the call, so a refused time leaves no trace of a
        // pulse; 0 and kMaxPulseTimeMs themselves are accepted.
        if (time < 0 || time > kMaxPulseTimeMs) {
            MessageBoxW(Handle(), kPulseTimeRangeMessage, kProgramTitle, MB_OK | MB_ICONWARNING);
            return true;
        }
        m_pMainDlg->LogCall(L"PIImpulseRelayState " + std::to_wstring(flags) + L" " + std::to_wstring(time));
        driver->PIImpulseRelayState(flags, time);
    }
    return true;
}

}  // namespace pk::testapp

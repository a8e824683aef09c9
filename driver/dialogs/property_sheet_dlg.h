// Dialog 104, "Свойства подключения": a person chooses port, speed and the two read
// time-outs, may test them or search for the device, and confirms with OK. The dialog only
// returns the choice; the driver object stays as it was.
#pragma once

#include <optional>

#include "driver/dialogs/dialog_driver.h"
#include "driver/dialogs/driver_dialogs.h"
#include "driver/dialogs/event_sink.h"
#include "driver/dialogs/settings_checks.h"
#include "ui/dialog.h"

namespace pk::dialogs {

class CPropertySheetDlg final : public ui::CDialog {
public:
    // Advises the event sink to the driver's events until the dialog object goes.
    CPropertySheetDlg(HINSTANCE module, IDialogDriver& driver);

    // The choice when the dialog ended with OK, zeros otherwise.
    ConnectionChoice Run(HWND owner);

private:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;

    void FillPorts();
    void FillSpeeds();
    void Accept();
    void TestConnection();
    void SearchDevice();
    void RestoreDefaults();

    std::optional<uint8_t> SelectedPort() const;
    std::optional<int32_t> SelectedSpeed() const;
    // Reads both time-out fields and writes what was read back into them.
    void ReadTimeouts(int32_t* byteTimeout, int32_t* commandTimeout);
    // Port, speed and, when both are chosen, the time-outs; false after showing the message
    // of the first problem.
    bool ReadChoice(ConnectionChoice* choice);

    HINSTANCE module_;
    IDialogDriver& driver_;
    CEventSinkConnection sink_;
    ConnectionChoice choice_;
};

}  // namespace pk::dialogs

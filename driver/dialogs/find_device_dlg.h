// Dialog 103, "Поиск устройства": lists the ports that open, probes the ticked ones at every
// speed on a search thread of its own, and returns the port and speed of the row a person
// chooses. Only the dialog's thread touches the list and its row entries: the search thread
// asks for them and reports to them through tasks it runs on that thread.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "driver/dialogs/dialog_driver.h"
#include "driver/dialogs/driver_dialogs.h"
#include "driver/dialogs/port_search.h"
#include "ui/dialog.h"
#include "ui/handles.h"

namespace pk::dialogs {

class CFindDeviceDlg final : public ui::CDialog {
public:
    explicit CFindDeviceDlg(IDialogDriver& driver);
    ~CFindDeviceDlg() override;

    // The chosen port and speed, or zeros when the dialog was closed.
    FoundDevice Run(HINSTANCE module, HWND owner);

private:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;

    void FillRows();
    void StartSearch();
    void Choose();
    // Ends the dialog only after the search thread has ended.
    void Close(INT_PTR result);
    // Asks the search thread to stop and waits for it, serving the row messages it sends
    // meanwhile, so that it never outlives the window, the list or the entries.
    void StopSearch();
    // The rows, on the dialog's thread.
    class CDialogSearchRows;
    size_t RowCountNow() const;
    bool ReadRow(int row, uint8_t* portNumber) const;
    void ShowSpeed(int row, int32_t baudRate);
    void ShowFound(int row, int32_t baudRate, const std::string& name);
    void ShowNotFoundRow(int row);
    PortSearchEntry* RowEntry(int row) const;

    // The search, on the search thread.
    void RunSearch();

    IDialogDriver& driver_;
    std::atomic<bool> abortRequested_{false};
    ui::CThread searchThread_;
    std::vector<std::unique_ptr<PortSearchEntry>> entries_;
    FoundDevice result_;
    UINT listDpi_ = 96;  // the DPI the list's columns are laid out at
};

}  // namespace pk::dialogs

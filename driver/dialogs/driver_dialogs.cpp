#include "driver/dialogs/driver_dialogs.h"

#include <commctrl.h>

#include "driver/dialogs/find_device_dlg.h"
#include "driver/dialogs/property_sheet_dlg.h"

namespace pk::dialogs {

namespace {
// The search list is a common control; its window class must be registered in the calling
// process before the template that names it is created.
void RegisterCommonControls()
{
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof controls;
    controls.dwICC = ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES;
    InitCommonControlsEx(&controls);
}
}  // namespace

ConnectionChoice ShowConnectionProperties(HINSTANCE module, IDialogDriver& driver, HWND owner)
{
    RegisterCommonControls();
    CPropertySheetDlg dialog(module, driver);
    return dialog.Run(owner);
}

FoundDevice ShowDeviceSearch(HINSTANCE module, IDialogDriver& driver, HWND owner)
{
    RegisterCommonControls();
    CFindDeviceDlg dialog(driver);
    return dialog.Run(module, owner);
}

}  // namespace pk::dialogs

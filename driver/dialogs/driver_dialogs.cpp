#include "driver/dialogs/driver_dialogs.h"

#include <commctrl.h>

#include "driver/dialogs/find_device_dlg.h"
#include "driver/dialogs/property_sheet_dlg.h"
#include "ui/activation_context.h"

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

// Both dialogs run in the driver's own manifest, so that they get the current common controls
// in any host program; the search that the properties dialog opens runs inside it too.
ConnectionChoice ShowConnectionProperties(HINSTANCE module, IDialogDriver& driver, HWND owner)
{
    const ui::CModuleActivation look(module);
    RegisterCommonControls();
    CPropertySheetDlg dialog(module, driver);
    return dialog.Run(owner);
}

FoundDevice ShowDeviceSearch(HINSTANCE module, IDialogDriver& driver, HWND owner)
{
    const ui::CModuleActivation look(module);
    RegisterCommonControls();
    CFindDeviceDlg dialog(driver);
    return dialog.Run(module, owner);
}

}  // namespace pk::dialogs

// The driver's two modal dialogs, run on the caller's thread. The dialog templates are
// resources of `module`.
#pragma once

#include <windows.h>

#include <cstdint>

#include "driver/dialogs/dialog_driver.h"

namespace pk::dialogs {

struct ConnectionChoice {
    uint8_t port = 0;
    int32_t baudRate = 0;
    int32_t timeoutByte = 0;
    int32_t timeoutCmd = 0;
};

// The connection properties dialog. Returns the four values on OK and zeros otherwise.
ConnectionChoice ShowConnectionProperties(HINSTANCE module, IDialogDriver& driver, HWND owner);

struct FoundDevice {
    uint8_t port = 0;
    int32_t baudRate = 0;
};

// The device search dialog. Returns the chosen port and speed, or zeros.
FoundDevice ShowDeviceSearch(HINSTANCE module, IDialogDriver& driver, HWND owner);

}  // namespace pk::dialogs

// What a page of the test program may ask of the window that hosts it. The pages know
// nothing else of the main window, nor of each other.
#pragma once

#include <string>

#include "PeltaKestra17Drv.h"

namespace pk::testapp {

class IPageHost {
public:
    virtual ~IPageHost() = default;

    // The driver, or null while the host has none. Read it anew for each call: the host lets
    // it go at the end (after stopping every thread of the pages).
    virtual IPeltaKestra17* Driver() const = 0;
    // Any thread: whether the driver is connected to a port.
    virtual bool IsConnected() const = 0;
    // Any thread: records a driver call ("Initialize 1 9600 200 500") for the window tests.
    virtual void LogCall(const std::wstring& call) = 0;
    // Before GetState: the state text is to be shown when its answer comes.
    virtual void ExpectStateText() = 0;
    // Before UploadFirmware, SetDeviceMode and ReadMemory: the event sink follows the
    // transfer's requests from here on, so that the page learns where it stopped (a mode
    // switch by hand ends the following of an upload: its failure is no upload's).
    virtual void UploadStarts() = 0;
    virtual void ModeSwitchByHand() = 0;
    virtual void ReadStarts() = 0;
    // Around a firmware upload: the watchdog loop stops (true when it was running) and starts
    // again afterwards.
    virtual bool PauseWatchdog() = 0;
    virtual void ResumeWatchdog() = 0;
};

}  // namespace pk::testapp

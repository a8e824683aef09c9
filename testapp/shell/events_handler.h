// CPKEventsHandler: the test program's receiver of the driver's events. It turns
// every event into text in the main window's result, sent and received fields and hands the
// page events on to their pages.
//
// Lifetime: a sink that did not count references could be deleted by the window while the
// driver is still firing an event into it on its worker thread. This sink counts its references, so the driver's own reference for a firing keeps
// it alive; and the window first closes it (Close), which waits, serving the window
// messages that handlers send, until no handler is running, after which no handler reaches
// the window, its pages or the driver.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "comclient/advise.h"
#include "comclient/event_sink.h"
#include "PeltaKestra17Drv.h"
#include "testapp/logic/event_texts.h"
#include "testapp/logic/transfer_stops.h"
#include "ui/handles.h"

namespace pk::testapp {

// Where the sink's texts and page events go: the main window, or a test's recorder. Every
// operation may be called on the driver's worker thread.
class IEventsTarget {
public:
    virtual ~IEventsTarget() = default;
    virtual void SetResultText(const std::wstring& text) = 0;
    virtual void SetSentText(const std::wstring& text) = 0;
    virtual void SetReceivedText(const std::wstring& text) = 0;
    // Page hand-offs: firmware page, memory page, tables page.
    virtual void OnGetDeviceMode(uint8_t mode, uint8_t purpose) = 0;
    virtual void OnGetMemorySize(uint8_t memType, int32_t size) = 0;
    virtual void OnGetFieldValue(uint8_t tableIndex, uint8_t fieldIndex, int32_t rowIndex, const VARIANT* value) = 0;
    virtual void OnGetTableStruct(uint8_t tableIndex, const wchar_t* name, uint8_t fieldsNum, int32_t rowsNum) = 0;
    virtual void OnGetFieldStruct(uint8_t tableIndex, uint8_t fieldIndex, const wchar_t* name, uint8_t type,
                                  uint8_t len, int64_t min, int64_t max) = 0;
    virtual void OnTableNotDefined(uint8_t tableIndex) = 0;
    // The message box "OnGetRelayState" with the four relay states. The target shows it on
    // its own thread: a box on the worker thread would hold every further request.
    virtual void ShowRelayState(const RelayStates& states) = 0;
    // The driver reported an answer: the device is alive.
    virtual void LineHeard() = 0;
    // The request with command byte `cmd` failed: the device answered with an error byte, or
    // the driver gave up on it (OnError).
    virtual void OnRequestFailed(uint8_t cmd) = 0;
    // A firmware upload or a memory read that a page started ended early, at the request
    // whose OnError this is: where and why, for the page that started it.
    virtual void OnUploadStopped(const UploadStop& stop) = 0;
    virtual void OnMemoryReadStopped(const ReadStop& stop) = 0;
};

class CPKEventsHandler final : public comclient::CEventSinkBase {
public:
    // Reference count 1, held by the creator. Reads the event declarations from the driver's
    // registered type library (1.0).
    explicit CPKEventsHandler(IEventsTarget* mainDlg);

    // Advises the sink to the driver's _IPeltaKestra17Events point and keeps the cookie. The
    // result is returned for the record; the window does not act on it.
    HRESULT Advise(IUnknown* driver);
    // Takes the sink's own reference to the driver (used for error descriptions).
    void SetDriver(IPeltaKestra17* driver);
    // The tear-down, in this order after Close: drop the driver reference, unadvise
    // (the cookie returns to 0, the not-connected value).
    void Close();
    void DropDriver();
    void Unadvise();
    DWORD Cookie() const { return advise_.Cookie(); }

    // Set by the common commands page before GetState; cleared when the state text is shown.
    std::atomic<bool> m_bStateRequested{false};

    // Told by the pages before they start a transfer or switch the mode by hand, so that the
    // sink follows the transfer's requests and can say where it stopped (see TransferSteps).
    // Any thread.
    void UploadStarts();
    void ModeSwitchByHand();
    void ReadStarts();

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

private:
    ~CPKEventsHandler() override;

    // One event argument after conversion to its declared type.
    struct Arg {
        VARIANT value;              // the converted value (not for byte arrays)
        const VARIANT* reference = nullptr;  // a VARIANT* parameter: the VARIANT it points to
    };
    bool LoadDeclarations();
    // Converts the arguments to the declared types, in declaration order; false when the
    // event is not declared or an argument does not convert.
    bool ConvertArguments(DISPID id, const DISPPARAMS* params, std::vector<Arg>* args);
    void Dispatch(DISPID id, std::vector<Arg>& args);

    void OnError(uint32_t resultCode, uint32_t win32ErrorCode, uint32_t errorType, uint8_t cmd);
    void OnResponseReceived(uint8_t cmd, const VARIANT* ary);
    void OnCommandSent(const VARIANT* ary);
    // The driver's words for a device error byte or a driver result code; empty without a
    // driver.
    std::wstring Description(bool deviceError, uint32_t code) const;
    void TellTransferStops(const ErrorReport& error);

    // Handlers in flight, so that Close can wait for them.
    bool EnterHandler();
    void LeaveHandler();

    IEventsTarget* m_pMainDlg;
    IPeltaKestra17* m_pDriver = nullptr;
    comclient::CAdvise advise_;
    std::map<DISPID, std::vector<VARTYPE>> declarations_;  // VT_VARIANT|VT_BYREF for VARIANT*

    std::mutex stepsLock_;
    TransferSteps steps_;  // under stepsLock_

    std::mutex gateLock_;
    bool closed_ = false;
    int inFlight_ = 0;
    ui::CHandle idle_;  // manual-reset, signalled while no handler runs
};

}  // namespace pk::testapp

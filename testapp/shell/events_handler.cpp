/*
 * Receives the driver's events through Invoke and passes them to the window as texts and page
 * calls. The constructor reads each event's parameter types from the type library; Invoke converts
 * the arguments to those types and Dispatch picks the handler. Two locks serve separate ends:
 * gateLock_ guards the count of running handlers that Close waits on, and stepsLock_ guards the
 * transfer steps, which the pages start and the sent and error events advance or end. Tear-down
 * runs Close, DropDriver, Unadvise.
 */
#include "testapp/shell/events_handler.h"

#include <oleauto.h>

#include <optional>

#include "comclient/byte_array.h"
#include "core/transport/error_triple.h"
#include "driver/interface/driver_names.h"
#include "driver/interface/event_ids.h"
#include "testapp/logic/event_texts.h"

namespace pk::testapp {

namespace {

constexpr VARTYPE kVariantReference = VT_VARIANT | VT_BYREF;
constexpr size_t kAnswerErrorIndex = 5;  // the error byte of an answer frame

// The driver's event numbers, as its type library declares them.
using namespace pk::com;

}  // namespace

// idle_ starts signalled, so a Close before the first event returns without waiting.
CPKEventsHandler::CPKEventsHandler(IEventsTarget* mainDlg)
    : CEventSinkBase(DIID__IPeltaKestra17Events), m_pMainDlg(mainDlg), idle_(CreateEventW(nullptr, TRUE, TRUE, nullptr))
{
    LoadDeclarations();
}

CPKEventsHandler::~CPKEventsHandler()
{
    if (m_pDriver != nullptr)
        m_pDriver->Release();
}

// When this fails before the loop, declarations_ stays empty, and ConvertArguments then rejects
// every event.
bool CPKEventsHandler::LoadDeclarations()
{
    ITypeInfo* info = comclient::LoadRegisteredTypeInfo(LIBID_PeltaKestra17DrvLib, kTypeLibraryMajor, kTypeLibraryMinor,
                                                       DIID__IPeltaKestra17Events);
    if (info == nullptr)
        return false;
    SetTypeInfo(info);
    info->Release();
    ITypeInfo* events = TypeInfo();
    TYPEATTR* attributes = nullptr;
    if (FAILED(events->GetTypeAttr(&attributes)))
        return false;
    for (UINT i = 0; i < attributes->cFuncs; ++i) {
        FUNCDESC* function = nullptr;
        if (FAILED(events->GetFuncDesc(i, &function)))
            continue;
        std::vector<VARTYPE> types;
        for (SHORT p = 0; p < function->cParams; ++p) {
            const TYPEDESC& type = function->lprgelemdescParam[p].tdesc;
            // A VARIANT* parameter is declared as a pointer to VT_VARIANT; it is stored as one tag
            // that ConvertArguments can compare directly.
            if (type.vt == VT_PTR && type.lptdesc != nullptr && type.lptdesc->vt == VT_VARIANT)
                types.push_back(kVariantReference);
            else
                types.push_back(type.vt);
        }
        declarations_[function->memid] = std::move(types);
        events->ReleaseFuncDesc(function);
    }
    events->ReleaseTypeAttr(attributes);
    return true;
}

HRESULT CPKEventsHandler::Advise(IUnknown* driver)
{
    return advise_.Connect(driver, DIID__IPeltaKestra17Events, static_cast<IDispatch*>(this));
}

// The new reference is taken before the old one is released, so setting the same driver again
// cannot drop its last reference.
void CPKEventsHandler::SetDriver(IPeltaKestra17* driver)
{
    if (driver != nullptr)
        driver->AddRef();
    if (m_pDriver != nullptr)
        m_pDriver->Release();
    m_pDriver = driver;
}

// The lock is released before the wait because LeaveHandler needs it to signal idle_. Once closed_
// is set no new handler enters, so the count can only fall. Must not be called from inside a
// handler: that handler's own count would keep the wait from ending.
void CPKEventsHandler::Close()
{
    {
        std::lock_guard<std::mutex> lock(gateLock_);
        closed_ = true;
    }
    // A handler on the worker thread may be sending this thread a window message (a field's
    // text) right now: serve those while waiting.
    ui::WaitServingSentMessages(idle_.Get());
}

// Belongs after Close: Description uses m_pDriver without a lock, so no handler may be running
// when it is released.
void CPKEventsHandler::DropDriver()
{
    SetDriver(nullptr);
}

void CPKEventsHandler::Unadvise()
{
    advise_.Disconnect();
}

bool CPKEventsHandler::EnterHandler()
{
    std::lock_guard<std::mutex> lock(gateLock_);
    if (closed_)
        return false;
    // Only the first handler in resets the event and only the last one out sets it. With two
    // overlapping, the count goes 0, 1, 2, 1, 0 and idle_ changes just at the two ends. Count and
    // event change under the same lock, so they cannot disagree.
    if (inFlight_++ == 0)
        ResetEvent(idle_.Get());
    return true;
}

void CPKEventsHandler::LeaveHandler()
{
    std::lock_guard<std::mutex> lock(gateLock_);
    if (--inFlight_ == 0)
        SetEvent(idle_.Get());
}

// The count must match the declaration exactly, which is what lets Dispatch index the arguments
// without checks of its own.
bool CPKEventsHandler::ConvertArguments(DISPID id, const DISPPARAMS* params, std::vector<Arg>* args)
{
    const auto declaration = declarations_.find(id);
    if (declaration == declarations_.end() || params == nullptr)
        return false;
    const std::vector<VARTYPE>& types = declaration->second;
    if (params->cArgs != types.size() || (params->cArgs != 0 && params->rgvarg == nullptr))
        return false;
    args->resize(types.size());
    for (size_t i = 0; i < types.size(); ++i) {
        // Arguments come last to first.
        const VARIANT& given = params->rgvarg[types.size() - 1 - i];
        // With three arguments, i = 0 reads rgvarg[2] and i = 2 reads rgvarg[0].
        Arg& arg = (*args)[i];
        VariantInit(&arg.value);
        if (types[i] == kVariantReference) {
            // Accepts the VARIANT by reference or directly. Either way the pointer leads into the
            // caller's arguments, so it is good only during this Invoke.
            arg.reference = V_VT(&given) == kVariantReference ? V_VARIANTREF(&given) : &given;
            if (arg.reference == nullptr)
                return false;
            continue;
        }
        // A value that does not fit fails here and the whole event is dropped: 300 given for a
        // VT_UI1 parameter overflows.
        if (FAILED(VariantChangeType(&arg.value, const_cast<VARIANT*>(&given), 0, types[i])))
            return false;
    }
    return true;
}

// Returns S_OK for events that are ignored, undeclared or not convertible too, so the driver never
// sees a failure from this sink.
HRESULT CPKEventsHandler::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*, UINT*)
{
    if (!EnterHandler())
        return S_OK;
    // Nothing may escape into the driver's worker thread.
    try {
        std::vector<Arg> args;
        if (ConvertArguments(id, params, &args))
            Dispatch(id, args);
        // Also runs after a failed conversion: elements not reached are still VT_EMPTY from
        // resize, which VariantClear accepts. It frees converted strings, so a target must copy a
        // name it wants to keep.
        for (Arg& arg : args)
            VariantClear(&arg.value);
    } catch (...) {
    }
    LeaveHandler();
    return S_OK;
}

// Relies on ConvertArguments for the number and types of the arguments. Runs on the thread that
// fired the event.
void CPKEventsHandler::Dispatch(DISPID id, std::vector<Arg>& a)
{
    IEventsTarget& main = *m_pMainDlg;
    switch (id) {
    case kOnError:
        OnError(V_UI4(&a[0].value), V_UI4(&a[1].value), V_UI4(&a[2].value), V_UI1(&a[3].value));
        break;
    case kOnResponseReceived:
        main.LineHeard();
        OnResponseReceived(V_UI1(&a[0].value), a[1].reference);
        break;
    case kOnGetDeviceMode:
        // The first argument is not passed on; the same holds for the relay state below.
        main.OnGetDeviceMode(V_UI1(&a[1].value), V_UI1(&a[2].value));
        break;
    case kOnCommandSent:
        OnCommandSent(a[0].reference);
        break;
    case kOnGetFieldValue:
        main.OnGetFieldValue(V_UI1(&a[0].value), V_UI1(&a[1].value), V_I4(&a[2].value), a[3].reference);
        break;
    case kOnGetMemorySize:
        main.OnGetMemorySize(V_UI1(&a[0].value), V_I4(&a[1].value));
        break;
    case kOnGetTableStruct:
        main.OnGetTableStruct(V_UI1(&a[0].value), V_BSTR(&a[1].value), V_UI1(&a[2].value),
                                           V_I4(&a[3].value));
        break;
    case kOnGetFieldStruct:
        main.OnGetFieldStruct(V_UI1(&a[0].value), V_UI1(&a[1].value), V_BSTR(&a[2].value),
                                           V_UI1(&a[3].value), V_UI1(&a[4].value), V_I8(&a[5].value),
                                           V_I8(&a[6].value));
        break;
    case kOnTableNotDefined:
        main.OnTableNotDefined(V_UI1(&a[0].value));
        break;
    case kOnGetRelayState:
        main.ShowRelayState({V_UI1(&a[1].value), V_UI1(&a[2].value), V_UI1(&a[3].value), V_UI1(&a[4].value)});
        break;
    default:
        break;
    }
}

// The target hears of the failed request first, then gets the text, and last the news of a stopped
// transfer. The driver is asked for its wording only for its own errors.
void CPKEventsHandler::OnError(uint32_t resultCode, uint32_t win32ErrorCode, uint32_t errorType, uint8_t cmd)
{
    m_pMainDlg->OnRequestFailed(cmd);
    const std::wstring text = errorType == ErrorTypeDriver
                                  ? DriverErrorText(resultCode, Description(false, resultCode), cmd)
                                  : OtherErrorText(resultCode, win32ErrorCode, errorType, cmd);
    m_pMainDlg->SetResultText(text + UnansweredActionLine(cmd));
    TellTransferStops({resultCode, win32ErrorCode, errorType, cmd});
}

// For a device error only the low byte of the code is used. A failed call or a null text gives an
// empty description.
std::wstring CPKEventsHandler::Description(bool deviceError, uint32_t code) const
{
    std::wstring description;
    BSTR text = nullptr;
    if (m_pDriver != nullptr) {
        const HRESULT hr = deviceError ? m_pDriver->GetDeviceErrorDescription(static_cast<BYTE>(code), &text)
                                       : m_pDriver->GetDriverErrorDescription(code, &text);
        if (SUCCEEDED(hr) && text != nullptr)
            description.assign(text, SysStringLen(text));
    }
    // Accepts null, so it covers every path above.
    SysFreeString(text);
    return description;
}

// The stops are copied out under the lock, and the driver and the window are called after it is
// released. Otherwise a handler waiting for the window thread could block for good while that
// thread waits for stepsLock_ in UploadStarts or ReadStarts.
void CPKEventsHandler::TellTransferStops(const ErrorReport& error)
{
    std::optional<UploadStop> upload;
    std::optional<ReadStop> read;
    {
        std::lock_guard<std::mutex> lock(stepsLock_);
        upload = steps_.UploadStopOf(error);
        read = steps_.ReadStopOf(error);
    }
    if (upload) {
        // Only a refusal carries a device error code that the driver can put into words.
        if (upload->cause == StopCause::Refused)
            upload->description = Description(true, upload->code);
        m_pMainDlg->OnUploadStopped(*upload);
    }
    if (read) {
        if (read->cause == StopCause::Refused)
            read->description = Description(true, read->code);
        m_pMainDlg->OnMemoryReadStopped(*read);
    }
}

void CPKEventsHandler::UploadStarts()
{
    std::lock_guard<std::mutex> lock(stepsLock_);
    steps_.UploadStarts();
}

void CPKEventsHandler::ModeSwitchByHand()
{
    std::lock_guard<std::mutex> lock(stepsLock_);
    steps_.ModeSwitchByHand();
}

void CPKEventsHandler::ReadStarts()
{
    std::lock_guard<std::mutex> lock(stepsLock_);
    steps_.ReadStarts();
}

// An argument that holds no byte array changes nothing (decision).
void CPKEventsHandler::OnResponseReceived(uint8_t cmd, const VARIANT* ary)
{
    std::vector<uint8_t> bytes;
    if (!comclient::CopyByteArray(ary, &bytes))
        return;
    // Needs at least 6 bytes: a 5-byte answer has no error byte and is not reported as failed.
    if (bytes.size() > kAnswerErrorIndex && bytes[kAnswerErrorIndex] != 0)
        m_pMainDlg->OnRequestFailed(cmd);
    const ResponseOutcome outcome = DescribeResponse(cmd, bytes, m_bStateRequested.load());
    if (outcome.setsResult)
        m_pMainDlg->SetResultText(outcome.result);
    // The flag stays set through answers that do not clear it, so the state answer is still
    // recognised when others come first.
    if (outcome.clearsStateRequest)
        m_bStateRequested = false;
    m_pMainDlg->SetReceivedText(ByteLine(bytes));
}

void CPKEventsHandler::OnCommandSent(const VARIANT* ary)
{
    std::vector<uint8_t> bytes;
    if (!comclient::CopyByteArray(ary, &bytes))
        return;
    {
        // The lock ends before the text is set, for the same reason as in TellTransferStops.
        std::lock_guard<std::mutex> lock(stepsLock_);
        steps_.Sent(bytes.data(), bytes.size());
    }
    m_pMainDlg->SetSentText(ByteLine(bytes));
}

}  // namespace pk::testapp

/*
 * Puts a COM face on the queued serial device. Client calls become short messages, a command byte
 * followed by its data, which go to the base class queue; their outcome arrives later, when the
 * worker calls the hooks at the end and these fire events through connectionPoint_. The error
 * state is shared by both sides: the worker's hooks write to it and CheckResult turns it into the
 * HRESULT of later calls. Identity is split between inner_, which owns the count, and outer_, to
 * which the public IUnknown methods delegate.
 */
#include "peltakestra17.h"

#include <olectl.h>

#include <new>
#include <vector>

#include "com_enumerator.h"
#include "com_module.h"
#include "error_texts.h"
#include "event_firing.h"
#include "type_info_cache.h"
#include "variant_bytes.h"

namespace pk::com {

namespace {

constexpr wchar_t kDriverVersion[] = L"0.9.0.4";
constexpr wchar_t kWorkerStoppedEventName[] = L"KESTRA_CMD_THREAD_STOPPED";

enum EventId : DISPID {
    kOnError = 1,
    kOnResponseReceived = 2,
    kOnGetDeviceMode = 3,
    kOnCommandSent = 4,
    kOnGetFieldValue = 5,
    kOnGetMemorySize = 6,
    kOnGetTableStruct = 7,
    kOnGetFieldStruct = 8,
    kOnTableNotDefined = 9,
    kOnGetRelayState = 10,
};

// Device error code that, besides being recorded as an error, fires an event of its own in
// ProcessResponse.
constexpr uint8_t kTableNotDefined = 93;

// Gives the caller a BSTR it must free with SysFreeString. On failure the output is null.
HRESULT NewBstr(const wchar_t* text, BSTR* out)
{
    if (out == nullptr)
        return E_POINTER;
    *out = SysAllocString(text);
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace

// ---- creation and identity ---------------------------------------------------------------

CPeltaKestra17::CPeltaKestra17(IUnknown* outer)
    : inner_(this),
      outer_(outer != nullptr ? outer : &inner_),
      eventsDispatch_(this),
      connectionPoint_(this, DIID__IPeltaKestra17Events)
{
    // Counts this object as a user of the module until the destructor's UnlockModule.
    LockModule();
    // The driver's own port defaults: 9600 bit/s, 8 data bits, no parity, one stop bit.
    lineSettings = {9600, 8, 0, 0};
    timeouts.readIntervalTimeout = 200;
    timeouts.readTotalTimeoutMultiplier = 50;
    timeouts.readTotalTimeoutConstant = 500;

    // CreateEventW opens an existing event of the same name, so objects and processes using this
    // name share one signal. The unnamed event below belongs to this object alone and wakes
    // WaitForWorkerEnd. Both reset themselves once a wait has been satisfied.
    workerStoppedEvent_ = CreateEventW(nullptr, FALSE, FALSE, kWorkerStoppedEventName);
    workerEndedWake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // A constructor has no result to return and Create does not look at this, so the failure is
    // put on record for CheckResult.
    if (workerStoppedEvent_ == nullptr || workerEndedWake_ == nullptr)
        error.Set(ResultThreadFailed, 0, ErrorTypeDriver);
}

CPeltaKestra17::~CPeltaKestra17()
{
    // The worker calls this object's hooks: it must be gone before they are.
    Stop();
    // The sinks and both handles go only after Stop: a running worker fires events to the sinks
    // and signals the handles in OnWorkerStopped.
    connectionPoint_.DisconnectAll();
    if (workerStoppedEvent_ != nullptr)
        CloseHandle(workerStoppedEvent_);
    if (workerEndedWake_ != nullptr)
        CloseHandle(workerEndedWake_);
    UnlockModule();
}

HRESULT CPeltaKestra17::Create(IUnknown* outer, REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // An aggregating outer object must ask for IUnknown, because only that pointer gives it
    // control over the inner object's lifetime.
    if (outer != nullptr && !IsEqualIID(riid, IID_IUnknown))
        return CLASS_E_NOAGGREGATION;
    auto* created = new (std::nothrow) CPeltaKestra17(outer);
    if (created == nullptr)
        return E_OUTOFMEMORY;
    // Asked through inner_, since the public QueryInterface would go to the outer object when
    // there is one and never reach this object's interfaces.
    const HRESULT hr = created->inner_.QueryInterface(riid, object);
    created->inner_.Release();  // the creation reference; the object dies here on failure
    return hr;
}

// The one place where interfaces are looked up. An aggregating object receives the inner IUnknown
// itself, with its separate count; without aggregation IUnknown is the same pointer as the main
// interface, which keeps the object's COM identity stable.
HRESULT CPeltaKestra17::InnerUnknown::QueryInterface(REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    const bool aggregated = object_->outer_ != this;
    if (IsEqualIID(riid, IID_IUnknown))
        *object = aggregated ? static_cast<IUnknown*>(this) : static_cast<IPeltaKestra17*>(object_);
    else if (IsEqualIID(riid, IID_IPeltaKestra17) || IsEqualIID(riid, IID_IDispatch))
        // Late-bound clients (script hosts, VBA, PowerShell) ask for plain IDispatch
        // first: they get the dual interface.
        *object = static_cast<IPeltaKestra17*>(object_);
    else if (IsEqualIID(riid, IID_IConnectionPointContainer))
        *object = static_cast<IConnectionPointContainer*>(object_);
    else if (IsEqualIID(riid, DIID__IPeltaKestra17Events))
        *object = static_cast<IDispatch*>(&object_->eventsDispatch_);
    else
        return E_NOINTERFACE;
    // Called through the pointer just handed out, so the right count moves: the inner IUnknown
    // raises refs_, while the other interfaces delegate to outer_ and, under aggregation, raise
    // the outer object's count.
    static_cast<IUnknown*>(*object)->AddRef();
    return S_OK;
}

ULONG CPeltaKestra17::InnerUnknown::AddRef()
{
    return InterlockedIncrement(&refs_);
}

ULONG CPeltaKestra17::InnerUnknown::Release()
{
    const LONG left = InterlockedDecrement(&refs_);
    // Deleting object_ also destroys this inner part, so nothing but the local `left` may be used
    // afterwards.
    if (left == 0)
        delete object_;
    return left;
}

// This and the next two methods serve every interface but the inner IUnknown. Without aggregation
// outer_ points at inner_, so they end up at refs_.
HRESULT CPeltaKestra17::QueryInterface(REFIID riid, void** object)
{
    return outer_->QueryInterface(riid, object);
}

ULONG CPeltaKestra17::AddRef()
{
    return outer_->AddRef();
}

ULONG CPeltaKestra17::Release()
{
    return outer_->Release();
}

// ---- IDispatch -----------------------------------------------------------------------------

HRESULT CPeltaKestra17::GetTypeInfoCount(UINT* count)
{
    if (count == nullptr)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT CPeltaKestra17::GetTypeInfo(UINT index, LCID, ITypeInfo** typeInfo)
{
    if (typeInfo == nullptr)
        return E_POINTER;
    *typeInfo = nullptr;
    if (index != 0)
        return DISP_E_BADINDEX;
    return GetDriverTypeInfo(IID_IPeltaKestra17, typeInfo);
}

HRESULT CPeltaKestra17::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = nullptr;
    HRESULT hr = GetDriverTypeInfo(IID_IPeltaKestra17, &info);
    if (FAILED(hr))
        return hr;
    // Names are resolved against the type library, so the DISPIDs are those declared there.
    hr = DispGetIDsOfNames(info, names, count, ids);
    info->Release();
    return hr;
}

HRESULT CPeltaKestra17::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                               EXCEPINFO* exception, UINT* argError)
{
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = nullptr;
    HRESULT hr = GetDriverTypeInfo(IID_IPeltaKestra17, &info);
    if (FAILED(hr))
        return hr;
    // The type info calls through the vtable it describes, so the pointer passed must be the
    // IPeltaKestra17 one and not another base of this object.
    hr = info->Invoke(static_cast<IPeltaKestra17*>(this), id, flags, params, result, exception, argError);
    info->Release();
    return hr;
}

// The events dispatch is a member with no lifetime of its own: its three IUnknown methods go to
// the driver object, so a reference to it keeps the whole object alive.
HRESULT CPeltaKestra17::EventsDispatch::QueryInterface(REFIID riid, void** object)
{
    return object_->QueryInterface(riid, object);
}

ULONG CPeltaKestra17::EventsDispatch::AddRef()
{
    return object_->AddRef();
}

ULONG CPeltaKestra17::EventsDispatch::Release()
{
    return object_->Release();
}

HRESULT CPeltaKestra17::EventsDispatch::GetTypeInfoCount(UINT* count)
{
    if (count == nullptr)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

HRESULT CPeltaKestra17::EventsDispatch::GetTypeInfo(UINT index, LCID, ITypeInfo** typeInfo)
{
    if (typeInfo == nullptr)
        return E_POINTER;
    *typeInfo = nullptr;
    if (index != 0)
        return DISP_E_BADINDEX;
    return GetDriverTypeInfo(DIID__IPeltaKestra17Events, typeInfo);
}

HRESULT CPeltaKestra17::EventsDispatch::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    if (!IsEqualIID(riid, IID_NULL))
        return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = nullptr;
    HRESULT hr = GetDriverTypeInfo(DIID__IPeltaKestra17Events, &info);
    if (FAILED(hr))
        return hr;
    hr = DispGetIDsOfNames(info, names, count, ids);
    info->Release();
    return hr;
}

// Accepts any event and does nothing with it; `result` is left untouched. Sinks get their events
// through connectionPoint_, not through here.
HRESULT CPeltaKestra17::EventsDispatch::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return S_OK;
}

// ---- connection points ---------------------------------------------------------------------

HRESULT CPeltaKestra17::EnumConnectionPoints(IEnumConnectionPoints** points)
{
    if (points == nullptr)
        return E_POINTER;
    const std::vector<IConnectionPoint*> items{&connectionPoint_};
    *points = new (std::nothrow) CEnumerator<IEnumConnectionPoints, IConnectionPoint*>(items, IID_IEnumConnectionPoints);
    return *points != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT CPeltaKestra17::FindConnectionPoint(REFIID riid, IConnectionPoint** point)
{
    if (point == nullptr)
        return E_POINTER;
    *point = nullptr;
    if (!IsEqualIID(riid, DIID__IPeltaKestra17Events))
        return CONNECT_E_NOCONNECTION;
    // The connection point forwards this to the driver object, so the client's pointer keeps the
    // driver alive until it is released.
    connectionPoint_.AddRef();
    *point = &connectionPoint_;
    return S_OK;
}

// ---- lifecycle -----------------------------------------------------------------------------

HRESULT CPeltaKestra17::Initialize(BYTE portNumber, LONG baudRate, LONG timeoutByte, LONG timeoutCmd)
{
    // Stored even when the start fails, so that the connection dialog shows them.
    SetLineSpeed(uint32_t(baudRate));
    SetReadTimeouts(uint32_t(timeoutByte), uint32_t(timeoutCmd));
    if (Start(portNumber) != ErrorTypeNone) {
        // One snapshot supplies all three values for the event.
        const ErrorSnapshot e = error.Load();
        // Runs on the client's thread, before Initialize returns. Error events do not depend on
        // eventsEnabled_, so sinks hear of a failed first start as well.
        FireError(e.resultCode, e.win32ErrorCode, e.errorType, kInitializeCommand);
        return E_FAIL;
    }
    // Opens the way for the sent and received events only; errors and undefined tables are
    // reported without it.
    eventsEnabled_ = true;
    return S_OK;
}

HRESULT CPeltaKestra17::Uninitialize()
{
    Stop();
    return S_OK;
}

HRESULT CPeltaKestra17::ClearQueue()
{
    // The class name is needed: a plain ClearQueue() would call this method again without end.
    CQueueSerialDevice::ClearQueue();
    return S_OK;
}

bool CPeltaKestra17::WaitForWorkerEnd(std::chrono::milliseconds limit)
{
    // The caller is usually a single-threaded apartment whose windows the worker's event
    // handlers may be sending messages to: keep dispatching sent messages while waiting.
    const ULONGLONG deadline = GetTickCount64() + ULONGLONG(limit.count());
    // The worker's state decides, not the event: a wake-up only causes another look at it.
    while (IsWorkerRunning()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return false;
        // Waits last 100 ms at most, so the state is looked at again even without a signal. A
        // limit of 250 ms with no wake-up gives waits of about 100, 100 and 50.
        const DWORD slice = DWORD(std::min<ULONGLONG>(deadline - now, 100));
        const DWORD woke = MsgWaitForMultipleObjects(1, &workerEndedWake_, FALSE, slice, QS_SENDMESSAGE);
        // WAIT_OBJECT_0 would be the event handle; one above it means that a sent message has
        // arrived.
        if (woke == WAIT_OBJECT_0 + 1) {
            MSG msg;
            // PeekMessageW delivers pending sent messages to their window procedures as a side
            // effect. The flags leave posted messages in the queue, so the client's own message
            // loop still gets them in order.
            PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    }
    return true;
}

// Tells outside listeners through the named event and WaitForWorkerEnd through the private one.
// Either handle is null if its creation failed.
void CPeltaKestra17::OnWorkerStopped()
{
    if (workerStoppedEvent_ != nullptr)
        SetEvent(workerStoppedEvent_);
    if (workerEndedWake_ != nullptr)
        SetEvent(workerEndedWake_);
}

// ---- requests ------------------------------------------------------------------------------

HRESULT CPeltaKestra17::CheckResult() const
{
    // Reports the error on record, which may stem from an earlier request, as the one just queued
    // has usually not been answered yet. S_OK therefore means "no error known", not "the device
    // has done it".
    return error.Type() != ErrorTypeNone ? E_FAIL : S_OK;
}

// The first byte is the command, the rest its data. Fixed messages are short enough that the
// result of queuing is not looked at; the HRESULT comes from the error state alone.
HRESULT CPeltaKestra17::QueueFixed(std::initializer_list<uint8_t> message, bool urgent)
{
    QueueMessage(message.begin(), message.size(), urgent);
    return CheckResult();
}

HRESULT CPeltaKestra17::Reset()
{
    return QueueFixed({0x15}, true);
}

HRESULT CPeltaKestra17::GetDeviceType()
{
    return QueueFixed({0x01}, false);
}

HRESULT CPeltaKestra17::GetDriverVersion(BSTR* version)
{
    const HRESULT hr = NewBstr(kDriverVersion, version);
    return FAILED(hr) ? hr : CheckResult();
}

HRESULT CPeltaKestra17::GetPortSettings()
{
    return QueueFixed({0x02}, false);
}

HRESULT CPeltaKestra17::SetPortSettings(LONG baudRate, LONG timeout)
{
    // The position in this table is the code sent to the device: 9600 gives 2 and 115200 gives 6.
    static constexpr LONG kCodes[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};
    uint8_t code = 0;
    for (uint8_t i = 0; i < 7; ++i)
        if (kCodes[i] == baudRate)
            code = i;
    // Sent as four bytes, lowest first: 500 is 0x1F4 and goes out as F4 01 00 00.
    const uint32_t t = uint32_t(timeout);
    return QueueFixed({0x03, code, uint8_t(t), uint8_t(t >> 8), uint8_t(t >> 16), uint8_t(t >> 24)}, false);
}

HRESULT CPeltaKestra17::UploadFirmware(BSTR, LONG)
{
    return E_NOTIMPL;
}

HRESULT CPeltaKestra17::GetDeviceMode()
{
    return QueueFixed({0x13}, false);
}

HRESULT CPeltaKestra17::GetDump(BYTE, BSTR)
{
    return S_OK;
}

HRESULT CPeltaKestra17::GetState()
{
    return QueueFixed({0x75}, true);
}

HRESULT CPeltaKestra17::ResetWatchDog()
{
    return QueueFixed({0x75}, true);
}

HRESULT CPeltaKestra17::ButtonsControl(BYTE btnState)
{
    return QueueFixed({0x76, btnState}, false);
}

HRESULT CPeltaKestra17::SetDeviceMode(BYTE mode)
{
    // The mode itself is not sent; it selects one of two commands without data, 0x10 for mode 16
    // and 0x12 for the others.
    return QueueFixed({uint8_t(mode == 16 ? 0x10 : 0x12)}, false);
}

HRESULT CPeltaKestra17::GetTableStruct(BYTE num)
{
    // The result is dropped here and in the other methods that end in a plain S_OK: an older error
    // on record does not make them fail, unlike TableInit or GetFieldValue.
    QueueFixed({0x0D, num}, false);
    return S_OK;
}

HRESULT CPeltaKestra17::GetFieldStruct(BYTE tableIndex, BYTE fieldIndex)
{
    QueueFixed({0x0E, tableIndex, fieldIndex}, false);
    return S_OK;
}

HRESULT CPeltaKestra17::TableInit()
{
    return QueueFixed({0x0C}, false);
}

HRESULT CPeltaKestra17::GetFieldValue(BYTE tableIndex, BYTE fieldIndex, LONG rowIndex)
{
    // The row goes between table and field, low byte first, and only its lower 16 bits travel: row
    // 300 is 0x12C and becomes 2C 01.
    return QueueFixed({0x0B, tableIndex, uint8_t(rowIndex), uint8_t(rowIndex >> 8), fieldIndex}, false);
}

HRESULT CPeltaKestra17::ReadMemory(BYTE, BSTR)
{
    return E_NOTIMPL;
}

HRESULT CPeltaKestra17::GetProgMemorySize()
{
    // Command 0x17 asks for a memory size and its second byte picks the memory: 0x31 here, 0x30
    // and 0x32 in the two methods below.
    QueueFixed({0x17, 0x31}, false);
    return S_OK;
}

HRESULT CPeltaKestra17::GetDataMemorySize()
{
    QueueFixed({0x17, 0x30}, false);
    return S_OK;
}

HRESULT CPeltaKestra17::GetEEPROMMemorySize()
{
    QueueFixed({0x17, 0x32}, false);
    return S_OK;
}

// With a nonzero completeMessage the bytes are command and data, still to be framed; with zero
// they are taken as a finished frame. E_INVALIDARG means nothing was queued, whereas E_FAIL comes
// after queuing and reflects the error on record.
HRESULT CPeltaKestra17::SendCommonMessage(VARIANT* mes, LONG completeMessage)
{
    std::vector<uint8_t> bytes;
    if (!CopyByteArray(mes, &bytes))
        return E_INVALIDARG;
    // A message that cannot be framed, or a whole frame without room for its header,
    // command byte and checksum, never reaches the worker.
    const bool queued = completeMessage != 0 ? QueueMessage(bytes.data(), bytes.size(), false)
                                             : QueueWholeFrame(bytes.data(), bytes.size(), false);
    if (!queued)
        return E_INVALIDARG;
    return CheckResult();
}

HRESULT CPeltaKestra17::SetFieldValue(BYTE tableIndex, BYTE fieldIndex, LONG rowIndex, VARIANT* value)
{
    std::vector<uint8_t> bytes;
    if (!CopyByteArray(value, &bytes))
        return E_INVALIDARG;
    constexpr size_t kMaxValueBytes = 40;
    std::vector<uint8_t> message{0x0A, tableIndex, uint8_t(rowIndex), uint8_t(rowIndex >> 8), fieldIndex};
    // A longer value is cut to its first 40 bytes: 50 bytes give a message of 5 + 40 = 45. An
    // empty array leaves just the five leading bytes.
    message.insert(message.end(), bytes.begin(), bytes.begin() + std::min(bytes.size(), kMaxValueBytes));
    QueueMessage(message.data(), message.size(), false);
    return CheckResult();
}

HRESULT CPeltaKestra17::FindDevice(BYTE*, LONG*)
{
    return E_NOTIMPL;
}

HRESULT CPeltaKestra17::ShowPropertyDlg(BYTE*, LONG*, LONG*, LONG*)
{
    return E_NOTIMPL;
}

HRESULT CPeltaKestra17::GetDeviceErrorDescription(BYTE errorCode, BSTR* description)
{
    // SysAllocString copies the text, so the temporary string need only live until the end of this
    // statement. The error state is neither read nor changed.
    return NewBstr(DeviceErrorDescription(errorCode).c_str(), description);
}

HRESULT CPeltaKestra17::GetDriverErrorDescription(ULONG errorCode, BSTR* description)
{
    return NewBstr(DriverErrorDescription(errorCode).c_str(), description);
}

HRESULT CPeltaKestra17::PISetRelayState(BYTE stateFlags)
{
    QueueFixed({0x77, stateFlags}, false);
    return S_OK;
}

HRESULT CPeltaKestra17::PIImpulseRelayState(BYTE stateFlags, LONG time)
{
    // The time takes two bytes, low one first: 1000 is 0x3E8 and goes out as E8 03.
    QueueFixed({0x78, stateFlags, uint8_t(time), uint8_t(time >> 8)}, false);
    return S_OK;
}

HRESULT CPeltaKestra17::PIGetRelayState()
{
    QueueFixed({0x79}, false);
    return S_OK;
}

// ---- worker hooks --------------------------------------------------------------------------

void CPeltaKestra17::FireError(uint32_t resultCode, uint32_t win32ErrorCode, uint32_t errorType, uint8_t command)
{
    // Initialize calls this on the client's thread and OnError passes on the worker's errors, so
    // both reach the sinks with the same four arguments in the same order.
    FireEvent(connectionPoint_, kOnError,
              {EventArg::UI4(resultCode), EventArg::UI4(win32ErrorCode), EventArg::UI4(errorType), EventArg::UI1(command)});
}

void CPeltaKestra17::OnError(uint32_t resultCode, uint32_t win32ErrorCode, uint32_t errorType, uint8_t command)
{
    FireError(resultCode, win32ErrorCode, errorType, command);
}

void CPeltaKestra17::NotifyCommandSent(const CommandPacket& packet)
{
    if (eventsEnabled_)
        FireEvent(connectionPoint_, kOnCommandSent, {EventArg::Bytes(packet.data.data(), packet.data.size())});
}

// Handles an answer in two steps: a nonzero error byte is first recorded as a device error, then
// the answer goes to the sinks, with or without an error. A handler that calls back into the
// driver thus already finds the error on record.
void CPeltaKestra17::ProcessResponse(const CommandPacket& request, const uint8_t* answer, size_t length)
{
    // The length is tested first, as an answer may be too short to have an error byte; such an
    // answer records no error.
    if (length > kFrameOffsetError && answer[kFrameOffsetError] != 0) {
        error.resultCode.store(answer[kFrameOffsetError], std::memory_order_relaxed);
        error.errorType.store(ErrorTypeDevice, std::memory_order_relaxed);
        // The sinks get byte 5 of the request that failed; the size test keeps a shorter request
        // from being read past its end.
        if (answer[kFrameOffsetError] == kTableNotDefined && request.data.size() > 5)
            FireEvent(connectionPoint_, kOnTableNotDefined, {EventArg::UI1(request.data[5])});
    }
    if (eventsEnabled_)
        FireEvent(connectionPoint_, kOnResponseReceived, {EventArg::UI1(request.Command()), EventArg::Bytes(answer, length)});
}

}  // namespace pk::com

#include "driver/server/peltakestra17.h"

#include <olectl.h>

#include <algorithm>
#include <new>
#include <vector>

#include "comclient/byte_array.h"
#include "core/device/answer_decoder.h"
#include "core/device/device_probe.h"
#include "core/device/firmware_blocks.h"
#include "core/device/frame_log_format.h"
#include "driver/dialogs/driver_dialogs.h"
#include "driver/interface/event_ids.h"
#include "driver/interface/method_catalogue.h"
#include "driver/server/invoke_arguments.h"
#include "driver/server/com_enumerator.h"
#include "driver/server/com_module.h"
#include "driver/server/error_texts.h"
#include "driver/server/event_firing.h"
#include "driver/server/type_info_cache.h"
#include "pk_version.h"
#include "ui/handles.h"

namespace pk::com {

namespace {

constexpr wchar_t kDriverVersion[] = PK_VERSION_WIDE_TEXT;
constexpr wchar_t kWorkerStoppedEventName[] = L"KESTRA_CMD_THREAD_STOPPED";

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
      connectionPoint_(this, DIID__IPeltaKestra17Events,
                       [this](const std::string& note) {
                           if (frameLog_)
                               frameLog_->Note(note);
                       })
{
    LockModule();
    // The driver's own port defaults until Initialize: the device's line at its default speed.
    lineSettings_.baudRate = kDefaultLineSpeed;
    timeouts = AnswerTimeouts();

    workerStoppedEvent_ = CreateEventW(nullptr, FALSE, FALSE, kWorkerStoppedEventName);
    workerEndedWake_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (workerStoppedEvent_ == nullptr || workerEndedWake_ == nullptr)
        error_.DriverFailed(ResultThreadFailed);
}

CPeltaKestra17::~CPeltaKestra17()
{
    // The worker calls this object's hooks: it must be gone before they are.
    Stop();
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
    if (outer != nullptr && !IsEqualIID(riid, IID_IUnknown))
        return CLASS_E_NOAGGREGATION;
    auto* created = new (std::nothrow) CPeltaKestra17(outer);
    if (created == nullptr)
        return E_OUTOFMEMORY;
    const HRESULT hr = created->inner_.QueryInterface(riid, object);
    created->inner_.Release();  // the creation reference; the object dies here on failure
    return hr;
}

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
    if (left == 0) {
        // The last reference may go on any thread, the worker's too (a sink that lets go of
        // the driver inside an event): nothing is fired to anyone any more, and the object
        // is deleted once its worker has left it.
        object_->connectionPoint_.DisconnectAll();
        object_->Retire();
    }
    return left;
}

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
    hr = CheckArgumentCount(info, id, params);
    if (SUCCEEDED(hr)) {
        COutArgumentsByVariant outs(info, id, params);
        hr = info->Invoke(static_cast<IPeltaKestra17*>(this), id, flags, outs.Params(), result, exception, argError);
        outs.Finish(hr);
    }
    info->Release();
    return hr;
}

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
    const uint32_t started = Start(portNumber);
    if (started != ErrorTypeNone) {
        const ErrorSnapshot e = error_.Load();
        FireError(e.resultCode, e.win32ErrorCode, e.errorType, kInitializeCommand);
        return E_FAIL;
    }
    ForgetDevice();  // another device may answer on this port now
    dumpFiles_.CloseAll();
    eventsEnabled_ = true;
    return S_OK;
}

HRESULT CPeltaKestra17::Uninitialize()
{
    // First, so that the block the worker may still have in hand is not written either.
    CancelMemoryReads();
    dumpFiles_.CloseAll();
    Stop();
    return S_OK;
}

HRESULT CPeltaKestra17::ClearQueue()
{
    CancelMemoryReads();
    dumpFiles_.CloseAll();
    CQueueSerialDevice::ClearQueue();
    return S_OK;
}

bool CPeltaKestra17::WaitForWorkerEnd(std::chrono::milliseconds limit)
{
    // The caller is usually a single-threaded apartment whose windows the worker's event
    // handlers may be sending messages to: keep serving sent messages while waiting. The
    // wake-up is looked at in slices, since the worker may have ended before the wait began.
    const ULONGLONG deadline = GetTickCount64() + ULONGLONG(limit.count());
    while (IsWorkerRunning()) {
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return false;
        ui::WaitServingSentMessages(workerEndedWake_, DWORD(std::min<ULONGLONG>(deadline - now, 100)));
    }
    return true;
}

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
    return error_.Type() != ErrorTypeNone ? E_FAIL : S_OK;
}

bool CPeltaKestra17::Urgent(MethodId method)
{
    return CatalogueMethod(method).place == QueuePlace::Front;
}

// The result is taken before the request is queued: an idle worker starts on it at once
// and clears the triple with its first transfer, which would hide the outcome the result
// is meant to report, that of the operations before this request.
HRESULT CPeltaKestra17::QueueBuilt(MethodId method, const Message& message)
{
    const MethodInfo& info = CatalogueMethod(method);
    const HRESULT result = info.result == ResultRule::Check ? CheckResult() : S_OK;
    QueueMessage(message.data(), message.size(), info.place == QueuePlace::Front);
    return result;
}

HRESULT CPeltaKestra17::QueueBuilt(MethodId method, const std::optional<Message>& message)
{
    return message ? QueueBuilt(method, *message) : E_INVALIDARG;
}

HRESULT CPeltaKestra17::QueueFixed(MethodId method)
{
    return QueueBuilt(method, Message{CatalogueMethod(method).commands.front()});
}

HRESULT CPeltaKestra17::Reset()
{
    return QueueFixed(kMethodReset);
}

HRESULT CPeltaKestra17::GetDeviceType()
{
    return QueueFixed(kMethodGetDeviceType);
}

HRESULT CPeltaKestra17::GetDriverVersion(BSTR* version)
{
    const HRESULT hr = NewBstr(kDriverVersion, version);
    return FAILED(hr) ? hr : CheckResult();
}

HRESULT CPeltaKestra17::GetPortSettings()
{
    return QueueFixed(kMethodGetPortSettings);
}

HRESULT CPeltaKestra17::SetPortSettings(LONG baudRate, LONG timeout)
{
    return QueueBuilt(kMethodSetPortSettings, SetPortSettingsMessage(baudRate, timeout));
}

HRESULT CPeltaKestra17::UploadFirmware(BSTR filename, LONG changeMode)
{
    // Existing files only, not shared while they are read. A file that cannot be opened
    // queues nothing at all, not even the mode switches. The whole image is read before
    // anything is queued: an upload that found out halfway that its file cannot be read
    // would leave the device with half an image.
    const HANDLE file = CreateFileW(filename != nullptr ? filename : L"", GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return CheckResult();
    std::vector<uint8_t> image;
    DWORD readError = ERROR_SUCCESS;
    for (;;) {
        uint8_t chunk[64 * 1024];
        DWORD read = 0;
        if (!ReadFile(file, chunk, DWORD(sizeof chunk), &read, nullptr)) {
            readError = GetLastError();
            break;
        }
        if (read == 0)
            break;
        image.insert(image.end(), chunk, chunk + read);
        if (image.size() > kMaxFirmwareBlocks * kFirmwareBlockSize)
            break;  // refused below whatever follows
    }
    CloseHandle(file);
    if (readError != ERROR_SUCCESS) {
        FireError(ResultOk, readError, ErrorTypeSystem, kCmdFirmwareBlock);
        return E_FAIL;
    }
    const HRESULT result = CheckResult();
    if (!QueueFirmwareUpload(image, changeMode != 0)) {
        if (frameLog_)
            frameLog_->Note("firmware image refused: more than 65535 blocks of 64 bytes");
        return E_INVALIDARG;
    }
    return result;
}

HRESULT CPeltaKestra17::GetDeviceMode()
{
    return QueueFixed(kMethodGetDeviceMode);
}

HRESULT CPeltaKestra17::GetDump(BYTE, BSTR)
{
    return S_OK;
}

HRESULT CPeltaKestra17::GetState()
{
    return QueueFixed(kMethodGetState);
}

HRESULT CPeltaKestra17::ResetWatchDog()
{
    return QueueFixed(kMethodResetWatchDog);
}

HRESULT CPeltaKestra17::ButtonsControl(BYTE btnState)
{
    return QueueBuilt(kMethodButtonsControl, ButtonsControlMessage(btnState));
}

HRESULT CPeltaKestra17::SetDeviceMode(BYTE mode)
{
    return QueueBuilt(kMethodSetDeviceMode, SetDeviceModeMessage(mode));
}

HRESULT CPeltaKestra17::GetTableStruct(BYTE num)
{
    return QueueBuilt(kMethodGetTableStruct, GetTableStructMessage(num));
}

HRESULT CPeltaKestra17::GetFieldStruct(BYTE tableIndex, BYTE fieldIndex)
{
    return QueueBuilt(kMethodGetFieldStruct, GetFieldStructMessage(tableIndex, fieldIndex));
}

HRESULT CPeltaKestra17::TableInit()
{
    return QueueFixed(kMethodTableInit);
}

HRESULT CPeltaKestra17::GetFieldValue(BYTE tableIndex, BYTE fieldIndex, LONG rowIndex)
{
    return QueueBuilt(kMethodGetFieldValue, GetFieldValueMessage(tableIndex, fieldIndex, rowIndex));
}

HRESULT CPeltaKestra17::ReadMemory(BYTE memType, BSTR filename)
{
    // The read ends at the memory's size; when that is not known yet, the size is asked
    // for first and the read starts from its answer.
    // A second read of a memory whose size is still being asked for is refused: it would
    // otherwise wait behind the first with no bound.
    const std::wstring name(filename != nullptr ? filename : L"", filename != nullptr ? SysStringLen(filename) : 0);
    // A file that cannot take the blocks is reported now, as a failed Initialize is, on the
    // caller's thread: otherwise every block would be read from the device and dropped.
    if (const DWORD openError = dumpFiles_.CheckAppendable(name); openError != ERROR_SUCCESS) {
        FireError(ResultOk, openError, ErrorTypeSystem, kCmdGetMemoryBlock);
        return E_FAIL;
    }
    return StartMemoryRead(memType, name).refused ? E_FAIL : S_OK;
}

HRESULT CPeltaKestra17::GetProgMemorySize()
{
    return QueueBuilt(kMethodGetProgMemorySize, GetMemorySizeMessage(kMemoryTypeProgram));
}

HRESULT CPeltaKestra17::GetDataMemorySize()
{
    return QueueBuilt(kMethodGetDataMemorySize, GetMemorySizeMessage(kMemoryTypeData));
}

HRESULT CPeltaKestra17::GetEEPROMMemorySize()
{
    return QueueBuilt(kMethodGetEEPROMMemorySize, GetMemorySizeMessage(kMemoryTypeEeprom));
}

HRESULT CPeltaKestra17::SendCommonMessage(VARIANT* mes, LONG completeMessage)
{
    std::vector<uint8_t> bytes;
    if (!comclient::CopyByteArray(mes, &bytes))
        return E_INVALIDARG;
    // A message that cannot be framed, or a whole frame without room for its header,
    // command byte and checksum, never reaches the worker.
    const HRESULT result = CheckResult();
    const bool urgent = Urgent(kMethodSendCommonMessage);
    const bool queued = completeMessage != 0 ? QueueMessage(bytes.data(), bytes.size(), urgent)
                                             : QueueWholeFrame(bytes.data(), bytes.size(), urgent);
    return queued ? result : E_INVALIDARG;
}

HRESULT CPeltaKestra17::SetFieldValue(BYTE tableIndex, BYTE fieldIndex, LONG rowIndex, VARIANT* value)
{
    std::vector<uint8_t> bytes;
    if (!comclient::CopyByteArray(value, &bytes))
        return E_INVALIDARG;
    return QueueBuilt(kMethodSetFieldValue, SetFieldValueMessage(tableIndex, fieldIndex, rowIndex, bytes.data(), bytes.size()));
}

HRESULT CPeltaKestra17::FindDevice(BYTE* portNum, LONG* baudRate)
{
    if (portNum == nullptr || baudRate == nullptr)
        return E_POINTER;
    const dialogs::FoundDevice found = dialogs::ShowDeviceSearch(ModuleHandle(), *this, GetActiveWindow());
    *portNum = found.port;
    *baudRate = found.baudRate;
    return S_OK;
}

HRESULT CPeltaKestra17::ShowPropertyDlg(BYTE* port, LONG* baudRate, LONG* timeoutByte, LONG* timeoutCmd)
{
    if (port == nullptr || baudRate == nullptr || timeoutByte == nullptr || timeoutCmd == nullptr)
        return E_POINTER;
    const dialogs::ConnectionChoice choice = dialogs::ShowConnectionProperties(ModuleHandle(), *this, GetActiveWindow());
    *port = choice.port;
    *baudRate = choice.baudRate;
    *timeoutByte = choice.timeoutByte;
    *timeoutCmd = choice.timeoutCmd;
    return S_OK;
}

// ---- what the dialogs use ------------------------------------------------------------------

unsigned CPeltaKestra17::StoredPortNumber() const
{
    return portNumber;
}

uint32_t CPeltaKestra17::ByteTimeout() const
{
    return CurrentTimeouts().readIntervalTimeout;
}

uint32_t CPeltaKestra17::CommandTimeout() const
{
    return CurrentTimeouts().readTotalTimeoutConstant;
}

std::wstring CPeltaKestra17::DriverVersion() const
{
    return kDriverVersion;
}

bool CPeltaKestra17::ProbeDevice(uint8_t port, const LineSettings& settings, const PortTimeouts& probeTimeouts,
                                 DeviceIdentity* identity)
{
    return ProbeDeviceOnPort(port, settings, probeTimeouts, identity, error_);
}

IUnknown* CPeltaKestra17::EventSource()
{
    return static_cast<IPeltaKestra17*>(this);
}

HRESULT CPeltaKestra17::GetDeviceErrorDescription(BYTE errorCode, BSTR* description)
{
    return NewBstr(DeviceErrorDescription(errorCode).c_str(), description);
}

HRESULT CPeltaKestra17::GetDriverErrorDescription(ULONG errorCode, BSTR* description)
{
    return NewBstr(DriverErrorDescription(errorCode).c_str(), description);
}

HRESULT CPeltaKestra17::PISetRelayState(BYTE stateFlags)
{
    return QueueBuilt(kMethodPISetRelayState, PISetRelayStateMessage(stateFlags));
}

HRESULT CPeltaKestra17::PIImpulseRelayState(BYTE stateFlags, LONG time)
{
    return QueueBuilt(kMethodPIImpulseRelayState, PIImpulseRelayStateMessage(stateFlags, time));
}

HRESULT CPeltaKestra17::PIGetRelayState()
{
    return QueueFixed(kMethodPIGetRelayState);
}

// ---- worker hooks --------------------------------------------------------------------------

void CPeltaKestra17::FireError(uint32_t resultCode, uint32_t win32ErrorCode, uint32_t errorType, uint8_t command)
{
    if (frameLog_)
        frameLog_->Error(command, resultCode, win32ErrorCode, errorType);
    FireEvent(connectionPoint_, kOnError,
              {EventArg::UI4(resultCode), EventArg::UI4(win32ErrorCode), EventArg::UI4(errorType), EventArg::UI1(command)});
}

void CPeltaKestra17::OnRequestFailed(const CommandPacket& request, const ErrorSnapshot& outcome)
{
    FireError(outcome.resultCode, outcome.win32ErrorCode, outcome.errorType, request.Command());
}

void CPeltaKestra17::OnTransferStopped(const CommandPacket& request, const TransferStop& stop)
{
    if (frameLog_)
        frameLog_->Note(TransferStopNote(stop));
    FireError(stop.error.resultCode, stop.error.win32ErrorCode, stop.error.errorType, request.Command());
}

void CPeltaKestra17::OnSettingsConfirmedAtNewSpeed(const CommandPacket& request)
{
    if (frameLog_)
        frameLog_->Note(ConfirmedAtNewSpeedNote(request.data.data(), request.data.size()));
}

void CPeltaKestra17::OnIgnoredFrame(const CommandPacket&, const uint8_t* frame, size_t length, AnswerMatch why)
{
    if (frameLog_)
        frameLog_->Ignored(frame, length, why);
}

void CPeltaKestra17::NotifyCommandSent(const CommandPacket& packet)
{
    if (frameLog_)
        frameLog_->Sent(packet);
    if (eventsEnabled_)
        FireEvent(connectionPoint_, kOnCommandSent, {EventArg::Bytes(packet.data.data(), packet.data.size())});
}

uint32_t CPeltaKestra17::AppendDumpBlock(const std::wstring& fileName, const uint8_t* bytes, size_t count)
{
    return dumpFiles_.Append(fileName, bytes, count);
}

void CPeltaKestra17::EndDump(const std::wstring& fileName)
{
    dumpFiles_.Close(fileName);
}

namespace {

std::wstring WideText(const std::u16string& text)
{
    return std::wstring(text.begin(), text.end());
}

}  // namespace

void CPeltaKestra17::OnAnswer(const CommandPacket&, const uint8_t* answer, size_t length, const DecodeResult& decoded)
{
    if (frameLog_)
        frameLog_->Received(answer, length);
    for (const DecodedEvent& event : decoded.events)
        Fire(event);
}

void CPeltaKestra17::Fire(const DecodedEvent& event)
{
    CConnectionPoint& point = connectionPoint_;
    struct Firing {
        CConnectionPoint& point;
        void operator()(const TableNotDefinedEvent& e) { FireEvent(point, kOnTableNotDefined, {EventArg::UI1(e.tableIndex)}); }
        void operator()(const GetDeviceModeEvent& e)
        {
            FireEvent(point, kOnGetDeviceMode, {EventArg::UI1(e.error), EventArg::UI1(e.mode), EventArg::UI1(e.purpose)});
        }
        void operator()(const GetFieldValueEvent& e)
        {
            FireEvent(point, kOnGetFieldValue,
                      {EventArg::UI1(e.tableIndex), EventArg::UI1(e.fieldIndex), EventArg::I4(e.rowIndex),
                       EventArg::Bytes(e.value.data(), e.value.size())});
        }
        void operator()(const GetMemorySizeEvent& e)
        {
            FireEvent(point, kOnGetMemorySize, {EventArg::UI1(e.memType), EventArg::I4(e.size)});
        }
        void operator()(const GetTableStructEvent& e)
        {
            const std::wstring name = WideText(e.name);
            FireEvent(point, kOnGetTableStruct,
                      {EventArg::UI1(e.tableIndex), EventArg::Text(name), EventArg::UI1(e.fieldsNum), EventArg::I4(e.rowsNum)});
        }
        void operator()(const GetFieldStructEvent& e)
        {
            const std::wstring name = WideText(e.name);
            FireEvent(point, kOnGetFieldStruct,
                      {EventArg::UI1(e.tableIndex), EventArg::UI1(e.fieldIndex), EventArg::Text(name), EventArg::UI1(e.type),
                       EventArg::UI1(e.len), EventArg::I8(e.min), EventArg::I8(e.max)});
        }
        void operator()(const GetRelayStateEvent& e)
        {
            FireEvent(point, kOnGetRelayState,
                      {EventArg::UI1(e.cmd), EventArg::UI1(e.relay1), EventArg::UI1(e.relay2), EventArg::UI1(e.relay3),
                       EventArg::UI1(e.relay4)});
        }
        void operator()(const ResponseReceivedEvent& e)
        {
            FireEvent(point, kOnResponseReceived, {EventArg::UI1(e.cmd), EventArg::Bytes(e.answer.data(), e.answer.size())});
        }
    };
    std::visit(Firing{point}, event);
}

}  // namespace pk::com

// The driver's creatable class: one object is one connection to one device. It is the
// command channel (queue and worker) and the COM face of it: the dual interface, the event
// connection point, and the answers decoded into events on the worker thread.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "core/device/decoded_events.h"
#include "core/device/device_connection.h"
#include "core/device/request_builders.h"
#include "driver/dialogs/dialog_driver.h"
#include "driver/interface/method_catalogue.h"
#include "driver/server/connection_point.h"
#include "driver/server/dump_files.h"
#include "driver/server/frame_log.h"
#include "PeltaKestra17Drv.h"

namespace pk::com {

class CPeltaKestra17 final : public IPeltaKestra17,
                             public IConnectionPointContainer,
                             public CDeviceConnection,
                             private dialogs::IDialogDriver {
public:
    static constexpr uint8_t kInitializeCommand = 145;

    // Creates an object, as the inner part of an aggregate when `outer` is given (then only
    // IUnknown may be asked for).
    static HRESULT Create(IUnknown* outer, REFIID riid, void** object);

    // IUnknown: delegates to the controlling unknown.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IDispatch, served from the type library.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** typeInfo) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

    // IPeltaKestra17
    HRESULT STDMETHODCALLTYPE Initialize(BYTE portNumber, LONG baudRate, LONG timeoutByte, LONG timeoutCmd) override;
    HRESULT STDMETHODCALLTYPE Reset() override;
    HRESULT STDMETHODCALLTYPE GetDeviceType() override;
    HRESULT STDMETHODCALLTYPE GetDriverVersion(BSTR* version) override;
    HRESULT STDMETHODCALLTYPE GetPortSettings() override;
    HRESULT STDMETHODCALLTYPE SetPortSettings(LONG baudRate, LONG timeout) override;
    HRESULT STDMETHODCALLTYPE UploadFirmware(BSTR filename, LONG changeMode) override;
    HRESULT STDMETHODCALLTYPE GetDeviceMode() override;
    HRESULT STDMETHODCALLTYPE GetDump(BYTE memoryType, BSTR filename) override;
    HRESULT STDMETHODCALLTYPE GetState() override;
    HRESULT STDMETHODCALLTYPE ButtonsControl(BYTE btnState) override;
    HRESULT STDMETHODCALLTYPE SetDeviceMode(BYTE mode) override;
    HRESULT STDMETHODCALLTYPE GetTableStruct(BYTE num) override;
    HRESULT STDMETHODCALLTYPE GetFieldStruct(BYTE tableIndex, BYTE fieldIndex) override;
    HRESULT STDMETHODCALLTYPE TableInit() override;
    HRESULT STDMETHODCALLTYPE GetFieldValue(BYTE tableIndex, BYTE fieldIndex, LONG rowIndex) override;
    HRESULT STDMETHODCALLTYPE ReadMemory(BYTE memType, BSTR filename) override;
    HRESULT STDMETHODCALLTYPE GetProgMemorySize() override;
    HRESULT STDMETHODCALLTYPE GetDataMemorySize() override;
    HRESULT STDMETHODCALLTYPE GetEEPROMMemorySize() override;
    HRESULT STDMETHODCALLTYPE SendCommonMessage(VARIANT* mes, LONG completeMessage) override;
    HRESULT STDMETHODCALLTYPE SetFieldValue(BYTE tableIndex, BYTE fieldIndex, LONG rowIndex, VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE FindDevice(BYTE* portNum, LONG* baudRate) override;
    HRESULT STDMETHODCALLTYPE Uninitialize() override;
    HRESULT STDMETHODCALLTYPE ShowPropertyDlg(BYTE* port, LONG* baudRate, LONG* timeoutByte, LONG* timeoutCmd) override;
    HRESULT STDMETHODCALLTYPE ClearQueue() override;
    HRESULT STDMETHODCALLTYPE ResetWatchDog() override;
    HRESULT STDMETHODCALLTYPE GetDeviceErrorDescription(BYTE errorCode, BSTR* description) override;
    HRESULT STDMETHODCALLTYPE GetDriverErrorDescription(ULONG errorCode, BSTR* description) override;
    HRESULT STDMETHODCALLTYPE PISetRelayState(BYTE stateFlags) override;
    HRESULT STDMETHODCALLTYPE PIImpulseRelayState(BYTE stateFlags, LONG time) override;
    HRESULT STDMETHODCALLTYPE PIGetRelayState() override;

    // IConnectionPointContainer
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

    // IDialogDriver: what the connection and search dialogs use.
    unsigned StoredPortNumber() const override;
    uint32_t ByteTimeout() const override;
    uint32_t CommandTimeout() const override;
    std::wstring DriverVersion() const override;
    bool ProbeDevice(uint8_t portNumber, const LineSettings& settings, const PortTimeouts& timeouts,
                     DeviceIdentity* identity) override;
    IUnknown* EventSource() override;

protected:
    // What the connection tells: events for the client, lines for the frame log.
    bool EventsWanted() const override { return eventsEnabled_; }
    void NotifyCommandSent(const CommandPacket& packet) override;
    void OnIgnoredFrame(const CommandPacket& request, const uint8_t* frame, size_t length, AnswerMatch why) override;
    void OnAnswer(const CommandPacket& request, const uint8_t* answer, size_t length,
                  const DecodeResult& decoded) override;
    void OnRequestFailed(const CommandPacket& request, const ErrorSnapshot& outcome) override;
    void OnTransferStopped(const CommandPacket& request, const TransferStop& stop) override;
    void OnSettingsConfirmedAtNewSpeed(const CommandPacket& request) override;
    uint32_t AppendDumpBlock(const std::wstring& fileName, const uint8_t* bytes, size_t count) override;
    void EndDump(const std::wstring& fileName) override;
    void OnWorkerStopped() override;
    bool WaitForWorkerEnd(std::chrono::milliseconds limit) override;

private:
    // The object's own IUnknown: the identity that an aggregate's outer object holds.
    class InnerUnknown final : public IUnknown {
    public:
        explicit InnerUnknown(CPeltaKestra17* object) : object_(object) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;

    private:
        CPeltaKestra17* object_;
        LONG refs_ = 1;
    };

    // Answers for the event interface, so that the object can be asked for it; it handles
    // no events of its own.
    class EventsDispatch final : public IDispatch {
    public:
        explicit EventsDispatch(CPeltaKestra17* object) : object_(object) {}
        HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
        ULONG STDMETHODCALLTYPE AddRef() override;
        ULONG STDMETHODCALLTYPE Release() override;
        HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
        HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID lcid, ITypeInfo** typeInfo) override;
        HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
        HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                                         VARIANT* result, EXCEPINFO* exception, UINT* argError) override;

    private:
        CPeltaKestra17* object_;
    };

    explicit CPeltaKestra17(IUnknown* outer);
    ~CPeltaKestra17() override;

    // A method's request, queued where the method catalogue places it; the method's result
    // follows the catalogue's rule.
    HRESULT QueueBuilt(MethodId method, const Message& message);
    // The same for a builder that may refuse its arguments: a refused request queues nothing
    // and the method returns E_INVALIDARG, as for bytes that cannot travel.
    HRESULT QueueBuilt(MethodId method, const std::optional<Message>& message);
    // A request that is the method's command byte alone.
    HRESULT QueueFixed(MethodId method);
    static bool Urgent(MethodId method);
    void Fire(const DecodedEvent& event);
    HRESULT CheckResult() const;
    void FireError(uint32_t resultCode, uint32_t win32ErrorCode, uint32_t errorType, uint8_t command);

    InnerUnknown inner_;
    IUnknown* outer_;            // the controlling unknown: inner_ unless aggregated
    EventsDispatch eventsDispatch_;
    CConnectionPoint connectionPoint_;
    std::atomic<bool> eventsEnabled_{false};
    CDumpFiles dumpFiles_;
    HANDLE workerStoppedEvent_ = nullptr;  // named, for outside observers
    HANDLE workerEndedWake_ = nullptr;     // unnamed: wakes this object's own Stop
    const std::unique_ptr<CFrameLog> frameLog_ = CFrameLog::FromEnvironment();  // null: no log
};

}  // namespace pk::com

// The test program's event sink CPKEventsHandler against the real driver and the
// emulators: typed dispatch from the type library, what it ignores, and its lifetime: after
// Close no handler reaches the window, and the driver's own reference keeps it alive.
#include <gtest/gtest.h>
#include <windows.h>
#include <oleauto.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "comclient/byte_array.h"
#include "core/protocol/frame.h"
#include "driver_fixture.h"
#include "emulator_set.h"
#include "testapp/shell/events_handler.h"

namespace pk::test {
namespace {

using testapp::CPKEventsHandler;

// Records what the sink shows; counts every call made after `closed` is set.
class RecordingTarget final : public testapp::IEventsTarget {
public:
    std::mutex lock;
    std::wstring result, sent, received;
    int modeCalls = 0, memoryCalls = 0, relayCalls = 0, heardCalls = 0;
    testapp::RelayStates lastRelays{};
    std::vector<uint8_t> failedCommands;
    uint8_t lastMode = 0, lastPurpose = 0;
    std::atomic<int> sentCount{0};
    std::atomic<bool> closed{false};
    std::atomic<int> callsAfterClose{0};
    DWORD slowMs = 0;  // each sent line takes this long, to keep handlers in flight

    void Note()
    {
        if (closed)
            ++callsAfterClose;
    }
    void SetResultText(const std::wstring& text) override { Note(); std::lock_guard<std::mutex> g(lock); result = text; }
    void SetSentText(const std::wstring& text) override
    {
        Note();
        if (slowMs != 0)
            Sleep(slowMs);
        Note();  // a handler still running when Close returned is seen here
        std::lock_guard<std::mutex> g(lock);
        sent = text;
        ++sentCount;
    }
    void SetReceivedText(const std::wstring& text) override { Note(); std::lock_guard<std::mutex> g(lock); received = text; }
    void OnGetDeviceMode(uint8_t mode, uint8_t purpose) override
    {
        Note();
        ++modeCalls;
        lastMode = mode;
        lastPurpose = purpose;
    }
    void OnGetMemorySize(uint8_t, int32_t) override { Note(); ++memoryCalls; }
    void OnGetFieldValue(uint8_t, uint8_t, int32_t, const VARIANT*) override { Note(); }
    void OnGetTableStruct(uint8_t, const wchar_t*, uint8_t, int32_t) override { Note(); }
    void OnGetFieldStruct(uint8_t, uint8_t, const wchar_t*, uint8_t, uint8_t, int64_t, int64_t) override { Note(); }
    void OnTableNotDefined(uint8_t) override { Note(); }
    void ShowRelayState(const testapp::RelayStates& states) override
    {
        Note();
        ++relayCalls;
        lastRelays = states;
    }
    void LineHeard() override { Note(); ++heardCalls; }
    void OnRequestFailed(uint8_t cmd) override { Note(); failedCommands.push_back(cmd); }
    void OnUploadStopped(const testapp::UploadStop& stop) override
    {
        Note();
        std::lock_guard<std::mutex> g(lock);
        uploadStop = stop;
    }
    void OnMemoryReadStopped(const testapp::ReadStop& stop) override
    {
        Note();
        std::lock_guard<std::mutex> g(lock);
        readStop = stop;
    }

    std::optional<testapp::UploadStop> uploadStop;
    std::optional<testapp::ReadStop> readStop;

    std::wstring Result()
    {
        std::lock_guard<std::mutex> g(lock);
        return result;
    }
    template <class T>
    std::optional<T> Take(std::optional<T>& stop)
    {
        std::lock_guard<std::mutex> g(lock);
        return stop;
    }
};

// Polls `condition` for up to 30 s.
template <class Condition>
bool WaitFor(Condition condition)
{
    const DWORD start = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - start > 30000)
            return false;
        Sleep(10);
    }
    return true;
}

HRESULT Fire(IDispatch* sink, DISPID id, std::vector<VARIANT> lastToFirst)
{
    DISPPARAMS params{lastToFirst.data(), nullptr, static_cast<UINT>(lastToFirst.size()), 0};
    return sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
}

VARIANT Number(VARTYPE type, LONGLONG value)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = type;
    switch (type) {
    case VT_UI1: V_UI1(&v) = BYTE(value); break;
    case VT_I4: V_I4(&v) = LONG(value); break;
    case VT_UI4: V_UI4(&v) = ULONG(value); break;
    default: V_I8(&v) = value; break;
    }
    return v;
}

VARIANT Reference(VARIANT* target)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&v) = target;
    return v;
}

TEST(EventsHandlerTest, DispatchesByDispidWithTheDeclaredTypes)
{
    RecordingTarget target;
    auto* sink = new CPKEventsHandler(&target);
    ASSERT_EQ(sink->GetTypeInfoCount(nullptr), E_POINTER);
    UINT count = 0;
    ASSERT_EQ(sink->GetTypeInfoCount(&count), S_OK);
    ASSERT_EQ(count, 1u) << "the driver's type library is not registered";

    const uint8_t frame[] = {0x02, 0x07, 0x00, 0x02, 0x30, 0x00, 0x32};
    VARIANT bytes;
    VariantInit(&bytes);
    ASSERT_EQ(comclient::MakeByteArrayVariant(frame, sizeof frame, &bytes), S_OK);

    // OnCommandSent(ary): the byte line.
    EXPECT_EQ(Fire(sink, kOnCommandSent, {Reference(&bytes)}), S_OK);
    EXPECT_EQ(target.sent, L" 02 07 00 02 30 00 32 (hex)");
    // OnResponseReceived(cmd, ary) with cmd given as VT_I4: converted to the declared byte.
    EXPECT_EQ(Fire(sink, kOnResponseReceived, {Reference(&bytes), Number(VT_I4, 0x30)}), S_OK);
    EXPECT_EQ(target.result, L"Код ошибки:0\r\n");
    EXPECT_EQ(target.received, L" 02 07 00 02 30 00 32 (hex)");
    EXPECT_EQ(target.heardCalls, 1);
    EXPECT_TRUE(target.failedCommands.empty());
    // OnGetDeviceMode(error, mode, purpose): mode and purpose go to the firmware page.
    EXPECT_EQ(Fire(sink, kOnGetDeviceMode, {Number(VT_UI1, 2), Number(VT_UI1, 1), Number(VT_UI1, 0)}), S_OK);
    EXPECT_EQ(target.modeCalls, 1);
    EXPECT_EQ(target.lastMode, 1);
    EXPECT_EQ(target.lastPurpose, 2);
    // OnError with error type 2: no description.
    EXPECT_EQ(Fire(sink, kOnError, {Number(VT_UI1, 1), Number(VT_UI4, 2), Number(VT_UI4, 5), Number(VT_UI4, 2)}), S_OK);
    EXPECT_EQ(target.result, L"Код возврата: 2\r\nКод Win32: 5\r\nТип ошибки: 2\r\nКоманда: 1\r\n");
    EXPECT_EQ(target.failedCommands, std::vector<uint8_t>{1});
    EXPECT_EQ(target.heardCalls, 1);  // an error is no answer
    EXPECT_EQ(Fire(sink, kOnGetMemorySize, {Number(VT_I4, 4096), Number(VT_UI1, 0x30)}), S_OK);
    EXPECT_EQ(target.memoryCalls, 1);
    // OnGetRelayState(cmd, relay1, ..., relay4): the four states go to the box.
    EXPECT_EQ(Fire(sink, kOnGetRelayState, {Number(VT_UI1, 0), Number(VT_UI1, 1), Number(VT_UI1, 0),
                                            Number(VT_UI1, 1), Number(VT_UI1, 0x79)}), S_OK);
    EXPECT_EQ(target.relayCalls, 1);
    EXPECT_EQ(target.lastRelays, (testapp::RelayStates{1, 0, 1, 0}));
    // An answer with an error byte: heard, and its request failed (the memory size, 17).
    const uint8_t refused[] = {0x02, 0x08, 0x00, 0x02, 0x17, 0x05, 0x00};
    VARIANT refusal;
    VariantInit(&refusal);
    ASSERT_EQ(comclient::MakeByteArrayVariant(refused, sizeof refused, &refusal), S_OK);
    EXPECT_EQ(Fire(sink, kOnResponseReceived, {Reference(&refusal), Number(VT_UI1, 0x17)}), S_OK);
    EXPECT_EQ(target.heardCalls, 2);
    EXPECT_EQ(target.failedCommands, (std::vector<uint8_t>{1, 0x17}));
    VariantClear(&refusal);
    VariantClear(&bytes);
    EXPECT_EQ(sink->Release(), 0u);
}

TEST(EventsHandlerTest, IgnoresWhatIsNotDeclaredOrDoesNotConvert)
{
    RecordingTarget target;
    auto* sink = new CPKEventsHandler(&target);
    target.result = L"before";
    VARIANT text;
    VariantInit(&text);
    V_VT(&text) = VT_BSTR;
    V_BSTR(&text) = SysAllocString(L"not bytes");
    // A text where a byte array is expected: nothing shown (decision).
    EXPECT_EQ(Fire(sink, kOnResponseReceived, {Reference(&text), Number(VT_UI1, 1)}), S_OK);
    EXPECT_EQ(Fire(sink, kOnCommandSent, {text}), S_OK);
    // A command byte that does not convert to a byte.
    const uint8_t frame[] = {0x02, 0x01, 0x00, 0x02, 0x01, 0x00, 0x03};
    VARIANT bytes;
    VariantInit(&bytes);
    ASSERT_EQ(comclient::MakeByteArrayVariant(frame, sizeof frame, &bytes), S_OK);
    EXPECT_EQ(Fire(sink, kOnResponseReceived, {Reference(&bytes), Number(VT_I4, 300)}), S_OK);
    // Wrong argument count, unknown DISPID.
    EXPECT_EQ(Fire(sink, kOnResponseReceived, {Reference(&bytes)}), S_OK);
    EXPECT_EQ(Fire(sink, 99, {}), S_OK);
    // A short answer (no error byte): only the received line.
    const uint8_t shortFrame[] = {0x02, 0x01};
    VARIANT shortBytes;
    VariantInit(&shortBytes);
    ASSERT_EQ(comclient::MakeByteArrayVariant(shortFrame, sizeof shortFrame, &shortBytes), S_OK);
    EXPECT_EQ(Fire(sink, kOnResponseReceived, {Reference(&shortBytes), Number(VT_UI1, 1)}), S_OK);
    EXPECT_EQ(target.result, L"before");
    EXPECT_EQ(target.sent, L"");
    EXPECT_EQ(target.received, L" 02 01 (hex)");
    VariantClear(&text);
    VariantClear(&bytes);
    VariantClear(&shortBytes);
    sink->Release();
}

TEST(EventsHandlerTest, FailingInitializeShowsTheDriversTextWithCommand145)
{
    EmulatorSet emulators;
    const unsigned missing = emulators.Port(EmulatorKind::Missing);
    ASSERT_NE(missing, 0u);
    IPeltaKestra17* driver = CreateDriver();
    ASSERT_NE(driver, nullptr);
    RecordingTarget target;
    auto* sink = new CPKEventsHandler(&target);
    ASSERT_EQ(sink->Advise(driver), S_OK);
    EXPECT_NE(sink->Cookie(), 0u);
    sink->SetDriver(driver);
    EXPECT_NE(driver->Initialize(BYTE(missing), 9600, 200, 500), S_OK);
    EXPECT_EQ(target.result.rfind(L"Код возврата: 2\r\nОписание ошибки: ", 0), 0u);
    EXPECT_NE(target.result.find(L"\r\nТип ошибки: 1\r\nКоманда: 145 (91 hex)\r\n"), std::wstring::npos);
    EXPECT_GT(target.result.size(), std::wstring(L"Код возврата: 2\r\nОписание ошибки: \r\n").size() + 30);
    sink->Close();
    sink->DropDriver();
    sink->Unadvise();
    EXPECT_EQ(sink->Cookie(), 0u);
    sink->Release();
    driver->Release();
}

// The frames of an upload as the sink sees them go out, then OnError of its block 2: the
// firmware page learns the block; after a mode switch by hand, a failing switch is no stop.
TEST(EventsHandlerTest, AnUploadsStopIsToldWithTheBlockOfTheLastFrameSent)
{
    RecordingTarget target;
    auto* sink = new CPKEventsHandler(&target);
    const auto sent = [&](std::vector<uint8_t> message) {
        std::vector<uint8_t> frame;
        ASSERT_TRUE(BuildRequestFrame(message.data(), message.size(), frame));
        VARIANT bytes;
        VariantInit(&bytes);
        ASSERT_EQ(comclient::MakeByteArrayVariant(frame.data(), frame.size(), &bytes), S_OK);
        EXPECT_EQ(Fire(sink, kOnCommandSent, {Reference(&bytes)}), S_OK);
        VariantClear(&bytes);
    };
    std::vector<uint8_t> block(68, 0);
    block[0] = 0x11;
    sink->UploadStarts();
    sent({0x10});
    for (uint8_t n : {1, 2}) {
        block[2] = n;
        sent(block);
    }
    EXPECT_EQ(Fire(sink, kOnError, {Number(VT_UI1, 0x11), Number(VT_UI4, 4), Number(VT_UI4, 0), Number(VT_UI4, 0x33)}),
              S_OK);
    const auto stop = target.Take(target.uploadStop);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->at, testapp::UploadStop::At::Block);
    EXPECT_EQ(stop->block, std::optional<uint16_t>(2));
    EXPECT_EQ(stop->cause, testapp::StopCause::Refused);
    EXPECT_EQ(stop->code, 0x33u);
    EXPECT_EQ(target.result, L"Код возврата: 51\r\nКод Win32: 0\r\nТип ошибки: 4\r\nКоманда: 17\r\n");
    EXPECT_FALSE(target.Take(target.readStop));

    target.uploadStop.reset();
    sink->ModeSwitchByHand();
    sent({0x12});
    EXPECT_EQ(Fire(sink, kOnError, {Number(VT_UI1, 0x12), Number(VT_UI4, 1), Number(VT_UI4, 0), Number(VT_UI4, 11)}),
              S_OK);
    EXPECT_FALSE(target.Take(target.uploadStop)) << "a switch by hand is no upload";
    sink->Release();
}

// A sink advised to a new driver that is connected to `port` (the window's order).
struct ConnectedSink {
    RecordingTarget target;
    IPeltaKestra17* driver = nullptr;
    CPKEventsHandler* sink = nullptr;

    explicit ConnectedSink(unsigned port)
    {
        driver = CreateDriver();
        if (driver == nullptr)
            return;
        sink = new CPKEventsHandler(&target);
        sink->Advise(driver);
        sink->SetDriver(driver);
        if (driver->Initialize(BYTE(port), 9600, 200, 500) != S_OK) {
            ADD_FAILURE() << "COM" << port << " did not open";
        }
    }
    ~ConnectedSink()
    {
        if (sink != nullptr) {
            sink->Close();
            sink->DropDriver();
            sink->Unadvise();
            sink->Release();
        }
        if (driver != nullptr) {
            driver->Uninitialize();
            driver->Release();
        }
    }
};

// The device acts on a press and on a pulse and then loses its answer: OnError's text keeps
// its lines and says the command may have acted, and where to look.
TEST(EventsHandlerTest, APressOrPulseWhoseAnswerIsLostSaysItMayHaveActed)
{
    EmulatorSet emulators;
    const unsigned port = emulators.Port(EmulatorKind::LostFirstAnswers);
    ASSERT_NE(port, 0u) << "run through run-under-wine.sh --answer-faults";
    ConnectedSink connected(port);
    ASSERT_NE(connected.sink, nullptr);
    RecordingTarget& target = connected.target;

    ASSERT_EQ(connected.driver->ButtonsControl(0x01), S_OK);
    ASSERT_TRUE(WaitFor([&] { return target.Result().find(L"Команда: 118 (76 hex)") != std::wstring::npos; }))
        << "no OnError for the press";
    const std::wstring press = target.Result();
    EXPECT_EQ(press.rfind(L"Код возврата: ", 0), 0u);
    EXPECT_NE(press.find(L"\r\nТип ошибки: 1\r\nКоманда: 118 (76 hex)\r\n" + testapp::UnansweredActionLine(0x76)),
              std::wstring::npos);
    EXPECT_EQ(press.size() - press.rfind(testapp::UnansweredActionLine(0x76)),
              testapp::UnansweredActionLine(0x76).size()) << "the line is the last one";

    ASSERT_EQ(connected.driver->PIImpulseRelayState(0x11, 100), S_OK);
    ASSERT_TRUE(WaitFor([&] { return target.Result().find(L"Команда: 120 (78 hex)") != std::wstring::npos; }));
    const std::wstring pulse = target.Result();
    EXPECT_NE(pulse.find(L"Команда: 120 (78 hex)\r\n" + testapp::UnansweredActionLine(0x78)), std::wstring::npos);
    // Neither is a transfer's stop.
    EXPECT_FALSE(target.Take(target.uploadStop));
    EXPECT_FALSE(target.Take(target.readStop));
}

// A memory read that the device refuses at block 2: the memory page learns the block, the
// error byte and the driver's words for it, after the file got exactly blocks 0 and 1.
TEST(EventsHandlerTest, AReadRefusedAtABlockIsToldWithTheBlockAndTheDevicesWords)
{
    EmulatorSet emulators;
    const unsigned port = emulators.Port(EmulatorKind::BadBlock);
    ASSERT_NE(port, 0u) << "run through run-under-wine.sh --answer-faults";
    ConnectedSink connected(port);
    ASSERT_NE(connected.sink, nullptr);
    RecordingTarget& target = connected.target;
    const std::wstring file = TempPath(L"pk_sink_badblock.bin");
    DeleteFileW(file.c_str());

    connected.sink->ReadStarts();
    BSTR name = SysAllocString(file.c_str());
    ASSERT_EQ(connected.driver->ReadMemory(0x32, name), S_OK);
    SysFreeString(name);
    ASSERT_TRUE(WaitFor([&] { return target.Take(target.readStop).has_value(); })) << "no stop";
    const testapp::ReadStop stop = *target.Take(target.readStop);
    ASSERT_TRUE(stop.block);
    EXPECT_EQ(stop.block->block, 2);
    EXPECT_EQ(stop.block->memType, 0x32);
    EXPECT_EQ(stop.cause, testapp::StopCause::Refused);
    EXPECT_EQ(stop.code, 0x33u);
    BSTR words = nullptr;
    ASSERT_EQ(connected.driver->GetDeviceErrorDescription(0x33, &words), S_OK);
    EXPECT_EQ(stop.description, std::wstring(words, SysStringLen(words)));
    EXPECT_FALSE(stop.description.empty());
    SysFreeString(words);
    EXPECT_EQ(FileBytes(file).size(), 128u);
    EXPECT_FALSE(target.Take(target.uploadStop));
    DeleteFileW(file.c_str());
}

// Events stream in from the worker while the sink is closed and released, as when the main
// window closes: Close returns only when no handler runs, no handler reaches the target
// afterwards, and the driver's reference for a firing keeps the sink alive.
TEST(EventsHandlerTest, CloseWhileEventsStreamInWaitsForHandlersAndNothingArrivesAfter)
{
    EmulatorSet emulators;
    const unsigned port = emulators.Port(EmulatorKind::Ok);
    ASSERT_NE(port, 0u);
    for (int round = 0; round < 5; ++round) {
        IPeltaKestra17* driver = CreateDriver();
        ASSERT_NE(driver, nullptr);
        RecordingTarget target;
        target.slowMs = 20;
        auto* sink = new CPKEventsHandler(&target);
        ASSERT_EQ(sink->Advise(driver), S_OK);
        sink->SetDriver(driver);
        ASSERT_EQ(driver->Initialize(BYTE(port), 9600, 200, 500), S_OK);
        for (int i = 0; i < 30; ++i)
            driver->GetDeviceType();
        const DWORD start = GetTickCount();
        while (target.sentCount < 1 + round && GetTickCount() - start < 20000)
            Sleep(5);
        ASSERT_GE(target.sentCount.load(), 1) << "no events arrived";
        sink->Close();
        target.closed = true;
        sink->DropDriver();
        sink->Unadvise();
        sink->Release();  // the window's reference; a firing may still hold one
        EXPECT_EQ(driver->Uninitialize(), S_OK);
        driver->Release();
        EXPECT_EQ(target.callsAfterClose.load(), 0) << "round " << round;
    }
}

}  // namespace
}  // namespace pk::test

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
    std::mutex lock_;
    std::wstring result_, sent_, received_;
    int modeCalls_ = 0, memoryCalls_ = 0, relayCalls_ = 0, heardCalls_ = 0;
    testapp::RelayStates lastRelays_{};
    std::vector<uint8_t> failedCommands_;
    uint8_t lastMode_ = 0, lastPurpose_ = 0;
    std::atomic<int> sentCount_{0};
    std::atomic<bool> closed_{false};
    std::atomic<int> callsAfterClose_{0};
    DWORD slowMs_ = 0;  // each sent line takes this long, to keep handlers in flight

    void Note()
    {
        if (closed_)
            ++callsAfterClose_;
    }
    void SetResultText(const std::wstring& text) override { Note(); std::lock_guard<std::mutex> g(lock_); result_ = text; }
    void SetSentText(const std::wstring& text) override
    {
        Note();
        if (slowMs_ != 0)
            Sleep(slowMs_);
        Note();  // a handler still running when Close returned is seen here
        std::lock_guard<std::mutex> g(lock_);
        sent_ = text;
        ++sentCount_;
    }
    void SetReceivedText(const std::wstring& text) override { Note(); std::lock_guard<std::mutex> g(lock_); received_ = text; }
    void OnGetDeviceMode(uint8_t mode, uint8_t purpose) override
    {
        Note();
        ++modeCalls_;
        lastMode_ = mode;
        lastPurpose_ = purpose;
    }
    void OnGetMemorySize(uint8_t, int32_t) override { Note(); ++memoryCalls_; }
    void OnGetFieldValue(uint8_t, uint8_t, int32_t, const VARIANT*) override { Note(); }
    void OnGetTableStruct(uint8_t, const wchar_t*, uint8_t, int32_t) override { Note(); }
    void OnGetFieldStruct(uint8_t, uint8_t, const wchar_t*, uint8_t, uint8_t, int64_t, int64_t) override { Note(); }
    void OnTableNotDefined(uint8_t) override { Note(); }
    void ShowRelayState(const testapp::RelayStates& states) override
    {
        Note();
        ++relayCalls_;
        lastRelays_ = states;
    }
    void LineHeard() override { Note(); ++heardCalls_; }
    void OnRequestFailed(uint8_t cmd) override { Note(); failedCommands_.push_back(cmd); }
    void OnUploadStopped(const testapp::UploadStop& stop) override
    {
        Note();
        std::lock_guard<std::mutex> g(lock_);
        uploadStop_ = stop;
    }
    void OnMemoryReadStopped(const testapp::ReadStop& stop) override
    {
        Note();
        std::lock_guard<std::mutex> g(lock_);
        readStop_ = stop;
    }

    std::optional<testapp::UploadStop> uploadStop_;
    std::optional<testapp::ReadStop> readStop_;

    std::wstring Result()
    {
        std::lock_guard<std::mutex> g(lock_);
        return result_;
    }
    template <class T>
    std::optional<T> Take(std::optional<T>& stop)
    {
        std::lock_guard<std::mutex> g(lock_);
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
    EXPECT_EQ(target.sent_, L" 02 07 00 02 30 00 32 (hex)");
    // OnResponseReceived(cmd, ary) with cmd given as VT_I4: converted to the declared byte.
    EXPECT_EQ(Fire(sink, kOnResponseReceived, {Reference(&bytes), Number(VT_I4, 0x30)}), S_OK);
    EXPECT_EQ(target.result_, L"Код ошибки:0\r\n");
    EXPECT_EQ(target.received_, L" 02 07 00 02 30 00 32 (hex)");
    EXPECT_EQ(target.heardCalls_, 1);
    EXPECT_TRUE(target.failedCommands_.empty());
    // OnGetDeviceMode(error, mode, purpose): mode and purpose go to the firmware page.
    EXPECT_EQ(Fire(sink, kOnGetDeviceMode, {Number(VT_UI1, 2), Number(VT_UI1, 1), Number(VT_UI1, 0)}), S_OK);
    EXPECT_EQ(target.modeCalls_, 1);
    EXPECT_EQ(target.lastMode_, 1);
    EXPECT_EQ(target.lastPurpose_, 2);
    // OnError with error type 2: no description.
    EXPECT_EQ(Fire(sink, kOnError, {Number(VT_UI1, 1), Number(VT_UI4, 2), Number(VT_UI4, 5), Number(VT_UI4, 2)}), S_OK);
    EXPECT_EQ(target.result_, L"Код возврата: 2\r\nКод Win32: 5\r\nТип ошибки: 2\r\nКоманда: 1\r\n");
    EXPECT_EQ(target.failedCommands_, std::vector<uint8_t>{1});
    EXPECT_EQ(target.heardCalls_, 1);  // an error is no answer
    EXPECT_EQ(Fire(sink, kOnGetMemorySize, {Number(VT_I4, 4096), Number(VT_UI1, 0x30)}), S_OK);
    EXPECT_EQ(target.memoryCalls_, 1);
    // OnGetRelayState(cmd, relay1, ..., relay4): the four states go to the box.
    EXPECT_EQ(Fire(sink, kOnGetRelayState, {Number(VT_UI1, 0), Number(VT_UI1, 1), Number(VT_UI1, 0),
                                            Number(VT_UI1, 1), Number(VT_UI1, 0x79)}), S_OK);
    EXPECT_EQ(target.relayCalls_, 1);
    EXPECT_EQ(target.lastRelays_, (testapp::RelayStates{1, 0, 1, 0}));
    // An answer with an error byte: heard, and its request failed (the memory size, 17).
    const uint8_t refused[] = {0x02, 0x08, 0x00, 0x02, 0x17, 0x05, 0x00};
    VARIANT refusal;
    VariantInit(&refusal);
    ASSERT_EQ(comclient::MakeByteArrayVariant(refused, sizeof refused, &refusal), S_OK);
    EXPECT_EQ(Fire(sink, kOnResponseReceived, {Reference(&refusal), Number(VT_UI1, 0x17)}), S_OK);
    EXPECT_EQ(target.heardCalls_, 2);
    EXPECT_EQ(target.failedCommands_, (std::vector<uint8_t>{1, 0x17}));
    VariantClear(&refusal);
    VariantClear(&bytes);
    EXPECT_EQ(sink->Release(), 0u);
}

TEST(EventsHandlerTest, IgnoresWhatIsNotDeclaredOrDoesNotConvert)
{
    RecordingTarget target;
    auto* sink = new CPKEventsHandler(&target);
    target.result_ = L"before";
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
    EXPECT_EQ(target.result_, L"before");
    EXPECT_EQ(target.sent_, L"");
    EXPECT_EQ(target.received_, L" 02 01 (hex)");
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
    EXPECT_EQ(target.result_.rfind(L"Код возврата: 2\r\nОписание ошибки: ", 0), 0u);
    EXPECT_NE(target.result_.find(L"\r\nТип ошибки: 1\r\nКоманда: 145 (91 hex)\r\n"), std::wstring::npos);
    EXPECT_GT(target.result_.size(), std::wstring(L"Код возврата: 2\r\nОписание ошибки: \r\n").size() + 30);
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
    const auto stop = target.Take(target.uploadStop_);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->at, testapp::UploadStop::At::Block);
    EXPECT_EQ(stop->block, std::optional<uint16_t>(2));
    EXPECT_EQ(stop->cause, testapp::StopCause::Refused);
    EXPECT_EQ(stop->code, 0x33u);
    EXPECT_EQ(target.result_, L"Код возврата: 51\r\nКод Win32: 0\r\nТип ошибки: 4\r\nКоманда: 17\r\n");
    EXPECT_FALSE(target.Take(target.readStop_));

    target.uploadStop_.reset();
    sink->ModeSwitchByHand();
    sent({0x12});
    EXPECT_EQ(Fire(sink, kOnError, {Number(VT_UI1, 0x12), Number(VT_UI4, 1), Number(VT_UI4, 0), Number(VT_UI4, 11)}),
              S_OK);
    EXPECT_FALSE(target.Take(target.uploadStop_)) << "a switch by hand is no upload";
    sink->Release();
}

// A sink advised to a new driver that is connected to `port` (the window's order).
struct ConnectedSink {
    RecordingTarget target_;
    IPeltaKestra17* driver_ = nullptr;
    CPKEventsHandler* sink_ = nullptr;

    explicit ConnectedSink(unsigned port)
    {
        driver_ = CreateDriver();
        if (driver_ == nullptr)
            return;
        sink_ = new CPKEventsHandler(&target_);
        sink_->Advise(driver_);
        sink_->SetDriver(driver_);
        if (driver_->Initialize(BYTE(port), 9600, 200, 500) != S_OK) {
            ADD_FAILURE() << "COM" << port << " did not open";
        }
    }
    ~ConnectedSink()
    {
        if (sink_ != nullptr) {
            sink_->Close();
            sink_->DropDriver();
            sink_->Unadvise();
            sink_->Release();
        }
        if (driver_ != nullptr) {
            driver_->Uninitialize();
            driver_->Release();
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
    ASSERT_NE(connected.sink_, nullptr);
    RecordingTarget& target = connected.target_;

    ASSERT_EQ(connected.driver_->ButtonsControl(0x01), S_OK);
    ASSERT_TRUE(WaitFor([&] { return target.Result().find(L"Команда: 118 (76 hex)") != std::wstring::npos; }))
        << "no OnError for the press";
    const std::wstring press = target.Result();
    EXPECT_EQ(press.rfind(L"Код возврата: ", 0), 0u);
    EXPECT_NE(press.find(L"\r\nТип ошибки: 1\r\nКоманда: 118 (76 hex)\r\n" + testapp::UnansweredActionLine(0x76)),
              std::wstring::npos);
    EXPECT_EQ(press.size() - press.rfind(testapp::UnansweredActionLine(0x76)),
              testapp::UnansweredActionLine(0x76).size()) << "the line is the last one";

    ASSERT_EQ(connected.driver_->PIImpulseRelayState(0x11, 100), S_OK);
    ASSERT_TRUE(WaitFor([&] { return target.Result().find(L"Команда: 120 (78 hex)") != std::wstring::npos; }));
    const std::wstring pulse = target.Result();
    EXPECT_NE(pulse.find(L"Команда: 120 (78 hex)\r\n" + testapp::UnansweredActionLine(0x78)), std::wstring::npos);
    // Neither is a transfer's stop.
    EXPECT_FALSE(target.Take(target.uploadStop_));
    EXPECT_FALSE(target.Take(target.readStop_));
}

// A memory read that the device refuses at block 2: the memory page learns the block, the
// error byte and the driver's words for it, after the file got exactly blocks 0 and 1.
TEST(EventsHandlerTest, AReadRefusedAtABlockIsToldWithTheBlockAndTheDevicesWords)
{
    EmulatorSet emulators;
    const unsigned port = emulators.Port(EmulatorKind::BadBlock);
    ASSERT_NE(port, 0u) << "run through run-under-wine.sh --answer-faults";
    ConnectedSink connected(port);
    ASSERT_NE(connected.sink_, nullptr);
    RecordingTarget& target = connected.target_;
    const std::wstring file = TempPath(L"pk_sink_badblock.bin");
    DeleteFileW(file.c_str());

    connected.sink_->ReadStarts();
    BSTR name = SysAllocString(file.c_str());
    ASSERT_EQ(connected.driver_->ReadMemory(0x32, name), S_OK);
    SysFreeString(name);
    ASSERT_TRUE(WaitFor([&] { return target.Take(target.readStop_).has_value(); })) << "no stop";
    const testapp::ReadStop stop = *target.Take(target.readStop_);
    ASSERT_TRUE(stop.block);
    EXPECT_EQ(stop.block->block, 2);
    EXPECT_EQ(stop.block->memType, 0x32);
    EXPECT_EQ(stop.cause, testapp::StopCause::Refused);
    EXPECT_EQ(stop.code, 0x33u);
    BSTR words = nullptr;
    ASSERT_EQ(connected.driver_->GetDeviceErrorDescription(0x33, &words), S_OK);
    EXPECT_EQ(stop.description, std::wstring(words, SysStringLen(words)));
    EXPECT_FALSE(stop.description.empty());
    SysFreeString(words);
    EXPECT_EQ(FileBytes(file).size(), 128u);
    EXPECT_FALSE(target.Take(target.uploadStop_));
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
        target.slowMs_ = 20;
        auto* sink = new CPKEventsHandler(&target);
        ASSERT_EQ(sink->Advise(driver), S_OK);
        sink->SetDriver(driver);
        ASSERT_EQ(driver->Initialize(BYTE(port), 9600, 200, 500), S_OK);
        for (int i = 0; i < 30; ++i)
            driver->GetDeviceType();
        const DWORD start = GetTickCount();
        while (target.sentCount_ < 1 + round && GetTickCount() - start < 20000)
            Sleep(5);
        ASSERT_GE(target.sentCount_.load(), 1) << "no events arrived";
        sink->Close();
        target.closed_ = true;
        sink->DropDriver();
        sink->Unadvise();
        sink->Release();  // the window's reference; a firing may still hold one
        EXPECT_EQ(driver->Uninitialize(), S_OK);
        driver->Release();
        EXPECT_EQ(target.callsAfterClose_.load(), 0) << "round " << round;
    }
}

}  // namespace
}  // namespace pk::test

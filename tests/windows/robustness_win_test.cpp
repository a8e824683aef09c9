// What clients do that the driver must survive: reads cancelled and started again, the
// last reference dropped inside an event, a stop during a long read, and script hosts that
// pass arguments of any kind and number.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "driver_fixture.h"

namespace pk::test {
namespace {

using Bytes = std::vector<uint8_t>;
using namespace std::chrono_literals;

constexpr uint8_t kEeprom = 0x32;
constexpr size_t kEepromSize = 1024;

bool FileExists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

class RobustnessTest : public DriverTest {
protected:
    void TearDown() override
    {
        DriverTest::TearDown();
        for (const std::wstring& file : files_)
            DeleteFileW(file.c_str());
    }

    std::wstring NewFile(const wchar_t* name)
    {
        files_.push_back(TempPath(name));
        DeleteFileW(files_.back().c_str());
        return files_.back();
    }

    HRESULT ReadMemory(uint8_t type, const std::wstring& file)
    {
        BSTR name = SysAllocString(file.c_str());
        const HRESULT hr = driver_->ReadMemory(type, name);
        SysFreeString(name);
        return hr;
    }

    size_t CountSent(uint8_t command) const
    {
        size_t n = 0;
        for (const Bytes& frame : SentFrames())
            n += frame[4] == command;
        return n;
    }

    // Queues a request that is not urgent and waits for its answer: whatever was queued
    // before it has been served by then.
    void Drain(size_t answersSoFar)
    {
        driver_->GetPortSettings();
        ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, answersSoFar + 1, 60s)) << History();
    }

    std::vector<std::wstring> files_;
};

Bytes EepromContents()
{
    Bytes bytes(kEepromSize);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(kEeprom + 7 * (i / 64) + (kEeprom - 0x2F) * (i % 64));
    return bytes;
}

TEST_F(RobustnessTest, ReadCancelledBeforeItsSizeArrivedNeverComesBack)
{
    ASSERT_EQ(Connect(EmulatorKind::Slow, 2000), S_OK);
    const std::wstring dump = NewFile(L"pk_cancelled_read.bin");
    driver_->GetDeviceType();
    ASSERT_TRUE(sink_.WaitFor(kOnCommandSent)) << History();  // the worker is busy with it
    driver_->GetDeviceType();
    EXPECT_EQ(ReadMemory(kEeprom, dump), S_OK);  // waits for its size behind the queue
    EXPECT_EQ(driver_->ClearQueue(), S_OK);
    EXPECT_EQ(ReadMemory(kEeprom, dump), S_OK) << "the cancelled read no longer holds the memory";

    // The first type answer, the size, a marker queued now, then 16 blocks.
    driver_->GetPortSettings();
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, 3 + 16, 60s)) << History();
    Drain(3 + 16);
    EXPECT_EQ(CountSent(0x18), 16u) << History();
    EXPECT_EQ(FileBytes(dump), EepromContents());
}

TEST_F(RobustnessTest, SecondReadOfAMemoryWhoseSizeIsAskedForIsRefused)
{
    ASSERT_EQ(Connect(EmulatorKind::Slow, 2000), S_OK);
    const std::wstring first = NewFile(L"pk_first_read.bin");
    const std::wstring second = NewFile(L"pk_second_read.bin");
    EXPECT_EQ(ReadMemory(kEeprom, first), S_OK);
    EXPECT_EQ(ReadMemory(kEeprom, second), E_FAIL);
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, 1 + 16, 60s)) << History();
    Drain(1 + 16);
    EXPECT_EQ(CountSent(0x17), 1u);
    EXPECT_EQ(FileBytes(first), EepromContents());
    EXPECT_FALSE(FileExists(second));
}

// A size request that ends without a size ends the read waiting for it: the memory is free
// for the next read at once, and a later size answer cannot start the old one.
TEST_F(RobustnessTest, SizeRequestEndingWithoutASizeEndsTheWaitingRead)
{
    const struct {
        const char* name;
        EmulatorKind port;
        uint8_t memType;
        DISPID outcome;
    } cases[] = {
        {"no answer", EmulatorKind::Silent, kEeprom, kOnError},
        {"device error for an unknown memory", EmulatorKind::Ok, 0x40, kOnResponseReceived},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sink_.Clear();
        ASSERT_EQ(driver_->Initialize(BYTE(emulators_.Port(c.port)), 9600, 20, 100), S_OK);
        const std::wstring dump = NewFile(L"pk_size_failed.bin");
        EXPECT_EQ(ReadMemory(c.memType, dump), S_OK);
        ASSERT_TRUE(sink_.WaitFor(c.outcome, 1, 30s)) << History();
        EXPECT_EQ(ReadMemory(c.memType, dump), S_OK) << "refused: the failed read still waits";
        driver_->Uninitialize();
        EXPECT_FALSE(FileExists(dump));
    }
}

TEST_F(RobustnessTest, UninitializeEndsAReadInProgressAtOnce)
{
    // Ten attempts of a minute each: only an aborted read lets the stop end promptly.
    ASSERT_EQ(Connect(EmulatorKind::Silent, 60000), S_OK);
    driver_->GetDeviceType();
    ASSERT_TRUE(sink_.WaitFor(kOnCommandSent)) << History();
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(driver_->Uninitialize(), S_OK);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
    std::printf("Uninitialize during a read took %lld ms\n", static_cast<long long>(took.count()));

    const auto errors = sink_.EventsWithId(kOnError);
    ASSERT_EQ(errors.size(), 1u) << History();
    EXPECT_EQ(errors[0].args.at(0).number, 1);                         // no answer
    EXPECT_EQ(errors[0].args.at(1).number, ERROR_OPERATION_ABORTED);  // ended by the stop
    EXPECT_EQ(errors[0].args.at(3).number, 0x01);
    EXPECT_EQ(SentFrames().size(), 1u) << "no attempt after the stop";

    ASSERT_EQ(Connect(EmulatorKind::Ok), S_OK) << "the object connects again";
    driver_->GetDeviceType();
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived)) << History();
}

// ---- the last reference dropped inside an event ------------------------------------------------

// A sink that owns the driver and lets go of it from inside the first answer it is told of,
// on the driver's worker thread, as script hosts and collected clients do.
class ReleasingSink final : public comclient::CEventSinkBase {
public:
    ReleasingSink() : CEventSinkBase(DIID__IPeltaKestra17Events) {}
    void Own(IPeltaKestra17* driver) { driver_ = driver; }
    bool Released() const { return released_; }
    using CEventSinkBase::References;

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        if (id == kOnResponseReceived && driver_ != nullptr) {
            IPeltaKestra17* last = driver_;
            driver_ = nullptr;
            last->Release();
            released_ = true;
        }
        return S_OK;
    }

private:
    void OnFinalRelease() override {}  // owned by the test

    IPeltaKestra17* driver_ = nullptr;
    std::atomic<bool> released_{false};
};

// True once the driver's module has no object left, waiting up to `limit`.
bool WaitUntilModuleIsUnused(std::chrono::milliseconds limit)
{
    const HMODULE module = GetModuleHandleW(L"PeltaKestra17Drv.dll");
    if (module == nullptr)
        return false;
    using CanUnload = HRESULT(STDAPICALLTYPE*)();
    const auto canUnload = reinterpret_cast<CanUnload>(GetProcAddress(module, "DllCanUnloadNow"));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (canUnload() != S_OK) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

TEST(LastReference, DroppedInsideAnEventEndsTheObjectWithoutCrashOrStall)
{
    EmulatorSet emulators;
    // Late answers: the sink owns the driver well before the first one arrives.
    const BYTE port = BYTE(emulators.Port(EmulatorKind::Slow));
    ReleasingSink releasing;
    {
        IPeltaKestra17* driver = CreateDriver();
        ASSERT_NE(driver, nullptr);
        ASSERT_NE(AdviseSink(driver, &releasing), 0u);  // left to the object, which goes connected
        ASSERT_EQ(driver->Initialize(port, 9600, 50, 2000), S_OK);
        for (int i = 0; i < 5; ++i)
            driver->GetDeviceType();  // more work queued behind the answer that releases
        releasing.Own(driver);        // from here on the sink holds the only reference
    }
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntilModuleIsUnused(30s)) << "the object was never deleted";
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
    std::printf("object gone %lld ms after the first answer was queued\n", static_cast<long long>(took.count()));
    EXPECT_TRUE(releasing.Released());
    EXPECT_EQ(releasing.References(), 1) << "the driver let go of its sink";

    // The port is free for the next object.
    EventRecorder sink;
    IPeltaKestra17* next = CreateDriver();
    ASSERT_NE(next, nullptr);
    comclient::CAdvise advise;
    ASSERT_EQ(advise.Connect(next, DIID__IPeltaKestra17Events, &sink), S_OK);
    ASSERT_EQ(next->Initialize(port, 9600, 50, 2000), S_OK);
    next->GetDeviceType();
    EXPECT_TRUE(sink.WaitFor(kOnResponseReceived));
    next->Uninitialize();
    advise.Disconnect();
    next->Release();
}

// ---- script hosts --------------------------------------------------------------------------------

// Calls a method by name through IDispatch::Invoke, as a script host does; `args` in the
// order of the call (they are passed reversed). A failure the method itself returned comes
// back as DISP_E_EXCEPTION with the method's result in the exception record, as a script
// host reports it: that result is returned.
HRESULT InvokeByName(IDispatch* dispatch, const wchar_t* name, std::vector<VARIANT> args)
{
    DISPID id = 0;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    const HRESULT found = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(found))
        return found;
    std::vector<VARIANT> reversed(args.rbegin(), args.rend());
    DISPPARAMS params{reversed.empty() ? nullptr : reversed.data(), nullptr, UINT(reversed.size()), 0};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    UINT argError = 0;
    const HRESULT hr =
        dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &result, &exception, &argError);
    VariantClear(&result);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return hr == DISP_E_EXCEPTION ? exception.scode : hr;
}

VARIANT Int(LONG value)
{
    VARIANT v;
    V_VT(&v) = VT_I4;
    V_I4(&v) = value;
    return v;
}

VARIANT OfType(VARTYPE type)
{
    VARIANT v;
    VariantInit(&v);
    V_VT(&v) = type;
    return v;
}

VARIANT Text(const wchar_t* text)
{
    VARIANT v;
    V_VT(&v) = VT_BSTR;
    V_BSTR(&v) = SysAllocString(text);
    return v;
}

VARIANT Array(VARTYPE element, UINT dimensions)
{
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    VARIANT v;
    V_VT(&v) = VT_ARRAY | element;
    V_ARRAY(&v) = SafeArrayCreate(element, dimensions, bounds);
    return v;
}

TEST_F(RobustnessTest, ScriptHostCallsOfTheWrongShapeAreRefusedWithNothingSent)
{
    ASSERT_EQ(Connect(EmulatorKind::Ok), S_OK);
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(driver_->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)), S_OK);

    const struct {
        const char* name;
        const wchar_t* method;
        std::vector<VARIANT> args;
        HRESULT expected;
    } cases[] = {
        {"extra argument to a method without any", L"GetDeviceType", {Int(1)}, DISP_E_BADPARAMCOUNT},
        {"extra argument", L"ButtonsControl", {Int(1), Int(2)}, DISP_E_BADPARAMCOUNT},
        {"missing argument", L"ButtonsControl", {}, DISP_E_BADPARAMCOUNT},
        {"text for a byte", L"ButtonsControl", {Text(L"abc")}, DISP_E_TYPEMISMATCH},
        {"number too big for a byte", L"ButtonsControl", {Int(300)}, DISP_E_OVERFLOW},
        {"null for a byte", L"ButtonsControl", {OfType(VT_NULL)}, DISP_E_TYPEMISMATCH},
        {"extra argument after bytes", L"SendCommonMessage", {Array(VT_UI1, 1), Int(1), Int(0)}, DISP_E_BADPARAMCOUNT},
        {"array of longs", L"SendCommonMessage", {Array(VT_I4, 1), Int(1)}, E_INVALIDARG},
        {"two-dimensional bytes", L"SendCommonMessage", {Array(VT_UI1, 2), Int(1)}, E_INVALIDARG},
        {"empty for bytes", L"SendCommonMessage", {OfType(VT_EMPTY), Int(1)}, E_INVALIDARG},
        {"null for bytes", L"SendCommonMessage", {OfType(VT_NULL), Int(1)}, E_INVALIDARG},
        {"extra argument to Initialize", L"Initialize", {Int(1), Int(9600), Int(50), Int(300), Int(0)},
         DISP_E_BADPARAMCOUNT},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InvokeByName(dispatch, c.method, c.args), c.expected) << c.name;
    for (const auto& c : cases)
        for (VARIANT v : c.args)
            VariantClear(&v);

    // A well-formed call goes through, and it is the only thing on the line.
    EXPECT_EQ(InvokeByName(dispatch, L"GetDeviceType", {}), S_OK);
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived)) << History();
    Drain(1);
    EXPECT_EQ(SentFrames().size(), 2u) << History();
    dispatch->Release();
}

}  // namespace
}  // namespace pk::test

// The driver object as a COM object: identity, class factory, connection point, the
// Initialize/Uninitialize lifecycle and how events reach the sinks.
#include <gtest/gtest.h>

#include <olectl.h>

#include "driver_fixture.h"
#include "pk_version.h"

namespace pk::test {
namespace {

using Bytes = std::vector<uint8_t>;

template <class T>
T* Query(IUnknown* object, REFIID iid, HRESULT* hr = nullptr)
{
    T* result = nullptr;
    const HRESULT r = object->QueryInterface(iid, reinterpret_cast<void**>(&result));
    if (hr)
        *hr = r;
    return result;
}

TEST_F(DriverTest, QueryInterfaceAnswersTheDriversInterfaces)
{
    IUnknown* unknown = Query<IUnknown>(driver_, IID_IUnknown);
    EXPECT_EQ(unknown, static_cast<IUnknown*>(driver_));  // one identity

    const IID answered[] = {IID_IPeltaKestra17, IID_IConnectionPointContainer, DIID__IPeltaKestra17Events,
                            IID_IDispatch};
    for (const IID& iid : answered) {
        HRESULT hr = E_FAIL;
        IUnknown* p = Query<IUnknown>(driver_, iid, &hr);
        EXPECT_EQ(hr, S_OK);
        // Every interface leads back to the same IUnknown.
        IUnknown* back = Query<IUnknown>(p, IID_IUnknown);
        EXPECT_EQ(back, unknown);
        back->Release();
        p->Release();
    }
    // Plain IDispatch is the dual interface, so late-bound clients reach the methods.
    IDispatch* dispatch = Query<IDispatch>(driver_, IID_IDispatch);
    EXPECT_EQ(static_cast<void*>(dispatch), static_cast<void*>(driver_));
    dispatch->Release();

    HRESULT hr = S_OK;
    EXPECT_EQ(Query<IUnknown>(driver_, IID_IClassFactory, &hr), nullptr);
    EXPECT_EQ(hr, E_NOINTERFACE);
    unknown->Release();
}

TEST_F(DriverTest, LateBoundCallsGoThroughTheTypeLibrary)
{
    IDispatch* dispatch = Query<IDispatch>(driver_, IID_IDispatch);
    LPOLESTR name = const_cast<LPOLESTR>(L"GetDriverErrorDescription");
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    EXPECT_EQ(id, 34);

    VARIANT args[2];
    BSTR text = nullptr;
    V_VT(&args[0]) = VT_BYREF | VT_BSTR;  // reverse order: the out string first
    V_BSTRREF(&args[0]) = &text;
    V_VT(&args[1]) = VT_UI4;
    V_UI4(&args[1]) = 1;
    DISPPARAMS params{args, nullptr, 2, 0};
    EXPECT_EQ(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    EXPECT_STREQ(text, L"Нет связи");
    SysFreeString(text);
    dispatch->Release();
}

// Script languages hold every variable as a VARIANT and pass it by reference: each [out]
// parameter takes one and gets the value in it, of the declared type, replacing what it held.
TEST_F(DriverTest, LateBoundOutParametersTakeAVariantByReference)
{
    IDispatch* dispatch = Query<IDispatch>(driver_, IID_IDispatch);
    struct Case {
        const wchar_t* method;
        std::vector<LONG> in;  // the arguments before the out string
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"GetDriverVersion", {}, PK_VERSION_WIDE_TEXT},
        {L"GetDeviceErrorDescription", {0x5D}, L"Таблица не определена"},
        {L"GetDriverErrorDescription", {1}, L"Нет связи"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "method " << std::string(c.method, c.method + wcslen(c.method)));
        LPOLESTR name = const_cast<LPOLESTR>(c.method);
        DISPID id = 0;
        ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
        VARIANT variable;  // what the script holds, with an old string in it
        VariantInit(&variable);
        V_VT(&variable) = VT_BSTR;
        V_BSTR(&variable) = SysAllocString(L"old value");
        std::vector<VARIANT> args(c.in.size() + 1);
        V_VT(&args[0]) = VT_BYREF | VT_VARIANT;  // reverse order: the out string first
        V_VARIANTREF(&args[0]) = &variable;
        for (size_t i = 0; i < c.in.size(); ++i) {
            V_VT(&args[args.size() - 1 - i]) = VT_I4;
            V_I4(&args[args.size() - 1 - i]) = c.in[i];
        }
        DISPPARAMS params{args.data(), nullptr, UINT(args.size()), 0};
        EXPECT_EQ(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
        ASSERT_EQ(V_VT(&variable), VT_BSTR);
        EXPECT_STREQ(V_BSTR(&variable), c.expected);
        EXPECT_EQ(V_VT(&args[0]), VT_BYREF | VT_VARIANT) << "the caller's arguments are left as they were";
        VariantClear(&variable);
    }

    // A reference of another type is still the dispatcher's to refuse.
    LPOLESTR name = const_cast<LPOLESTR>(L"GetDriverVersion");
    DISPID id = 0;
    ASSERT_EQ(dispatch->GetIDsOfNames(IID_NULL, &name, 1, 0, &id), S_OK);
    LONG number = 7;
    VARIANT wrong;
    V_VT(&wrong) = VT_BYREF | VT_I4;
    V_I4REF(&wrong) = &number;
    DISPPARAMS params{&wrong, nullptr, 1, 0};
    EXPECT_TRUE(FAILED(dispatch->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr)));
    EXPECT_EQ(number, 7);
    dispatch->Release();
}

// A minimal outer object that counts the references it is given.
class Outer final : public IUnknown {
public:
    IUnknown* inner_ = nullptr;
    LONG refs_ = 1;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (IsEqualIID(riid, IID_IUnknown)) {
            *object = this;
            AddRef();
            return S_OK;
        }
        return inner_->QueryInterface(riid, object);
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs_; }
};

TEST(DriverFactory, AggregationGivesOnlyTheInnerUnknownAndDelegates)
{
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(kProgId, &clsid), S_OK);
    Outer outer;
    IPeltaKestra17* wrong = nullptr;
    EXPECT_EQ(CoCreateInstance(clsid, &outer, CLSCTX_INPROC_SERVER, IID_IPeltaKestra17,
                               reinterpret_cast<void**>(&wrong)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(wrong, nullptr);

    ASSERT_EQ(CoCreateInstance(clsid, &outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&outer.inner_)),
              S_OK);
    IPeltaKestra17* driver = nullptr;
    ASSERT_EQ(outer.inner_->QueryInterface(IID_IPeltaKestra17, reinterpret_cast<void**>(&driver)), S_OK);
    const LONG before = outer.refs_;
    driver->AddRef();
    EXPECT_EQ(outer.refs_, before + 1);  // the inner object's interfaces count on the outer
    IUnknown* identity = nullptr;
    driver->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    driver->Release();
    driver->Release();
    EXPECT_EQ(outer.inner_->Release(), 0u);
}

TEST(DriverFactory, ClassObjectLocksTheServer)
{
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(kProgId, &clsid), S_OK);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    HMODULE module = GetModuleHandleW(L"PeltaKestra17Drv.dll");
    ASSERT_NE(module, nullptr);
    auto canUnload = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(GetProcAddress(module, "DllCanUnloadNow"));
    EXPECT_EQ(canUnload(), S_FALSE);  // the class object is held
    factory->LockServer(TRUE);
    factory->Release();
    EXPECT_EQ(canUnload(), S_FALSE);
    factory->LockServer(FALSE);
    EXPECT_EQ(canUnload(), S_OK);
}

TEST_F(DriverTest, ConnectionPointCookiesArePositionsAndAreReused)
{
    EventRecorder second, third;
    EventRecorder notASink(IID_IPersist);
    EXPECT_EQ(advise_.Cookie(), 1u);
    EXPECT_EQ(AdviseSink(driver_, &second), 2u);
    EXPECT_EQ(AdviseSink(driver_, &third), 3u);
    ASSERT_EQ(UnadviseSink(driver_, 1), S_OK);
    EXPECT_EQ(UnadviseSink(driver_, 1), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(UnadviseSink(driver_, 42), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(AdviseSink(driver_, &sink_), 1u);  // the first free position again

    HRESULT hr = S_OK;
    EXPECT_EQ(AdviseSink(driver_, &notASink, &hr), 0u);
    EXPECT_EQ(hr, CONNECT_E_CANNOTCONNECT);

    // Past the initial room of four, the list grows.
    EventRecorder more[4];
    for (DWORD i = 0; i < 4; ++i)
        EXPECT_EQ(AdviseSink(driver_, &more[i]), 4u + i);
    for (DWORD i = 0; i < 4; ++i)
        EXPECT_EQ(UnadviseSink(driver_, 4 + i), S_OK);
    EXPECT_EQ(UnadviseSink(driver_, 2), S_OK);
    EXPECT_EQ(UnadviseSink(driver_, 3), S_OK);
    EXPECT_EQ(second.References(), 1);  // every reference taken was given back
}

TEST_F(DriverTest, ConnectionPointDescribesItself)
{
    IConnectionPointContainer* container = Query<IConnectionPointContainer>(driver_, IID_IConnectionPointContainer);
    IConnectionPoint* point = nullptr;
    EXPECT_EQ(container->FindConnectionPoint(IID_IPropertyNotifySink, &point), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(DIID__IPeltaKestra17Events, &point), S_OK);
    IID iid{};
    EXPECT_EQ(point->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(IsEqualIID(iid, DIID__IPeltaKestra17Events));
    IConnectionPointContainer* back = nullptr;
    EXPECT_EQ(point->GetConnectionPointContainer(&back), S_OK);
    EXPECT_EQ(back, container);
    back->Release();

    IEnumConnectionPoints* points = nullptr;
    ASSERT_EQ(container->EnumConnectionPoints(&points), S_OK);
    IConnectionPoint* listed[2] = {};
    ULONG fetched = 0;
    EXPECT_EQ(points->Next(2, listed, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 1u);
    EXPECT_EQ(listed[0], point);
    listed[0]->Release();
    points->Release();

    EventRecorder second;
    comclient::CAdvise toSecond;
    ASSERT_EQ(toSecond.Connect(driver_, DIID__IPeltaKestra17Events, &second), S_OK);
    ASSERT_EQ(toSecond.Cookie(), 2u);
    IEnumConnections* connections = nullptr;
    ASSERT_EQ(point->EnumConnections(&connections), S_OK);
    CONNECTDATA data[3] = {};
    EXPECT_EQ(connections->Next(3, data, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(data[0].dwCookie, 1u);
    EXPECT_EQ(data[1].dwCookie, 2u);
    for (ULONG i = 0; i < fetched; ++i)
        data[i].pUnk->Release();
    connections->Release();
    EXPECT_EQ(toSecond.Disconnect(), S_OK);
    point->Release();
    container->Release();
}

TEST_F(DriverTest, InitializeOnAMissingPortReportsOnErrorBeforeReturning)
{
    const DWORD caller = GetCurrentThreadId();
    EXPECT_EQ(driver_->Initialize(BYTE(emulators_.Port(EmulatorKind::Missing)), 9600, 200, 500), E_FAIL);
    const auto errors = sink_.EventsWithId(kOnError);  // no waiting: it arrived during the call
    ASSERT_EQ(errors.size(), 1u);
    const RecordedEvent& e = errors[0];
    ASSERT_EQ(e.args.size(), 4u);
    EXPECT_EQ(e.args[0].type, VT_UI4);
    EXPECT_EQ(e.args[0].number, 2);
    EXPECT_EQ(e.args[1].number, 0);
    EXPECT_EQ(e.args[2].number, 1);
    EXPECT_EQ(e.args[3].type, VT_UI1);
    EXPECT_EQ(e.args[3].number, 145);
    EXPECT_EQ(e.thread, caller);
    EXPECT_EQ(e.lcid, 0x0400u);
    EXPECT_EQ(e.flags, DISPATCH_METHOD);
}

TEST_F(DriverTest, SecondInitializeFailsAndTheFirstConnectionGoesOn)
{
    ASSERT_EQ(Connect(EmulatorKind::Ok), S_OK);
    EXPECT_EQ(driver_->Initialize(BYTE(emulators_.Port(EmulatorKind::Ok)), 19200, 77, 88), E_FAIL);
    auto errors = sink_.EventsWithId(kOnError);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].args[0].number, 273);
    EXPECT_EQ(errors[0].args[2].number, 1);
    EXPECT_EQ(errors[0].args[3].number, 145);

    // The failed call's speed is stored but reaches the port only on the next start; the
    // open connection still answers at 9600.
    sink_.Clear();
    EXPECT_EQ(driver_->GetDeviceType(), E_FAIL);  // the triple still holds the failed open
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived)) << History();
    EXPECT_TRUE(sink_.EventsWithId(kOnError).empty());
}

TEST_F(DriverTest, UninitializeWithoutAConnectionDoesNothing)
{
    EXPECT_EQ(driver_->Uninitialize(), S_OK);
    EXPECT_EQ(driver_->Uninitialize(), S_OK);
    ASSERT_EQ(Connect(EmulatorKind::Ok), S_OK);
    EXPECT_EQ(driver_->Uninitialize(), S_OK);
    EXPECT_EQ(driver_->Uninitialize(), S_OK);
    EXPECT_TRUE(sink_.Events().empty());
}

TEST_F(DriverTest, RequestsQueuedBeforeInitializeAreNeverSent)
{
    driver_->GetDeviceType();
    driver_->GetPortSettings();
    ASSERT_EQ(Connect(EmulatorKind::Ok), S_OK);
    driver_->GetState();
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived)) << History();
    const auto frames = SentFrames();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0][4], 0x75);
}

TEST_F(DriverTest, AnAnswerFiresCommandSentThenResponseReceivedWithByteArrays)
{
    ASSERT_EQ(Connect(EmulatorKind::Ok), S_OK);
    ASSERT_EQ(driver_->GetDeviceType(), S_OK);
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived)) << History();
    const auto events = sink_.Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].id, kOnCommandSent);
    const RecordedArg& frame = events[0].args.at(0);
    EXPECT_EQ(frame.type, VT_BYREF | VT_VARIANT);
    EXPECT_EQ(frame.innerType, VT_ARRAY | VT_UI1);
    EXPECT_EQ(frame.lowerBound, 0);
    EXPECT_EQ(frame.bytes, (Bytes{0x02, 0x01, 0x00, 0x01, 0x01, 0x01}));

    EXPECT_EQ(events[1].id, kOnResponseReceived);
    EXPECT_EQ(events[1].args.at(0).type, VT_UI1);
    EXPECT_EQ(events[1].args.at(0).number, 0x01);
    const Bytes& answer = events[1].args.at(1).bytes;
    ASSERT_GE(answer.size(), 24u);
    EXPECT_EQ(answer.size(), size_t(answer[3]) + 5);
    EXPECT_EQ(answer[4], 0x01);
    EXPECT_EQ(answer[5], 0x00);
    EXPECT_NE(events[1].thread, GetCurrentThreadId());  // fired on the worker thread
}

TEST_F(DriverTest, EveryConnectedSinkGetsEveryEventInPositionOrder)
{
    EventRecorder second;
    comclient::CAdvise toSecond;
    ASSERT_EQ(toSecond.Connect(driver_, DIID__IPeltaKestra17Events, &second), S_OK);
    ASSERT_EQ(toSecond.Cookie(), 2u);
    ASSERT_EQ(Connect(EmulatorKind::Ok), S_OK);
    driver_->GetState();
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived)) << History();
    ASSERT_TRUE(second.WaitFor(kOnResponseReceived));
    EXPECT_EQ(sink_.Events().size(), 2u);
    EXPECT_EQ(second.Events().size(), 2u);
    EXPECT_EQ(toSecond.Disconnect(), S_OK);
}

TEST_F(DriverTest, ANeverAnsweringDeviceGivesOnErrorWithTheCommand)
{
    ASSERT_EQ(Connect(EmulatorKind::Silent, 50), S_OK);
    ASSERT_EQ(driver_->GetPortSettings(), S_OK);
    ASSERT_TRUE(sink_.WaitFor(kOnError)) << History();
    const auto errors = sink_.EventsWithId(kOnError);
    EXPECT_EQ(errors[0].args[0].number, 1);
    EXPECT_EQ(errors[0].args[2].number, 1);
    EXPECT_EQ(errors[0].args[3].number, 0x02);
    EXPECT_EQ(sink_.EventsWithId(kOnCommandSent).size(), 10u);
    EXPECT_EQ(driver_->GetPortSettings(), E_FAIL);  // the triple now says "no link"
}

TEST_F(DriverTest, DeviceErrorIsRecordedAndReportedOnlyAsTheAnswer)
{
    ASSERT_EQ(Connect(EmulatorKind::Ok), S_OK);
    ByteArrayVariant unknown({0x55});
    ASSERT_EQ(driver_->SendCommonMessage(unknown.get(), 1), S_OK);
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived)) << History();
    EXPECT_TRUE(sink_.EventsWithId(kOnError).empty());
    EXPECT_EQ(sink_.EventsWithId(kOnResponseReceived)[0].args[1].bytes[5], 0x37);
    EXPECT_EQ(driver_->GetDeviceType(), E_FAIL);  // "check" methods see the device error
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, 2)) << History();
    EXPECT_EQ(driver_->GetDeviceType(), S_OK);    // a good answer clears it
}

TEST_F(DriverTest, UrgentRequestsOvertakeTheQueue)
{
    ASSERT_EQ(Connect(EmulatorKind::Slow, 2000), S_OK);
    driver_->GetDeviceType();
    ASSERT_TRUE(sink_.WaitFor(kOnCommandSent)) << History();
    driver_->GetPortSettings();
    driver_->GetDeviceMode();
    driver_->Reset();
    driver_->GetState();
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, 5)) << History();
    Bytes order;
    for (const Bytes& frame : SentFrames())
        order.push_back(frame[4]);
    EXPECT_EQ(order, (Bytes{0x01, 0x75, 0x15, 0x02, 0x13}));
}

TEST_F(DriverTest, ClearQueueDropsWaitingRequestsOnly)
{
    ASSERT_EQ(Connect(EmulatorKind::Slow, 2000), S_OK);
    driver_->GetDeviceType();
    ASSERT_TRUE(sink_.WaitFor(kOnCommandSent)) << History();
    driver_->GetPortSettings();
    driver_->GetDeviceMode();
    EXPECT_EQ(driver_->ClearQueue(), S_OK);
    driver_->GetState();
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, 2)) << History();
    Bytes order;
    for (const Bytes& frame : SentFrames())
        order.push_back(frame[4]);
    EXPECT_EQ(order, (Bytes{0x01, 0x75}));
}

TEST(DriverLifetime, ReleasingAConnectedDriverStopsItsWorker)
{
    EmulatorSet emulators;
    EventRecorder sink;
    IPeltaKestra17* driver = CreateDriver();
    ASSERT_NE(driver, nullptr);
    ASSERT_NE(AdviseSink(driver, &sink), 0u);  // left to the object, which goes connected
    ASSERT_EQ(driver->Initialize(BYTE(emulators.Port(EmulatorKind::Ok)), 9600, 50, 300), S_OK);
    for (int i = 0; i < 20; ++i)
        driver->GetState();
    EXPECT_EQ(driver->Release(), 0u);
    EXPECT_EQ(sink.References(), 1);  // the sink was let go
    // The port is free again: a new driver can open it.
    IPeltaKestra17* next = CreateDriver();
    EXPECT_EQ(next->Initialize(BYTE(emulators.Port(EmulatorKind::Ok)), 9600, 50, 300), S_OK);
    next->Release();
}

}  // namespace
}  // namespace pk::test

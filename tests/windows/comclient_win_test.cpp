// The COM-client library on its own: the sink base's IUnknown and IDispatch, the scoped
// advise against the driver's real connection point, creation by ProgID, and byte arrays
// in VARIANTs both ways.
#include <gtest/gtest.h>
#include <windows.h>
#include <olectl.h>

#include <string>
#include <vector>

#include "comclient/advise.h"
#include "comclient/byte_array.h"
#include "comclient/create_object.h"
#include "comclient/event_sink.h"
#include "driver_fixture.h"

namespace pk::test {
namespace {

using Bytes = std::vector<uint8_t>;

// A sink owned by the test: it counts its final releases instead of deleting itself.
class OwnedSink final : public comclient::CEventSinkBase {
public:
    // A sink made with the defaults has no type information and so knows no names. Another
    // `events` IID makes a sink that does not answer the driver's event interface, which the
    // refused connections below rely on.
    explicit OwnedSink(const IID& events = DIID__IPeltaKestra17Events, ITypeInfo* typeInfo = nullptr)
        : CEventSinkBase(events, typeInfo)
    {
    }
    using CEventSinkBase::References;
    int finalReleases_ = 0;

    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return S_OK;
    }

private:
    // The sinks of this class live on the stack, so the base's default of deleting the object at
    // the last release must not run for them.
    void OnFinalRelease() override { ++finalReleases_; }
};

// A sink left to its references, as the library's default: it says when it is deleted.
class SelfDeletingSink final : public comclient::CEventSinkBase {
public:
    // `deleted` must outlive the sink, since the destructor writes through it.
    explicit SelfDeletingSink(bool* deleted) : CEventSinkBase(DIID__IPeltaKestra17Events), deleted_(deleted) {}

    HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return S_OK;
    }

private:
    // Being private, the destructor keeps a test from putting this sink on the stack or deleting
    // it itself; the last Release is the way to end it.
    ~SelfDeletingSink() override { *deleted_ = true; }
    bool* deleted_;
};

// Null when the driver's type library is not registered, so a test must check the result before
// using it, and release it when done.
ITypeInfo* DriverEventsTypeInfo()
{
    return comclient::LoadRegisteredTypeInfo(LIBID_PeltaKestra17DrvLib, kTypeLibraryMajor, kTypeLibraryMinor,
                                             DIID__IPeltaKestra17Events);
}

// ---- the sink base -----------------------------------------------------------------------

// It says it is agile, so that a source calls it on its own thread rather than carry the
// events to the thread that made it.
TEST(EventSinkBase, AnswersIUnknownIDispatchItsEventInterfaceAndIAgileObjectOnly)
{
    OwnedSink sink;
    const struct {
        const char* name;
        IID iid;
        bool answered;
    } cases[] = {
        {"IUnknown", IID_IUnknown, true},
        {"IDispatch", IID_IDispatch, true},
        {"the event interface", DIID__IPeltaKestra17Events, true},
        {"IAgileObject", IID_IAgileObject, true},
        {"the driver's interface", IID_IPeltaKestra17, false},
        {"IConnectionPoint", IID_IConnectionPoint, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a pointer that is not null shows that a refusal really writes null, as COM
        // requires, and does not just leave the variable alone.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(sink.QueryInterface(c.iid, &object), c.answered ? S_OK : E_NOINTERFACE);
        // Each answered interface comes back as the same IDispatch pointer. That is enough for
        // IAgileObject, which only marks an object and adds no methods to IUnknown.
        EXPECT_EQ(object, c.answered ? static_cast<void*>(static_cast<IDispatch*>(&sink)) : nullptr);
        // The sink starts with one reference, the test's. A successful query adds one, giving 2,
        // which the Release below takes back; a refusal must leave it at 1.
        EXPECT_EQ(sink.References(), c.answered ? 2 : 1);
        if (object != nullptr)
            static_cast<IUnknown*>(object)->Release();
    }
    EXPECT_EQ(sink.QueryInterface(IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(sink.finalReleases_, 0);
}

TEST(EventSinkBase, TheLastReleaseDeletesOrCallsTheOwnersOverride)
{
    bool deleted = false;
    auto* shared = new SelfDeletingSink(&deleted);  // reference count 1: the creator's
    EXPECT_EQ(shared->AddRef(), 2u);
    EXPECT_EQ(shared->Release(), 1u);
    EXPECT_FALSE(deleted);
    // The deletion happens inside this call, so from here on only the flag may be read, not
    // `shared`.
    EXPECT_EQ(shared->Release(), 0u);
    EXPECT_TRUE(deleted);

    // Here the count goes 1, 2, 1, 0. Only the step to 0 calls OnFinalRelease, and the object can
    // still be read afterwards because the test owns it.
    OwnedSink owned;
    owned.AddRef();
    owned.Release();
    EXPECT_EQ(owned.finalReleases_, 0);
    EXPECT_EQ(owned.Release(), 0u);
    EXPECT_EQ(owned.finalReleases_, 1);
}

TEST(EventSinkBase, NamesAndTypeInformationComeFromTheEventInterface)
{
    ITypeInfo* info = DriverEventsTypeInfo();
    ASSERT_NE(info, nullptr) << "the driver's type library is not registered";
    OwnedSink sink(DIID__IPeltaKestra17Events, info);

    UINT count = 0;
    EXPECT_EQ(sink.GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* given = nullptr;
    // The sink hands out the ITypeInfo it was made with. GetTypeInfo returns a reference of its
    // own, so the caller releases it.
    ASSERT_EQ(sink.GetTypeInfo(0, LOCALE_USER_DEFAULT, &given), S_OK);
    EXPECT_EQ(given, info);
    given->Release();
    // Set back to a real pointer so that the null after the refusal is seen to be written. Index 0
    // is the only one a sink with type information has.
    given = info;
    EXPECT_EQ(sink.GetTypeInfo(1, LOCALE_USER_DEFAULT, &given), DISP_E_BADINDEX);
    EXPECT_EQ(given, nullptr);

    const struct {
        const wchar_t* name;
        DISPID id;
    } events[] = {{L"OnError", kOnError}, {L"OnCommandSent", kOnCommandSent}, {L"OnGetRelayState", kOnGetRelayState}};
    // The DISPIDs found by name in the registered type library are compared with the constants the
    // tests use, so a renumbered event shows up here. Starting from 1234 tells an ID that was
    // written from one left alone.
    for (const auto& e : events) {
        LPOLESTR name = const_cast<LPOLESTR>(e.name);
        DISPID id = 1234;
        EXPECT_EQ(sink.GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id), S_OK);
        EXPECT_EQ(id, e.id);
    }
    LPOLESTR unknown = const_cast<LPOLESTR>(L"OnNothing");
    DISPID id = 1234;
    EXPECT_EQ(sink.GetIDsOfNames(IID_NULL, &unknown, 1, LOCALE_USER_DEFAULT, &id), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(id, DISPID_UNKNOWN);
    info->Release();
}

TEST(EventSinkBase, WithoutTypeInformationEveryNameIsUnknown)
{
    // Having no type information is not an error in itself: GetTypeInfoCount succeeds and says 0,
    // and it is GetTypeInfo that refuses, here even index 0.
    OwnedSink sink;
    UINT count = 99;
    EXPECT_EQ(sink.GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 0u);
    ITypeInfo* given = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(sink.GetTypeInfo(0, LOCALE_USER_DEFAULT, &given), DISP_E_BADINDEX);
    EXPECT_EQ(given, nullptr);

    LPOLESTR names[] = {const_cast<LPOLESTR>(L"OnError"), const_cast<LPOLESTR>(L"cmd")};
    // Two names are asked for at once so that the second ID is checked too. Both must become
    // DISPID_UNKNOWN; stopping after the first would leave 1234 in the other.
    DISPID ids[2] = {1234, 1234};
    EXPECT_EQ(sink.GetIDsOfNames(IID_NULL, names, 2, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
}

TEST(EventSinkBase, TypeInformationOfALibraryNotRegisteredIsNull)
{
    // {8c6a3f1e-52d4-4b0e-9a7c-2f1d0e6b5a49}: no library has it.
    const GUID nowhere = {0x8c6a3f1e, 0x52d4, 0x4b0e, {0x9a, 0x7c, 0x2f, 0x1d, 0x0e, 0x6b, 0x5a, 0x49}};
    // The two calls fail at different steps: the first finds no such library, while the second
    // finds the driver's library but no type with that IID in it.
    EXPECT_EQ(comclient::LoadRegisteredTypeInfo(nowhere, 1, 0, DIID__IPeltaKestra17Events), nullptr);
    EXPECT_EQ(comclient::LoadRegisteredTypeInfo(LIBID_PeltaKestra17DrvLib, kTypeLibraryMajor, kTypeLibraryMinor,
                                                IID_IConnectionPoint),
              nullptr);
}

// ---- the scoped advise, against the driver's connection point ---------------------------------

class AdviseTest : public ::testing::Test {
protected:
    IPeltaKestra17* driver_ = nullptr;
    IConnectionPoint* point_ = nullptr;  // to count what is connected

    void SetUp() override
    {
        // The fixture holds its own reference to the connection point, so the tests can count
        // sinks there, or end a connection, without going through the CAdvise they check.
        driver_ = CreateDriver();
        ASSERT_NE(driver_, nullptr) << "the driver is not registered";
        point_ = EventsPoint(driver_);
        ASSERT_NE(point_, nullptr);
    }
    void TearDown() override
    {
        if (point_ != nullptr)
            point_->Release();
        if (driver_ != nullptr)
            driver_->Release();
    }
};

TEST_F(AdviseTest, ConnectsForItsLifetimeAndLeavesNoSinkBehind)
{
    // The sink is declared outside the inner block so that it outlives the advise. Its count can
    // then be read after the advise is destroyed.
    OwnedSink sink;
    {
        comclient::CAdvise advise;
        EXPECT_FALSE(advise.IsConnected());
        ASSERT_EQ(advise.Connect(driver_, DIID__IPeltaKestra17Events, &sink), S_OK);
        EXPECT_TRUE(advise.IsConnected());
        EXPECT_NE(advise.Cookie(), 0u);
        EXPECT_EQ(CountConnections(point_), 1u);
        // Only more than 1 is asked for, since how many references the point takes is its own
        // affair. That they are all given back is checked exactly after the block, where the count
        // must be 1 again.
        EXPECT_GT(sink.References(), 1) << "the point holds the sink";

        // Connecting again ends the first connection.
        ASSERT_EQ(advise.Connect(driver_, DIID__IPeltaKestra17Events, &sink), S_OK);
        EXPECT_EQ(CountConnections(point_), 1u);
    }
    EXPECT_EQ(CountConnections(point_), 0u) << "destroyed, the advise left a sink connected";
    EXPECT_EQ(sink.References(), 1);
    EXPECT_EQ(sink.finalReleases_, 0);
}

TEST_F(AdviseTest, DisconnectSaysWhatItEnded)
{
    OwnedSink sink;
    comclient::CAdvise advise;
    EXPECT_EQ(advise.Disconnect(), S_FALSE);
    ASSERT_EQ(advise.Connect(driver_, DIID__IPeltaKestra17Events, &sink), S_OK);
    // Saved first, because Disconnect sets the advise's cookie to 0 and the old value is needed to
    // ask the point about the ended connection.
    const DWORD cookie = advise.Cookie();
    EXPECT_EQ(advise.Disconnect(), S_OK);
    EXPECT_FALSE(advise.IsConnected());
    EXPECT_EQ(advise.Cookie(), 0u);
    EXPECT_EQ(CountConnections(point_), 0u);
    EXPECT_EQ(point_->Unadvise(cookie), CONNECT_E_NOCONNECTION) << "the connection was ended at the point";
    EXPECT_EQ(advise.Disconnect(), S_FALSE);

    // The connection ended behind the advise's back: Unadvise's refusal comes back.
    ASSERT_EQ(advise.Connect(driver_, DIID__IPeltaKestra17Events, &sink), S_OK);
    ASSERT_EQ(point_->Unadvise(advise.Cookie()), S_OK);
    // The error is passed on, but the advise still forgets the connection. It does not stay
    // connected to something the point no longer knows, and the sink is left with the test's one
    // reference.
    EXPECT_EQ(advise.Disconnect(), CONNECT_E_NOCONNECTION);
    EXPECT_FALSE(advise.IsConnected());
    EXPECT_EQ(sink.References(), 1);
}

TEST_F(AdviseTest, ARefusedConnectLeavesNothingConnected)
{
    OwnedSink sink;
    // It plays two parts below: a sink that the driver's point refuses, and, having no connection
    // points, a source that cannot be connected to.
    OwnedSink notASink(IID_IPersist);  // does not answer the event interface
    // What Connect answers, and what finding the point alone answers.
    const struct {
        const char* name;
        IUnknown* source;
        IID events;
        IUnknown* sink;
        HRESULT connected, found;
    } cases[] = {
        {"a source without connection points", &notASink, DIID__IPeltaKestra17Events, &sink, E_NOINTERFACE,
         E_NOINTERFACE},
        {"an interface the source has no point for", driver_, IID_IPropertyNotifySink, &sink, CONNECT_E_NOCONNECTION,
         CONNECT_E_NOCONNECTION},
        {"a sink without the event interface", driver_, DIID__IPeltaKestra17Events, &notASink, CONNECT_E_CANNOTCONNECT,
         S_OK},
        {"no source", nullptr, DIID__IPeltaKestra17Events, &sink, E_POINTER, E_POINTER},
        {"no sink", driver_, DIID__IPeltaKestra17Events, nullptr, E_POINTER, S_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        comclient::CAdvise advise;
        // Each case starts from a working connection, so that it also shows a refused Connect ends
        // the earlier one and does not keep it.
        ASSERT_EQ(advise.Connect(driver_, DIID__IPeltaKestra17Events, &sink), S_OK);
        EXPECT_EQ(advise.Connect(c.source, c.events, c.sink), c.connected);
        EXPECT_FALSE(advise.IsConnected());
        EXPECT_EQ(advise.Cookie(), 0u);
        EXPECT_EQ(CountConnections(point_), 0u) << "the earlier connection ends too";
        EXPECT_EQ(advise.Disconnect(), S_FALSE);

        IConnectionPoint* found = reinterpret_cast<IConnectionPoint*>(1);
        EXPECT_EQ(comclient::FindConnectionPoint(c.source, c.events, &found), c.found);
        // Only a found point carries a reference to release. On failure the pointer must have been
        // set to null, in place of the 1 it started with.
        if (c.found == S_OK)
            found->Release();
        else
            EXPECT_EQ(found, nullptr);
    }
    EXPECT_EQ(sink.References(), 1);
    EXPECT_EQ(notASink.References(), 1);
}

TEST_F(AdviseTest, FindConnectionPointGivesTheSourcesPoint)
{
    IConnectionPoint* found = nullptr;
    ASSERT_EQ(comclient::FindConnectionPoint(driver_, DIID__IPeltaKestra17Events, &found), S_OK);
    ASSERT_NE(found, nullptr);
    // The pointers are equal because the driver hands out the same point object each time, so what
    // the fixture counts on point_ is what CAdvise connects to.
    EXPECT_EQ(found, point_);
    IID iid{};
    EXPECT_EQ(found->GetConnectionInterface(&iid), S_OK);
    EXPECT_TRUE(IsEqualIID(iid, DIID__IPeltaKestra17Events));
    found->Release();
    EXPECT_EQ(comclient::FindConnectionPoint(driver_, DIID__IPeltaKestra17Events, nullptr), E_POINTER);
}

// ---- creation by ProgID --------------------------------------------------------------------

TEST(CreateByProgId, CreatesTheDriverOrGivesTheReasonAndNull)
{
    IPeltaKestra17* driver = nullptr;
    ASSERT_EQ(comclient::CreateByProgId(kProgId, IID_IPeltaKestra17, &driver), S_OK);
    ASSERT_NE(driver, nullptr);
    BSTR version = nullptr;
    // Calling a method shows that the pointer really is the requested interface. What the version
    // says does not matter here, but the returned BSTR is the caller's to free.
    EXPECT_EQ(driver->GetDriverVersion(&version), S_OK);
    SysFreeString(version);
    driver->Release();

    const struct {
        const char* name;
        const wchar_t* progId;
        IID iid;
        HRESULT expected;
    } refusals[] = {
        {"an unknown ProgID", L"PeltaKestra17Drv.NoSuchClass", IID_IPeltaKestra17, CO_E_CLASSSTRING},
        {"an interface the class lacks", kProgId, IID_IClassFactory, E_NOINTERFACE},
    };
    for (const auto& r : refusals) {
        SCOPED_TRACE(r.name);
        IUnknown* object = reinterpret_cast<IUnknown*>(1);
        EXPECT_EQ(comclient::CreateByProgId(r.progId, r.iid, &object), r.expected);
        EXPECT_EQ(object, nullptr);
    }
    // The cast gives the null a definite type, void**, which a bare nullptr does not have.
    EXPECT_EQ(comclient::CreateByProgId(kProgId, IID_IPeltaKestra17, static_cast<void**>(nullptr)), E_POINTER);
}

// ---- byte arrays -------------------------------------------------------------------------------

// A byte array whose elements start at `lowerBound`.
SAFEARRAY* ByteArray(const Bytes& bytes, LONG lowerBound = 0)
{
    // The caller destroys the array. With a lower bound of 5, six bytes have the indices 5 to 10,
    // but their data still begins at the pointer SafeArrayAccessData gives.
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, lowerBound, ULONG(bytes.size()));
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    if (!bytes.empty())
        memcpy(data, bytes.data(), bytes.size());
    SafeArrayUnaccessData(array);
    return array;
}

// VARIANTs that only point at what the test owns: never cleared.
VARIANT Holding(SAFEARRAY* array)  // says bytes, whatever the array holds
{
    // The type is set to bytes without looking at the array. This lets the refusal test pass an
    // array of longs, or none, under a byte array's label.
    VARIANT v;
    V_VT(&v) = VT_ARRAY | VT_UI1;
    V_ARRAY(&v) = array;
    return v;
}

VARIANT HoldingReference(SAFEARRAY** array)
{
    // The VARIANT keeps the address of the caller's SAFEARRAY* variable, not the array itself, so
    // that variable must live as long as the VARIANT is used.
    VARIANT v;
    V_VT(&v) = VT_BYREF | VT_ARRAY | VT_UI1;
    V_ARRAYREF(&v) = array;
    return v;
}

VARIANT Referring(VARIANT* inner)  // as the driver's events pass bytes
{
    VARIANT v;
    // `inner` must outlive the result. It may itself be a reference, which gives the two steps
    // that the reading test follows down to the bytes.
    V_VT(&v) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&v) = inner;
    return v;
}

TEST(ByteArrays, MakeByteArrayVariantHoldsAZeroBasedVectorOfTheBytes)
{
    // The values wrap at 256, so that byte 37 is 259 - 256 = 3, and the length of 300 does not fit
    // in one byte either.
    Bytes longer(300);
    for (size_t i = 0; i < longer.size(); ++i)
        longer[i] = uint8_t(i * 7);
    for (const Bytes& bytes : {Bytes{}, Bytes{0x02}, longer}) {
        SCOPED_TRACE(bytes.size());
        VARIANT value;
        VariantInit(&value);
        ASSERT_EQ(comclient::MakeByteArrayVariant(bytes, &value), S_OK);
        ASSERT_EQ(V_VT(&value), VT_ARRAY | VT_UI1);
        SAFEARRAY* array = V_ARRAY(&value);
        EXPECT_EQ(SafeArrayGetDim(array), 1u);
        // Both start at values that are never expected. For no bytes the upper bound must be -1,
        // so starting `upper` at -1 would hide a call that failed.
        LONG lower = -1, upper = -2;
        SafeArrayGetLBound(array, 1, &lower);
        SafeArrayGetUBound(array, 1, &upper);
        EXPECT_EQ(lower, 0);
        EXPECT_EQ(upper, LONG(bytes.size()) - 1);
        Bytes back;
        EXPECT_TRUE(comclient::CopyByteArray(&value, &back));
        EXPECT_EQ(back, bytes);
        // The VARIANT owns the array made for it, so clearing it frees the array. This differs
        // from the VARIANTs of the helpers above, which only point.
        VariantClear(&value);
    }
    // A null output is refused with E_FAIL here, not with the E_POINTER that the other functions
    // of the library give.
    EXPECT_EQ(comclient::MakeByteArrayVariant(Bytes{1}, nullptr), E_FAIL);
}

TEST(ByteArrays, CopyByteArrayReadsByValueByReferenceAndThroughAVariantReference)
{
    const Bytes bytes{0x02, 0x01, 0x00, 0x01, 0x01, 0x01};
    SAFEARRAY* array = ByteArray(bytes);
    // The same bytes under indices 5 to 10: a reader that took the upper bound plus one as the
    // length would see 11 elements, not 6.
    SAFEARRAY* shifted = ByteArray(bytes, 5);

    VARIANT byValue = Holding(array);
    VARIANT byReference = HoldingReference(&array);
    const VARIANT shiftedValue = Holding(shifted);
    const VARIANT toValue = Referring(&byValue);
    const VARIANT toReference = Referring(&byReference);

    const struct {
        const char* name;
        const VARIANT* value;
    } cases[] = {
        {"by value", &byValue},
        {"by reference", &byReference},
        {"from a lower bound of 5", &shiftedValue},
        {"through VT_BYREF|VT_VARIANT", &toValue},
        {"through VT_BYREF|VT_VARIANT to a reference", &toReference},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Nine old bytes are more than the six copied, so the comparison fails if the output is
        // appended to or only partly overwritten.
        Bytes copied{9, 9, 9, 9, 9, 9, 9, 9, 9};
        EXPECT_TRUE(comclient::CopyByteArray(c.value, &copied));
        EXPECT_EQ(copied, bytes);
    }
    // The VARIANTs above share these two arrays and are not cleared, so each array is destroyed
    // exactly once, here.
    SafeArrayDestroy(array);
    SafeArrayDestroy(shifted);
}

TEST(ByteArrays, CopyByteArrayRefusesAnythingElseAndLeavesItsOutputEmpty)
{
    // The VARIANT made from this will say bytes, so CopyByteArray has to look at the array's own
    // element type to refuse it. In the same way, the 2 by 2 array differs from a good one only in
    // its number of dimensions.
    SAFEARRAY* longs = SafeArrayCreateVector(VT_I4, 0, 2);
    SAFEARRAYBOUND square[2] = {{2, 0}, {2, 0}};
    SAFEARRAY* twoDimensions = SafeArrayCreate(VT_UI1, 2, square);

    VARIANT empty, number;
    VariantInit(&empty);
    V_VT(&number) = VT_I4;
    V_I4(&number) = 7;
    const VARIANT ofLongs = Holding(longs);
    const VARIANT ofTwoDimensions = Holding(twoDimensions);
    const VARIANT nullArray = Holding(nullptr);
    // Here the pointer to the array variable is itself null, so it must be checked before it is
    // followed; in nullArray above, it is the array that is null.
    const VARIANT nullReference = HoldingReference(nullptr);
    const VARIANT toNumber = Referring(&number);

    const struct {
        const char* name;
        const VARIANT* value;
    } cases[] = {
        {"no VARIANT", nullptr},
        {"VT_EMPTY", &empty},
        {"a number", &number},
        {"an array of longs", &ofLongs},
        {"a two-dimensional byte array", &ofTwoDimensions},
        {"no array", &nullArray},
        {"a reference to no array", &nullReference},
        {"VT_BYREF|VT_VARIANT to a number", &toNumber},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled beforehand, so that a refusal is seen to clear the output; a caller that ignores
        // the result then finds no stale bytes.
        Bytes copied{9, 9, 9};
        EXPECT_FALSE(comclient::CopyByteArray(c.value, &copied));
        EXPECT_TRUE(copied.empty());
    }

    // An empty array is bytes, none of them.
    SAFEARRAY* none = ByteArray({});
    const VARIANT noBytes = Holding(none);
    Bytes copied{9, 9, 9};
    EXPECT_TRUE(comclient::CopyByteArray(&noBytes, &copied));
    EXPECT_TRUE(copied.empty());

    SafeArrayDestroy(none);
    SafeArrayDestroy(longs);
    SafeArrayDestroy(twoDimensions);
}

}  // namespace
}  // namespace pk::test

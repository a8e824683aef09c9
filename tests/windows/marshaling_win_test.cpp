// The driver used from another apartment: calls travel through the driver's proxy and stub.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "driver_fixture.h"
#include "pk_version.h"

namespace pk::test {
namespace {

TEST(DriverMarshaling, AnotherApartmentCallsThroughTheProxy)
{
    IPeltaKestra17* driver = CreateDriver();
    ASSERT_NE(driver, nullptr);
    IStream* stream = nullptr;
    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IPeltaKestra17, driver, &stream), S_OK);

    HRESULT unmarshaled = E_FAIL, called = E_FAIL, described = E_FAIL;
    std::wstring version, text;
    bool isProxy = false;
    std::atomic<bool> finished{false};
    std::thread other([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        IPeltaKestra17* remote = nullptr;
        unmarshaled = CoGetInterfaceAndReleaseStream(stream, IID_IPeltaKestra17, reinterpret_cast<void**>(&remote));
        if (SUCCEEDED(unmarshaled)) {
            isProxy = static_cast<void*>(remote) != static_cast<void*>(driver);
            BSTR b = nullptr;
            called = remote->GetDriverVersion(&b);
            if (b)
                version = b;
            SysFreeString(b);
            described = remote->GetDeviceErrorDescription(0x5D, &b);
            if (b)
                text = b;
            SysFreeString(b);
            remote->Release();
        }
        CoUninitialize();
        finished = true;
    });
    // The calls are delivered to this apartment's thread as messages: keep pumping.
    while (!finished) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
    other.join();
    EXPECT_EQ(unmarshaled, S_OK);
    EXPECT_TRUE(isProxy);
    EXPECT_EQ(called, S_OK);
    EXPECT_EQ(version, PK_VERSION_WIDE_TEXT);
    EXPECT_EQ(described, S_OK);
    EXPECT_EQ(text, L"Таблица не определена");
    driver->Release();
}

}  // namespace
}  // namespace pk::test

// Asks the controller for its identity and prints every frame and the answer, with an event
// sink on the driver's connection point.
//   device_info.exe [port]
// Build (MinGW-w64), with PeltaKestra17Drv.h and PeltaKestra17Drv_i.c from the package's
// include folder:
//   x86_64-w64-mingw32-g++ -municode -O2 device_info.cpp PeltaKestra17Drv_i.c -o device_info.exe
//       -static -lole32 -loleaut32 -luuid
// With Visual C++: cl /EHsc device_info.cpp PeltaKestra17Drv_i.c ole32.lib oleaut32.lib
#include <windows.h>
#include <ocidl.h>

#include <cstdio>
#include <cstdlib>

#include "PeltaKestra17Drv.h"

namespace {

// DISPIDs of the events used here (the type library lists them all).
constexpr DISPID kOnError = 1;
constexpr DISPID kOnResponseReceived = 2;
constexpr DISPID kOnCommandSent = 4;

void PrintBytes(const char* label, const VARIANT& holder)
{
    // Byte arrays arrive as a VARIANT* pointing at a VT_ARRAY | VT_UI1 variant.
    const VARIANT* value = V_VT(&holder) == (VT_BYREF | VT_VARIANT) ? V_VARIANTREF(&holder) : &holder;
    std::printf("%s", label);
    if (V_VT(value) == (VT_ARRAY | VT_UI1)) {
        SAFEARRAY* array = V_ARRAY(value);
        BYTE* bytes = nullptr;
        if (SUCCEEDED(SafeArrayAccessData(array, reinterpret_cast<void**>(&bytes)))) {
            for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i)
                std::printf(" %02X", bytes[i]);
            SafeArrayUnaccessData(array);
        }
    }
    std::printf("\n");
}

// The sink lives in this program's single-threaded apartment and is not agile, so the driver
// calls it on this program's own thread, in order, while the thread serves messages; it
// only prints and signals.
class EventSink final : public IDispatch {
public:
    HANDLE done_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool failed_ = false;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
            IsEqualIID(riid, DIID__IPeltaKestra17Events)) {
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }  // lives on main()'s stack
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override
    {
        // Arguments come last first.
        switch (id) {
        case kOnCommandSent:
            PrintBytes("sent    ", params->rgvarg[0]);
            break;
        case kOnResponseReceived:
            PrintBytes("answer  ", params->rgvarg[0]);
            SetEvent(done_);
            break;
        case kOnError:
            std::printf("error   result %lu, system error %lu\n", V_UI4(&params->rgvarg[3]), V_UI4(&params->rgvarg[2]));
            failed_ = true;
            SetEvent(done_);
            break;
        }
        return S_OK;
    }
};

// Waits for `event`, carrying out the window messages that a single-threaded apartment must
// serve meanwhile.
bool WaitServingMessages(HANDLE event, DWORD limitMs)
{
    const ULONGLONG end = GetTickCount64() + limitMs;
    for (;;) {
        const ULONGLONG now = GetTickCount64();
        if (now >= end)
            return false;
        const DWORD r = MsgWaitForMultipleObjects(1, &event, FALSE, DWORD(end - now), QS_ALLINPUT);
        if (r == WAIT_OBJECT_0)
            return true;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const BYTE port = BYTE(argc > 1 ? _wtoi(argv[1]) : 3);
    // The driver is an apartment-threaded server: a client on a single-threaded apartment gets
    // the object itself. A sink that answers IAgileObject would get its events directly on
    // the driver's worker thread instead.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

    CLSID clsid{};
    IPeltaKestra17* driver = nullptr;
    if (FAILED(CLSIDFromProgID(L"PeltaKestra17Drv.PeltaKestra17", &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPeltaKestra17,
                                reinterpret_cast<void**>(&driver)))) {
        std::printf("The driver is not registered (run register.cmd).\n");
        return 2;
    }

    EventSink sink;
    IConnectionPointContainer* container = nullptr;
    IConnectionPoint* point = nullptr;
    DWORD cookie = 0;
    driver->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container));
    container->FindConnectionPoint(DIID__IPeltaKestra17Events, &point);
    point->Advise(&sink, &cookie);

    int exitCode = 1;
    if (FAILED(driver->Initialize(port, 9600, 200, 500))) {
        std::printf("Cannot open COM%u.\n", port);
    } else {
        driver->GetDeviceType();
        if (!WaitServingMessages(sink.done_, 30000))
            std::printf("No answer within 30 s.\n");
        else if (!sink.failed_)
            exitCode = 0;
        driver->Uninitialize();
    }

    point->Unadvise(cookie);
    point->Release();
    container->Release();
    driver->Release();
    CloseHandle(sink.done_);
    CoUninitialize();
    return exitCode;
}

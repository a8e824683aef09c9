// The exports of the in-process server and the module's entry point.
#include <windows.h>

#include "driver/server/class_factory.h"
#include "driver/server/com_module.h"
#include "driver/server/proxy_stub.h"
#include "driver/server/registration.h"
#include "PeltaKestra17Drv.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        pk::com::SetModuleHandle(instance);
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    // The marshaling code answers for its own class first.
    if (SUCCEEDED(PkProxyGetClassObject(clsid, riid, object)))
        return S_OK;
    *object = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_PeltaKestra17))
        return CLASS_E_CLASSNOTAVAILABLE;
    return pk::com::DriverClassFactory().QueryInterface(riid, object);
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    if (pk::com::ModuleInUse() || PkProxyCanUnloadNow() != S_OK)
        return S_FALSE;
    return S_OK;
}

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer()
{
    return pk::com::RegisterServer();
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer()
{
    return pk::com::UnregisterServer();
}

// regsvr32 /i:user (per user) or /i:machine; with /n only this is called, with /u it removes.
extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR commandLine)
{
    return pk::com::InstallServer(install != FALSE, commandLine);
}

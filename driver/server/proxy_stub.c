/* The proxy file list of the driver's marshaling code, in place of widl's dlldata.c, whose
 * DllGetClassObject would clash with the driver's own. The proxy's class identifier is
 * the interface identifier of IPeltaKestra17. */
#define PROXY_DELEGATION
#include <rpcproxy.h>

#include "proxy_stub.h"
#include "PeltaKestra17Drv.h"

EXTERN_PROXY_FILE(PeltaKestra17Drv)

PROXYFILE_LIST_START
    REFERENCE_PROXY_FILE(PeltaKestra17Drv),
PROXYFILE_LIST_END

static CStdPSFactoryBuffer g_factoryBuffer = {0, 0, 0, 0};

CSTDSTUBBUFFERRELEASE(&g_factoryBuffer)
CSTDSTUBBUFFER2RELEASE(&g_factoryBuffer)

HRESULT PkProxyGetClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    return NdrDllGetClassObject(clsid, riid, object, aProxyFileList, &IID_IPeltaKestra17, &g_factoryBuffer);
}

HRESULT PkProxyCanUnloadNow(void)
{
    return NdrDllCanUnloadNow(&g_factoryBuffer);
}

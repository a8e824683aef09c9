/* The marshaling code of IPeltaKestra17 (widl's proxy and stub), reached from C++. */
#pragma once

#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

HRESULT PkProxyGetClassObject(REFCLSID clsid, REFIID riid, void** object);
HRESULT PkProxyCanUnloadNow(void);

#ifdef __cplusplus
}
#endif

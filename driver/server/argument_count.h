// Argument counts of the driver's methods, for calls through IDispatch::Invoke. The type
// library's dispatcher of some systems (Wine's) passes surplus arguments over unnoticed, so
// that a call with too many arguments would act on the ones declared; Windows refuses it.
// The driver counts them itself, so that it behaves the same everywhere.
#pragma once

#include <oaidl.h>

namespace pk::com {

// DISP_E_BADPARAMCOUNT when `params` carries more arguments than method `id` of `info`
// declares; S_OK otherwise, also for an id that `info` does not know (the dispatcher then
// answers for it). The counts are read from `info` once and kept.
HRESULT CheckArgumentCount(ITypeInfo* info, DISPID id, const DISPPARAMS* params);

}  // namespace pk::com

#include "driver/server/argument_count.h"

#include <map>
#include <mutex>

namespace pk::com {

namespace {

std::map<DISPID, UINT> ReadParameterCounts(ITypeInfo* info)
{
    std::map<DISPID, UINT> counts;
    TYPEATTR* attributes = nullptr;
    if (FAILED(info->GetTypeAttr(&attributes)))
        return counts;
    for (UINT i = 0; i < attributes->cFuncs; ++i) {
        FUNCDESC* function = nullptr;
        if (SUCCEEDED(info->GetFuncDesc(i, &function))) {
            counts[function->memid] = UINT(function->cParams);
            info->ReleaseFuncDesc(function);
        }
    }
    info->ReleaseTypeAttr(attributes);
    return counts;
}

}  // namespace

HRESULT CheckArgumentCount(ITypeInfo* info, DISPID id, const DISPPARAMS* params)
{
    // One interface's type information serves every call of the process.
    static std::once_flag once;
    static std::map<DISPID, UINT> counts;
    std::call_once(once, [info] { counts = ReadParameterCounts(info); });

    if (params == nullptr)
        return S_OK;
    const auto declared = counts.find(id);
    if (declared != counts.end() && params->cArgs > declared->second)
        return DISP_E_BADPARAMCOUNT;
    return S_OK;
}

}  // namespace pk::com

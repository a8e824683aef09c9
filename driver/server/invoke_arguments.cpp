#include "driver/server/invoke_arguments.h"

#include <oleauto.h>

#include <map>
#include <mutex>

namespace pk::com {

namespace {

struct OutParameter {
    UINT position;     // in declaration order
    VARTYPE declared;  // the type it points to
};

struct MethodShape {
    UINT count = 0;
    std::vector<OutParameter> outs;
};

// [out] parameters that point to a type a VARIANT can hold by value.
bool TakesVariant(const ELEMDESC& element)
{
    const USHORT flags = element.paramdesc.wParamFlags;
    if ((flags & PARAMFLAG_FOUT) == 0 || (flags & PARAMFLAG_FIN) != 0)
        return false;
    const TYPEDESC& type = element.tdesc;
    if (type.vt != VT_PTR || type.lptdesc == nullptr)
        return false;
    switch (type.lptdesc->vt) {
    case VT_BSTR: case VT_UI1: case VT_I1: case VT_UI2: case VT_I2: case VT_UI4: case VT_I4: case VT_UINT:
    case VT_INT: case VT_I8: case VT_UI8: case VT_R4: case VT_R8: case VT_BOOL: case VT_DATE: case VT_CY:
        return true;
    default:
        return false;
    }
}

std::map<DISPID, MethodShape> ReadShapes(ITypeInfo* info)
{
    std::map<DISPID, MethodShape> shapes;
    TYPEATTR* attributes = nullptr;
    if (FAILED(info->GetTypeAttr(&attributes)))
        return shapes;
    for (UINT i = 0; i < attributes->cFuncs; ++i) {
        FUNCDESC* function = nullptr;
        if (FAILED(info->GetFuncDesc(i, &function)))
            continue;
        MethodShape& shape = shapes[function->memid];
        shape.count = UINT(function->cParams);
        for (SHORT p = 0; p < function->cParams; ++p)
            if (TakesVariant(function->lprgelemdescParam[p]))
                shape.outs.push_back({UINT(p), function->lprgelemdescParam[p].tdesc.lptdesc->vt});
        info->ReleaseFuncDesc(function);
    }
    info->ReleaseTypeAttr(attributes);
    return shapes;
}

// One interface's type information serves every call of the process.
const MethodShape* Shape(ITypeInfo* info, DISPID id)
{
    static std::once_flag once;
    static std::map<DISPID, MethodShape> shapes;
    std::call_once(once, [info] { shapes = ReadShapes(info); });
    const auto found = shapes.find(id);
    return found != shapes.end() ? &found->second : nullptr;
}

// Where the argument for declared parameter `position` sits in rgvarg, or -1 when the call
// does not pass it: named arguments first, then the positional ones last to first.
int ArgumentIndex(const DISPPARAMS& params, UINT position)
{
    for (UINT i = 0; i < params.cNamedArgs; ++i)
        if (params.rgdispidNamedArgs != nullptr && params.rgdispidNamedArgs[i] == DISPID(position))
            return int(i);
    const UINT positional = params.cArgs - params.cNamedArgs;
    return position < positional ? int(params.cArgs - 1 - position) : -1;
}

}  // namespace

HRESULT CheckArgumentCount(ITypeInfo* info, DISPID id, const DISPPARAMS* params)
{
    const MethodShape* shape = Shape(info, id);
    if (params != nullptr && shape != nullptr && params->cArgs > shape->count)
        return DISP_E_BADPARAMCOUNT;
    return S_OK;
}

COutArgumentsByVariant::COutArgumentsByVariant(ITypeInfo* info, DISPID id, DISPPARAMS* params) : original_(params)
{
    const MethodShape* shape = Shape(info, id);
    if (params == nullptr || params->rgvarg == nullptr || shape == nullptr || shape->outs.empty())
        return;
    adapted_.reserve(shape->outs.size());  // the arguments point into it: it must not move
    for (const OutParameter& out : shape->outs) {
        const int index = ArgumentIndex(*params, out.position);
        if (index < 0 || V_VT(&params->rgvarg[index]) != (VT_BYREF | VT_VARIANT) ||
            V_VARIANTREF(&params->rgvarg[index]) == nullptr)
            continue;
        if (args_.empty())
            args_.assign(params->rgvarg, params->rgvarg + params->cArgs);
        adapted_.push_back({V_VARIANTREF(&params->rgvarg[index]), {}});
        VARIANT& value = adapted_.back().value;
        VariantInit(&value);
        V_VT(&value) = out.declared;
        // Every value of a VARIANT starts at the same place, whatever its type.
        V_VT(&args_[index]) = VT_BYREF | out.declared;
        V_BYREF(&args_[index]) = &V_I8(&value);
    }
    if (adapted_.empty())
        return;
    copy_ = *params;
    copy_.rgvarg = args_.data();
}

COutArgumentsByVariant::~COutArgumentsByVariant()
{
    for (Adapted& adapted : adapted_)
        VariantClear(&adapted.value);
}

void COutArgumentsByVariant::Finish(HRESULT callResult)
{
    if (FAILED(callResult))
        return;
    for (Adapted& adapted : adapted_) {
        VariantClear(adapted.callers);
        *adapted.callers = adapted.value;  // the caller owns it now
        VariantInit(&adapted.value);
    }
}

}  // namespace pk::com

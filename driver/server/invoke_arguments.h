// What the driver's Invoke does to a late-bound call's arguments before the type library's
// dispatcher sees them, so that every client is served alike:
// - The dispatcher of some systems (Wine's) passes surplus arguments over unnoticed, so that
//   a call with too many arguments would act on the ones declared; Windows refuses it. The
//   driver counts them itself.
// - Script languages (VBScript, JScript) hold every variable as a VARIANT and pass it by
//   reference; the dispatcher refuses that for a typed [out] parameter (a BSTR*, a BYTE*).
//   The driver takes a VT_BYREF|VT_VARIANT for each [out] parameter, lets the method write
//   a temporary of the declared type and puts the value into the caller's VARIANT.
// The vtable and the type library stay as they are. What each method declares is read from
// its type information once and kept.
#pragma once

#include <oaidl.h>

#include <vector>

namespace pk::com {

// DISP_E_BADPARAMCOUNT when `params` carries more arguments than method `id` of `info`
// declares; S_OK otherwise, also for an id that `info` does not know (the dispatcher then
// answers for it).
HRESULT CheckArgumentCount(ITypeInfo* info, DISPID id, const DISPPARAMS* params);

// One call's [out] parameters that arrived as VT_BYREF|VT_VARIANT. Params() is what the
// dispatcher is given: the caller's own when there is nothing to change, otherwise a copy
// whose such arguments refer to temporaries of the declared types. Finish hands the values
// to the caller's VARIANTs when the call succeeded; temporaries left are freed either way.
class COutArgumentsByVariant {
public:
    COutArgumentsByVariant(ITypeInfo* info, DISPID id, DISPPARAMS* params);
    ~COutArgumentsByVariant();
    COutArgumentsByVariant(const COutArgumentsByVariant&) = delete;
    COutArgumentsByVariant& operator=(const COutArgumentsByVariant&) = delete;

    DISPPARAMS* Params() { return adapted_.empty() ? original_ : &copy_; }
    void Finish(HRESULT callResult);

private:
    struct Adapted {
        VARIANT* callers;  // the VARIANT the caller's reference points to
        VARIANT value;     // the temporary, of the declared type
    };

    DISPPARAMS* original_;
    DISPPARAMS copy_{};
    std::vector<VARIANTARG> args_;
    std::vector<Adapted> adapted_;
};

}  // namespace pk::com

/*
 * Makes an activation context from the module's own file and manifest resource, activates it on
 * the constructing thread and undoes both steps in reverse order on destruction.
 */
#include "ui/activation_context.h"

namespace pk::ui {

namespace {
constexpr WORD kModuleManifestId = 2;  // ISOLATIONAWARE_MANIFEST_RESOURCE_ID
}

CModuleActivation::CModuleActivation(HMODULE module)
{
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    // A return of MAX_PATH means the path was cut off.
    if (length == 0 || length == MAX_PATH)
        return;
    ACTCTXW description{};
    description.cbSize = sizeof description;
    description.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    description.lpSource = path;
    description.hModule = module;
    description.lpResourceName = MAKEINTRESOURCEW(kModuleManifestId);
    context_ = CreateActCtxW(&description);
    if (context_ != INVALID_HANDLE_VALUE && !ActivateActCtx(context_, &cookie_))
        cookie_ = 0;
}

CModuleActivation::~CModuleActivation()
{
    // Runs only after a successful activation; it must come before the release, on the same
    // thread.
    if (cookie_ != 0)
        DeactivateActCtx(0, cookie_);
    if (context_ != INVALID_HANDLE_VALUE)
        ReleaseActCtx(context_);
}

}  // namespace pk::ui

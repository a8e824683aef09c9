// A module's own manifest for the windows it creates. Windows picks a control's version from
// the activation context of the thread that creates it, and by default that is the host
// program's: a DLL whose dialogs should look current whatever program loads it activates
// the context of its own manifest (resource 2 of type RT_MANIFEST) around them.
#pragma once

#include <windows.h>

namespace pk::ui {

// While it lives, the calling thread runs in the activation context of `module`'s manifest.
// A module without that manifest leaves the thread's context as it was.
class CModuleActivation {
public:
    explicit CModuleActivation(HMODULE module);
    ~CModuleActivation();
    CModuleActivation(const CModuleActivation&) = delete;
    CModuleActivation& operator=(const CModuleActivation&) = delete;

    bool Active() const { return cookie_ != 0; }

private:
    HANDLE context_ = INVALID_HANDLE_VALUE;
    ULONG_PTR cookie_ = 0;
};

}  // namespace pk::ui

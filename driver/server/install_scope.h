// Who a registration is for: the whole machine (HKEY_LOCAL_MACHINE\Software\Classes, needs
// an administrator) or the current user only (HKEY_CURRENT_USER\Software\Classes, needs no
// rights). A user chooses through DllInstall's command line: `regsvr32 /n /i:user` and
// `regsvr32 /u /n /i:user`; `regsvr32` alone, or `/i:machine`, registers for the machine.
#pragma once

#include <windows.h>

namespace pk::com {

enum class InstallScope { Machine, User, Unknown };

// The scope named by DllInstall's command line: empty or "machine" for the machine, "user"
// for the current user, in any letter case; anything else is Unknown.
InstallScope ParseInstallScope(const wchar_t* commandLine);

// While it lives, HKEY_CLASSES_ROOT of this process means HKEY_CURRENT_USER\Software\Classes,
// so that everything registration writes (class, type library, marshaling code) lands there.
class CUserClassesRoot {
public:
    CUserClassesRoot();
    ~CUserClassesRoot();
    CUserClassesRoot(const CUserClassesRoot&) = delete;
    CUserClassesRoot& operator=(const CUserClassesRoot&) = delete;

    HRESULT Status() const { return status_; }

private:
    HKEY userClasses_ = nullptr;
    HRESULT status_ = E_FAIL;
};

}  // namespace pk::com

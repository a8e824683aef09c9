// A page of the main window: a modeless child dialog over the main window's page area,
// created the first time it is shown. Each page keeps the main window as m_pMainDlg and
// reaches the driver only through it.
#pragma once

#include "ui/dialog.h"

namespace pk::testapp {

class CPeltaKestra17TestDlg;

class CPage : public ui::CDialog {
public:
    CPage(CPeltaKestra17TestDlg* mainDlg, int templateId) : m_pMainDlg(mainDlg), templateId_(templateId) {}

    int TemplateId() const { return templateId_; }
    // Creates the window (once) as a hidden child of `parent`; false when it cannot be made.
    bool EnsureCreated(HINSTANCE module, HWND parent)
    {
        return Handle() != nullptr || CreateModeless(module, templateId_, parent) != nullptr;
    }

protected:
    CPeltaKestra17TestDlg* m_pMainDlg;

private:
    int templateId_;
};

}  // namespace pk::testapp

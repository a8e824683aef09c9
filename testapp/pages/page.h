// A page of the main window: a modeless child dialog over the main window's page area,
// created the first time it is shown. Each page keeps its host as m_pMainDlg and reaches the
// driver only through it.
#pragma once

#include "testapp/pages/page_host.h"
#include "ui/dialog.h"

namespace pk::testapp {

class CPage : public ui::CDialog {
public:
    CPage(IPageHost* mainDlg, int templateId) : m_pMainDlg(mainDlg), templateId_(templateId) {}

    int TemplateId() const { return templateId_; }
    // Creates the window (once) as a hidden child of `parent`; false when it cannot be made.
    bool EnsureCreated(HINSTANCE module, HWND parent)
    {
        return Handle() != nullptr || CreateModeless(module, templateId_, parent) != nullptr;
    }
    // The host window moved to a monitor of another DPI. The dialog manager rescales the
    // page's controls and fonts; what the page gave in pixels itself follows here.
    virtual void OnDpiChanged(UINT /*dpi*/) {}

protected:
    IPageHost* m_pMainDlg;

private:
    int templateId_;
};

}  // namespace pk::testapp

// CCommonCmds, page 5 "6. Сообщения": raw messages typed as hexadecimal text,
// sent at once or from a list of prepared messages through SendCommonMessage.
#pragma once

#include <string>

#include "testapp/pages/page.h"
#include "testapp/resources/resource_ids.h"
#include "ui/subclass.h"

namespace pk::testapp {

class CCommonCmds final : public CPage {
public:
    explicit CCommonCmds(IPageHost* mainDlg) : CPage(mainDlg, IDD_COMMON_CMDS) {}

private:
    // Edit 1008's key filter: only hexadecimal digits, the space and the backspace pass.
    class CMessageField final : public ui::CSubclassedWindow {
    protected:
        LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    };

    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    void SendTyped();
    void AddToList();
    void SendSelected();
    void DeleteSelected();
    // Parses `text` (normalising it) and sends it; false when the array could not be made.
    bool Send(std::wstring& text, bool complete);

    CMessageField messageField_;
};

}  // namespace pk::testapp

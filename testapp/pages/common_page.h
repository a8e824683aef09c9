// CCommonPage, page 0 "1. Общие": six buttons for the driver's general commands
// and the speed and time-out fields of "Установка параметров обмена". Results come back as
// events and are shown by the sink.
#pragma once

#include <string>

#include "testapp/pages/page.h"
#include "testapp/resources/resource_ids.h"

namespace pk::testapp {

class CCommonPage final : public CPage {
public:
    explicit CCommonPage(IPageHost* mainDlg) : CPage(mainDlg, IDD_COMMON_PAGE) {}

private:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    void SetPortSettings();

    std::wstring m_strTimeout;
};

}  // namespace pk::testapp

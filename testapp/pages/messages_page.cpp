/*
 * Sends raw hexadecimal messages to the driver. The typed text and the texts picked from the list
 * both go through Send, which parses them into a byte array and makes the driver call. The list
 * holds plain text only, so an entry is parsed again each time it is sent.
 */
#include "testapp/pages/messages_page.h"

#include <oleauto.h>

#include "comclient/byte_array.h"
#include "testapp/logic/event_texts.h"
#include "testapp/logic/hex_message.h"
#include "ui/controls.h"

namespace pk::testapp {

LRESULT CCommonCmds::CMessageField::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Returning 0 swallows the character, so the edit control never sees it; every other message
    // keeps its default handling.
    if (message == WM_CHAR && !IsMessageKeyAllowed(static_cast<wchar_t>(wParam)))
        return 0;
    return Default(message, wParam, lParam);
}

bool CCommonCmds::OnInitDialog()
{
    messageField_.Attach(Item(IDC_MESSAGE));
    return true;
}

bool CCommonCmds::OnCommand(int id, int code, HWND)
{
    if (code != BN_CLICKED)
        return false;
    switch (id) {
    case IDC_SEND_MESSAGE: SendTyped(); break;
    case IDC_ADD_MESSAGE: AddToList(); break;
    case IDC_SEND_LIST: SendSelected(); break;
    case IDC_DELETE_MESSAGES: DeleteSelected(); break;
    default: return false;
    }
    return true;
}

// Decision: when the array cannot be made (out of memory), nothing is sent and the call is
// not made.
bool CCommonCmds::Send(std::wstring& text, bool complete)
{
    uint8_t buffer[kMessageBufferSize];
    // Parsing rewrites `text`, so the log line below and the caller both get the normalised form.
    const size_t count = ParseHexMessage(text, buffer, sizeof buffer);
    VARIANT message;
    VariantInit(&message);
    if (FAILED(comclient::MakeByteArrayVariant(buffer, count, &message)))
        return false;
    IPeltaKestra17* driver = m_pMainDlg->Driver();
    if (driver != nullptr) {
        m_pMainDlg->LogCall(L"SendCommonMessage " + text + L"| " + std::to_wstring(complete ? 1 : 0));
        driver->SendCommonMessage(&message, complete ? 1 : 0);
    }
    // The array is still owned here after the call, and it is freed also when there was no driver.
    VariantClear(&message);
    return true;
}

void CCommonCmds::SendTyped()
{
    const ui::CEdit field(Handle(), IDC_MESSAGE);
    std::wstring text = field.Text();
    if (Send(text, ui::CCheckBox(Handle(), IDC_COMPLETE_MESSAGE).IsChecked()))
        field.SetText(text);
}

// The parse is done only to normalise the text; the bytes are dropped and nothing is sent.
void CCommonCmds::AddToList()
{
    std::wstring text = ui::CEdit(Handle(), IDC_MESSAGE).Text();
    uint8_t buffer[kMessageBufferSize];
    ParseHexMessage(text, buffer, sizeof buffer);
    ui::CListBox(Handle(), IDC_MESSAGE_LIST).Add(text);
}

void CCommonCmds::SendSelected()
{
    const ui::CListBox list(Handle(), IDC_MESSAGE_LIST);
    const std::vector<int> selected = list.SelectedIndices();
    const bool complete = ui::CCheckBox(Handle(), IDC_COMPLETE_MESSAGE).IsChecked();
    for (const int index : selected) {
        std::wstring text = list.ItemText(index);
        Send(text, complete);
    }
}

void CCommonCmds::DeleteSelected()
{
    const ui::CListBox list(Handle(), IDC_MESSAGE_LIST);
    const std::vector<int> selected = list.SelectedIndices();
    // Goes from the highest index down because a deletion moves later items up: with 1 and 3
    // selected, deleting 1 first would turn item 3 into item 2.
    for (auto it = selected.rbegin(); it != selected.rend(); ++it)
        list.Delete(*it);
}

}  // namespace pk::testapp

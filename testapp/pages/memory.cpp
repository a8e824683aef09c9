#include "testapp/pages/memory.h"

#include <string>
#include <utility>

#include "testapp/logic/memory_choice.h"
#include "testapp/pages/file_dialog.h"
#include "testapp/resources/user_texts.h"
#include "ui/controls.h"

namespace pk::testapp {

namespace {

constexpr int kStopTextKey = 0;
constexpr int kSizeRequests = 3;

// Creates the file or cuts it to nothing; false when it cannot be written.
bool EmptyFile(const std::wstring& path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

int SizeField(uint8_t memType)
{
    switch (memType) {
    case kProgramMemory: return IDC_PROGRAM_MEMORY_SIZE;
    case kDataMemory: return IDC_DATA_MEMORY_SIZE;
    case kEepromMemory: return IDC_EEPROM_MEMORY_SIZE;
    default: return 0;
    }
}

}  // namespace

CMemory::CMemory(IPageHost* mainDlg) : CPage(mainDlg, IDD_MEMORY) {}

void CMemory::OnReadStopped(const ReadStop& stop)
{
    PostStopText(ReadStopText(stop));
}

// Each text replaces one still waiting: a new read's empty text drops an earlier stop's that
// has not been shown yet, and a stop reported while ReadMemory runs replaces the empty text.
void CMemory::PostStopText(std::wstring text)
{
    Tasks().PostLatest(kStopTextKey, [this, text = std::move(text)] {
        ui::CControl(Handle(), IDC_READ_STOP_TEXT).SetText(text);
    });
}

void CMemory::OnGetMemorySize(uint8_t memType, int32_t size)
{
    Tasks().Post([this, memType, size] { ShowSize(memType, size); });
}

void CMemory::OnSizeRequestFailed()
{
    Tasks().Post([this] { SizeRequestFailed(); });
}

void CMemory::ShowSize(uint8_t memType, int32_t size)
{
    if (const int field = SizeField(memType))
        ui::CControl(Handle(), field).SetText(MemorySizeText(size));
    if (sizeWait_.SizeArrived(memType))
        ShowArrow();
}

void CMemory::SizeRequestFailed()
{
    if (sizeWait_.RequestFailed())
        ShowArrow();
}

void CMemory::ShowArrow()
{
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
}

bool CMemory::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR* result)
{
    switch (message) {
    case WM_SHOWWINDOW:
        if (wParam != FALSE)
            AskForSizes();
        return false;
    case WM_SETCURSOR:
        // Over the page the wait cursor stays until the EEPROM answer.
        if (!sizeWait_.Waiting())
            return false;
        return AnswerWithWaitCursor(result);
    default:
        return false;
    }
}

void CMemory::AskForSizes()
{
    IPeltaKestra17* driver = m_pMainDlg->Driver();
    if (driver == nullptr)
        return;
    sizeWait_.Begin(kSizeRequests);
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));
    m_pMainDlg->LogCall(L"GetProgMemorySize");
    driver->GetProgMemorySize();
    m_pMainDlg->LogCall(L"GetDataMemorySize");
    driver->GetDataMemorySize();
    m_pMainDlg->LogCall(L"GetEEPROMMemorySize");
    driver->GetEEPROMMemorySize();
}

bool CMemory::OnCommand(int id, int code, HWND)
{
    if (id != IDC_READ_TO_FILE || code != BN_CLICKED)
        return false;
    ReadToFile();
    return true;
}

void CMemory::ReadToFile()
{
    const std::optional<uint8_t> memType =
        MemoryTypeToRead(ui::CCheckBox(Handle(), IDC_PROGRAM_MEMORY).IsChecked(),
                         ui::CCheckBox(Handle(), IDC_DATA_MEMORY).IsChecked(),
                         ui::CCheckBox(Handle(), IDC_EEPROM_MEMORY).IsChecked());
    if (!memType) {
        // Decision: without a chosen memory there is nothing to read; the page says so
        // before any file is asked for, and sends nothing.
        MessageBoxW(Handle(), kNoMemoryTypeMessage, kProgramTitle, MB_OK | MB_ICONWARNING);
        return;
    }
    const std::wstring path = ChooseFileToSave(Handle());
    IPeltaKestra17* driver = m_pMainDlg->Driver();
    if (path.empty() || driver == nullptr)
        return;
    // The driver appends each block to what the file holds: the file starts empty, so that
    // it holds exactly this one dump (the dialog has asked before replacing it).
    if (!EmptyFile(path)) {
        MessageBoxW(Handle(), (kFileNotWritableMessage + path).c_str(), kProgramTitle, MB_OK | MB_ICONERROR);
        return;
    }
    BSTR name = SysAllocString(path.c_str());
    if (name == nullptr)
        return;
    PostStopText(L"");
    m_pMainDlg->ReadStarts();
    m_pMainDlg->LogCall(L"ReadMemory " + std::to_wstring(*memType) + L" " + path);
    driver->ReadMemory(*memType, name);
    SysFreeString(name);
}

}  // namespace pk::testapp

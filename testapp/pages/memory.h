// CMemory, page 3 "4. Память": asks for the sizes of the three memories whenever it is
// shown, and reads the memory chosen by its radio buttons into a file.
#pragma once

#include <cstdint>

#include "testapp/logic/memory_size_wait.h"
#include "testapp/pages/page.h"
#include "testapp/resources/resource_ids.h"

namespace pk::testapp {

class CMemory final : public CPage {
public:
    explicit CMemory(IPageHost* mainDlg) : CPage(mainDlg, IDD_MEMORY) {}
    // Called by the event sink on the driver's worker thread; the text reaches the window
    // thread as a posted message, so the worker never waits for this page's window.
    void OnGetMemorySize(uint8_t memType, int32_t size);
    // Also on the worker thread: a size request failed (a device error or OnError).
    void OnSizeRequestFailed();

private:
    bool OnCommand(int id, int code, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;
    void AskForSizes();
    void ReadToFile();

    void ShowArrow();

    MemorySizeWait sizeWait_;  // the wait cursor is up while it waits
};

}  // namespace pk::testapp

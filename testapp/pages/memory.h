// CMemory, page 3 "4. Память": asks for the sizes of the three memories whenever it is
// shown, and reads the memory chosen by its radio buttons into a file. A read that stops
// early is told under the dump field: at which block, why, and what the file holds.
#pragma once

#include <cstdint>
#include <string>

#include "testapp/logic/memory_size_wait.h"
#include "testapp/logic/transfer_stops.h"
#include "testapp/pages/page.h"
#include "testapp/resources/resource_ids.h"

namespace pk::testapp {

class CMemory final : public CPage {
public:
    explicit CMemory(IPageHost* mainDlg);
    // Called by the event sink on the driver's worker thread; the text is handed to the
    // window thread, so the worker never waits for this page's window.
    void OnGetMemorySize(uint8_t memType, int32_t size);
    // Also on the worker thread: a size request failed (a device error or OnError).
    void OnSizeRequestFailed();
    // Any thread: the read this page started stopped early; its text is queued for the
    // window's thread.
    void OnReadStopped(const ReadStop& stop);

private:
    bool OnCommand(int id, int code, HWND control) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* result) override;
    void AskForSizes();
    void ReadToFile();

    void ShowSize(uint8_t memType, int32_t size);
    void SizeRequestFailed();
    void ShowArrow();
    void PostStopText(std::wstring text);

    MemorySizeWait sizeWait_;  // the wait cursor is up while it waits
};

}  // namespace pk::testapp

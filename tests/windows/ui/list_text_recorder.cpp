/*
 * Hooks one thread's sent messages and copies the wide LVM_SETITEMTEXTW texts into a list that a
 * test can read from its own thread. The constructor publishes the recorder in g_recorder before
 * installing the hook, and HookProc reaches it through that pointer. g_recorderLock guards the
 * pointer and lock_ the texts; HookProc takes them in that order, while readers need only lock_.
 */
#include "list_text_recorder.h"

#include <commctrl.h>

namespace pk::test::ui {

namespace {
// One recorder at a time: a hook procedure carries no context of its own.
ListTextRecorder* g_recorder = nullptr;
std::mutex g_recorderLock;
}  // namespace

ListTextRecorder::ListTextRecorder(DWORD threadId)
{
    std::lock_guard<std::mutex> guard(g_recorderLock);
    g_recorder = this;
    hook_ = SetWindowsHookExW(WH_CALLWNDPROC, HookProc, nullptr, threadId);
}

ListTextRecorder::~ListTextRecorder()
{
    if (hook_ != nullptr)
        UnhookWindowsHookEx(hook_);
    std::lock_guard<std::mutex> guard(g_recorderLock);
    g_recorder = nullptr;
}

LRESULT CALLBACK ListTextRecorder::HookProc(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    // This hook runs before the window procedure, so a text is recorded shortly before the list
    // itself holds it.
    if (code == HC_ACTION && sent->message == LVM_SETITEMTEXTW && sent->lParam != 0) {
        const auto* item = reinterpret_cast<const LVITEMW*>(sent->lParam);
        std::lock_guard<std::mutex> guard(g_recorderLock);
        if (g_recorder != nullptr) {
            std::lock_guard<std::mutex> texts(g_recorder->lock_);
            g_recorder->texts_.push_back(
                {static_cast<int>(sent->wParam), item->iSubItem, item->pszText != nullptr ? item->pszText : L""});
        }
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

std::vector<CellText> ListTextRecorder::Texts() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return texts_;
}

std::vector<CellText> ListTextRecorder::RowTexts(int row) const
{
    std::vector<CellText> result;
    // Texts returns a copy, so lock_ is already free while the rows are filtered.
    for (const CellText& t : Texts())
        if (t.row == row)
            result.push_back(t);
    return result;
}

}  // namespace pk::test::ui

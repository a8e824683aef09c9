/*
 * Each field has one slot under a mutex: Set overwrites it and posts a wake-up only if none is
 * outstanding, and ShowPending empties the slots on the window thread.
 */
#include "output_fields.h"

namespace pk::testapp {

void COutputFields::Set(Field field, const std::wstring& text)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (window_ == nullptr)
        return;
    pending_[field] = text;
    // A failed post leaves the flag false, so the next Set tries again.
    if (!wakePosted_)
        wakePosted_ = PostMessageW(window_, message_, 0, 0) != FALSE;
}

void COutputFields::Attach(HWND window)
{
    std::lock_guard<std::mutex> guard(lock_);
    window_ = window;
}

void COutputFields::Detach()
{
    std::lock_guard<std::mutex> guard(lock_);
    window_ = nullptr;
    pending_ = {};
}

void COutputFields::ShowPending()
{
    std::array<std::optional<std::wstring>, kFieldCount> texts;
    HWND window = nullptr;
    {
        // The lock ends before the drawing, so Set never waits for it.
        std::lock_guard<std::mutex> guard(lock_);
        texts.swap(pending_);
        wakePosted_ = false;
        window = window_;
    }
    if (window == nullptr)
        return;
    for (int field = 0; field < kFieldCount; ++field)
        if (texts[field])
            SetDlgItemTextW(window, controlIds_[field], texts[field]->c_str());
}

}  // namespace pk::testapp

// The main window's three output fields ("Результат операции:", "Передано:", "Принято:")
// as the event sink fills them from the driver's worker thread. The sink leaves the latest
// text of each field here and one posted message has the window thread show them, so the
// worker never waits for the window: a table read in one burst fires thousands of events,
// and a text sent to the window for each one held the line idle while it was drawn. In a
// burst a field shows the latest text when the window gets to it, skipping texts that
// would have been replaced before anyone could read them.
#pragma once

#include <windows.h>

#include <array>
#include <mutex>
#include <optional>
#include <string>

namespace pk::testapp {

class COutputFields {
public:
    enum Field { Result, Sent, Received, kFieldCount };

    COutputFields(UINT message, std::array<int, kFieldCount> controlIds) : message_(message), controlIds_(controlIds) {}

    // Any thread. Dropped when no window is attached.
    void Set(Field field, const std::wstring& text);
    // Window thread: attach after the window is made, detach before it goes.
    void Attach(HWND window);
    void Detach();
    // Window thread, on `Message()`: shows the texts that arrived since the last time.
    void ShowPending();
    UINT Message() const { return message_; }

private:
    const UINT message_;
    const std::array<int, kFieldCount> controlIds_;
    std::mutex lock_;
    HWND window_ = nullptr;
    bool wakePosted_ = false;
    std::array<std::optional<std::wstring>, kFieldCount> pending_;
};

}  // namespace pk::testapp

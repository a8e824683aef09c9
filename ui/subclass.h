// A window base for subclassed controls (key filters and the like): the control keeps its
// own window procedure, and this object sees every message first.
#pragma once

#include <windows.h>

namespace pk::ui {

class CSubclassedWindow {
public:
    CSubclassedWindow() = default;
    virtual ~CSubclassedWindow() { Detach(); }
    CSubclassedWindow(const CSubclassedWindow&) = delete;
    CSubclassedWindow& operator=(const CSubclassedWindow&) = delete;

    // Starts seeing the messages of `window`; false when the subclass could not be set.
    bool Attach(HWND window);
    void Detach();
    HWND Handle() const { return hwnd_; }

protected:
    // Every message of the window; the default hands it on to the control.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR self);
    HWND hwnd_ = nullptr;
};

}  // namespace pk::ui

// Records every text that a thread's list views are given, in order, through a hook on that
// thread's sent messages: the search writes its progress into the list faster than a test
// could poll for it.
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

namespace pk::test::ui {

struct CellText {
    int row;
    int column;
    std::wstring text;
    bool operator==(const CellText& o) const { return row == o.row && column == o.column && text == o.text; }
};

class ListTextRecorder {
public:
    explicit ListTextRecorder(DWORD threadId);
    ~ListTextRecorder();
    ListTextRecorder(const ListTextRecorder&) = delete;
    ListTextRecorder& operator=(const ListTextRecorder&) = delete;

    bool Installed() const { return hook_ != nullptr; }
    std::vector<CellText> Texts() const;
    // The texts given to one row, in order.
    std::vector<CellText> RowTexts(int row) const;

private:
    static LRESULT CALLBACK HookProc(int code, WPARAM wParam, LPARAM lParam);

    HHOOK hook_ = nullptr;
    mutable std::mutex lock_;
    std::vector<CellText> texts_;
};

}  // namespace pk::test::ui

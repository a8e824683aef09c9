// CEditCellValue, dialog 137 "Редактирование значения ячейки": the modal editor of one grid
// cell of the tables page. It shows the cell's row and field with its length and range,
// filters what is typed into a numeric value box, converts the box between decimal and
// hexadecimal with the radios, and on OK keeps the dialog open after the range or length
// message until the entry passes. It sends nothing: the page writes the value.
//
// It opens in DEC on the field's whole value as decimal text (whatever the page's display
// mode), so OK without a change gives back the value the field holds.
#pragma once

#include <cstdint>
#include <string>

#include "testapp/logic/cell_entry.h"
#include "testapp/logic/field_info.h"
#include "testapp/resources/resource_ids.h"
#include "ui/dialog.h"
#include "ui/subclass.h"

namespace pk::testapp {

// The value box of a numeric field lets through only what its mode can read.
class CCellKeyFilter final : public ui::CSubclassedWindow {
public:
    CCellKeyFilter(const bool& hex, bool minusAllowed) : hex_(hex), minusAllowed_(minusAllowed) {}

private:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    const bool& hex_;
    const bool minusAllowed_;
};

class CEditCellValue final : public ui::CDialog {
public:
    // `text`: the cell's value as FormatCellText gives it in DEC.
    CEditCellValue(const FieldInfo& field, int row, const std::wstring& text)
        : field_(field), row_(row), text_(text), filter_(hex_, IsMinusAllowed(field))
    {
    }

    // Modal; true when it ended with OK.
    bool Run(HINSTANCE module, HWND owner) { return RunModal(module, IDD_EDIT_CELL_VALUE, owner) == IDOK; }
    // After OK: the value (numeric fields) and the text (text fields).
    int64_t Value() const { return value_; }
    const std::wstring& Text() const { return text_; }

private:
    bool OnInitDialog() override;
    bool OnCommand(int id, int code, HWND control) override;
    void Convert();
    void Accept();

    const FieldInfo field_;
    const int row_;
    std::wstring text_;
    int64_t value_ = 0;
    bool hex_ = false;
    CCellKeyFilter filter_;
};

}  // namespace pk::testapp

/*
 * Edits one cell value in a modal dialog, as free text or as a number in decimal or hexadecimal.
 * The key filter and the conversion share hex_, while the final check reads the radio itself. Only
 * an accepted entry ends the dialog with OK, and value_ and text_ then hold the result for the
 * caller.
 */
#include "testapp/pages/edit_cell_value.h"

#include "testapp/resources/user_texts.h"
#include "ui/controls.h"

namespace pk::testapp {

LRESULT CCellKeyFilter::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // Returning 0 swallows the character before the edit box sees it. Only WM_CHAR is tested, so
    // text that arrives another way, such as by WM_PASTE, is first judged when OK is pressed.
    if (message == WM_CHAR && !IsCellKeyAllowed(static_cast<wchar_t>(wParam), hex_, minusAllowed_))
        return 0;
    return Default(message, wParam, lParam);
}

bool CEditCellValue::OnInitDialog()
{
    const HWND dialog = Handle();
    ui::CControl(dialog, IDC_CELL_ROW).SetText(std::to_wstring(row_));
    ui::CControl(dialog, IDC_CELL_FIELD).SetText(field_.name);
    ui::CControl(dialog, IDC_CELL_LENGTH).SetText(std::to_wstring(field_.length));
    // The whole 64-bit limits.
    ui::CControl(dialog, IDC_CELL_MIN).SetText(std::to_wstring(field_.minimum));
    ui::CControl(dialog, IDC_CELL_MAX).SetText(std::to_wstring(field_.maximum));
    ui::CEdit(dialog, IDC_CELL_VALUE).SetText(text_);
    // A text field has no number base: its radios are hidden and its box gets no key filter.
    if (field_.IsText()) {
        ui::CControl(dialog, IDC_CELL_DEC).Show(false);
        ui::CControl(dialog, IDC_CELL_HEX).Show(false);
    } else {
        // Matches hex_, which starts false, so the first keys are filtered as decimal.
        ui::CCheckBox(dialog, IDC_CELL_DEC).SetChecked(true);
        filter_.Attach(Item(IDC_CELL_VALUE));
    }
    return true;
}

bool CEditCellValue::OnCommand(int id, int code, HWND)
{
    switch (id) {
    case IDC_CELL_DEC:
    case IDC_CELL_HEX:
        if (code == BN_CLICKED && !field_.IsText())
            Convert();
        return true;
    case IDOK:
        Accept();
        return true;
    case IDCANCEL:
        End(IDCANCEL);
        return true;
    default:
        return false;
    }
}

// The direction follows the radio that is selected after the click, also when it already was.
void CEditCellValue::Convert()
{
    const ui::CEdit box(Handle(), IDC_CELL_VALUE);
    // The filter holds a reference to hex_, so this assignment also switches which keys the box
    // takes from now on.
    hex_ = ui::CCheckBox(Handle(), IDC_CELL_HEX).IsChecked();
    const CellConversion converted = hex_ ? ConvertToHex(box.Text(), field_) : ConvertToDec(box.Text(), field_);
    value_ = converted.value;
    box.SetText(converted.text);
}

void CEditCellValue::Accept()
{
    const ui::CEdit box(Handle(), IDC_CELL_VALUE);
    text_ = box.Text();
    // A text field never counts as hexadecimal, whatever its hidden radio holds.
    const bool hex = !field_.IsText() && ui::CCheckBox(Handle(), IDC_CELL_HEX).IsChecked();
    const CellEntryCheck check = CheckCellEntry(field_, text_, hex);
    switch (check.verdict) {
    case CellEntryVerdict::Accepted:
        value_ = check.value;
        End(IDOK);
        return;
    case CellEntryVerdict::TooLong:
        // The text returned by the check replaces the entry in the box too, and the user goes on
        // from there.
        text_ = check.text;
        MessageBoxW(Handle(), kTextTooLongMessage, kCellErrorCaption, MB_OK | MB_ICONERROR);
        box.SetText(text_);
        return;
    case CellEntryVerdict::OutOfRange:
        // The box keeps the rejected entry for correction; value_ changes, but the dialog stays
        // open and a later accepted entry overwrites it.
        value_ = check.value;
        MessageBoxW(Handle(), kValueOutOfRangeMessage, kCellErrorCaption, MB_OK | MB_ICONERROR);
        return;
    }
}

}  // namespace pk::testapp

/*
 * Turns the typed calls of the control wrappers into synchronous window messages, so each result
 * comes from the control itself and nothing is cached here. Text reads from windows, list boxes
 * and combo boxes ask for a length, fill a buffer and trim it to what was copied, while list view
 * cells use a fixed buffer. A failed text read comes back as an empty string.
 */
#include "ui/controls.h"

namespace pk::ui {

std::wstring WindowText(HWND window)
{
    // One extra character holds the terminator. The reported length may exceed the real text, so
    // the copied count decides the final size: for "ab" at least 3 characters are allotted and 2
    // kept.
    std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::wstring CListBox::ItemText(int index) const
{
    const LRESULT length = Send(LB_GETTEXTLEN, static_cast<WPARAM>(index));
    if (length == LB_ERR)
        return {};
    // LB_GETTEXT takes no buffer size, so the buffer must be sized from the length just read, plus
    // the terminator.
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT copied = Send(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied == LB_ERR ? 0 : static_cast<size_t>(copied));
    return text;
}

std::vector<int> CListBox::SelectedIndices() const
{
    const LRESULT count = Send(LB_GETSELCOUNT);
    // A single-selection list answers LB_ERR, which is negative and ends here just as an empty
    // selection does.
    if (count <= 0)
        return {};
    std::vector<int> indices(static_cast<size_t>(count));
    const LRESULT got = Send(LB_GETSELITEMS, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(indices.data()));
    indices.resize(got == LB_ERR ? 0 : static_cast<size_t>(got));
    return indices;  // the system lists them in ascending order
}

std::wstring CComboBox::ItemText(int index) const
{
    const LRESULT length = Send(CB_GETLBTEXTLEN, static_cast<WPARAM>(index));
    if (length == CB_ERR)
        return {};
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    const LRESULT copied = Send(CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied == CB_ERR ? 0 : static_cast<size_t>(copied));
    return text;
}

int CListView::AddColumn(int index, const std::wstring& title, int width, int format) const
{
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM | LVCF_FMT;
    column.fmt = format;
    column.pszText = const_cast<wchar_t*>(title.c_str());
    column.cx = width;
    column.iSubItem = index;
    return static_cast<int>(Send(LVM_INSERTCOLUMNW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&column)));
}

// The returned index is the one to give SetCell: a sorting list may place the row elsewhere than
// at `index`.
int CListView::InsertRow(int index, const std::wstring& text, LPARAM data) const
{
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_PARAM;
    item.iItem = index;
    item.pszText = const_cast<wchar_t*>(text.c_str());
    item.lParam = data;
    return static_cast<int>(Send(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

void CListView::SetCell(int row, int column, const std::wstring& text) const
{
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = const_cast<wchar_t*>(text.c_str());
    Send(LVM_SETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

std::wstring CListView::Cell(int row, int column) const
{
    // Longer text is cut to 511 characters plus the terminator.
    wchar_t buffer[512] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = static_cast<int>(std::size(buffer));
    Send(LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    return buffer;
}

int CComboBox::AddWithData(const std::wstring& text, LPARAM data) const
{
    const int index = Add(text);
    // A failed add gives a negative code, which names no entry.
    if (index >= 0)
        Send(CB_SETITEMDATA, static_cast<WPARAM>(index), data);
    return index;
}

std::optional<LPARAM> CComboBox::SelectedData() const
{
    const int index = Selection();
    // No selection is kept apart from an entry whose data is 0.
    if (index == CB_ERR)
        return std::nullopt;
    return ItemData(index);
}

bool CComboBox::SelectData(LPARAM data) const
{
    for (int i = 0, count = Count(); i < count; ++i) {
        if (ItemData(i) == data) {
            Select(i);
            return true;
        }
    }
    return false;
}

int CListView::ColumnCount() const
{
    const auto header = reinterpret_cast<HWND>(Send(LVM_GETHEADER));
    // Without a header control the count is 0, so ScaleColumnWidths then changes nothing.
    return header != nullptr ? static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
}

void CListView::ScaleColumnWidths(UINT fromDpi, UINT toDpi) const
{
    // A zero `fromDpi` cannot serve as the divisor below.
    if (fromDpi == 0 || fromDpi == toDpi)
        return;
    for (int column = 0, count = ColumnCount(); column < count; ++column) {
        const int width = static_cast<int>(Send(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column)));
        // A 100-pixel column going from 96 to 144 DPI becomes 150.
        Send(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column),
             MAKELPARAM(MulDiv(width, static_cast<int>(toDpi), static_cast<int>(fromDpi)), 0));
    }
}

CListView::Hit CListView::HitTest(POINT point) const
{
    LVHITTESTINFO hit{};
    hit.pt = point;
    Send(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    return {hit.iItem, hit.iSubItem};
}

LPARAM CListView::RowData(int row) const
{
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = row;
    // 0 is also InsertRow's default data, so it does not tell a failed read from a row without
    // data.
    if (!Send(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)))
        return 0;
    return item.lParam;
}

}  // namespace pk::ui

/*
 * Loads the device's tables into a list and a grid and writes edited cells back. PageShown starts
 * LoadTableList, whose answers fill store_ and end in ShowTableList; SelectTable starts
 * LoadTableStructure, which queues ResetGrid, an AddGridRow per field and BeginValues, then
 * requests the values. Those come back through OnGetFieldValue to ShowValue, and so does the
 * read-back after an edit. Tasks queued for the window carry the load number they were made for
 * and do nothing once load_ has moved on.
 */
#include "testapp/pages/tables_cmds.h"

#include <memory>

#include "comclient/byte_array.h"
#include "core/codecs/hex_bytes.h"
#include "core/device/command_codes.h"
#include "testapp/logic/field_value_bytes.h"
#include "testapp/pages/edit_cell_value.h"
#include "testapp/resources/user_texts.h"
#include "ui/controls.h"
#include "ui/dpi.h"

namespace pk::testapp {

namespace {

constexpr UINT_PTR kSilenceTimer = 1;
// Silence is polled, so the notice can come up to about half a second after the idle limit has
// passed.
constexpr UINT kSilenceCheckMs = 500;
constexpr int kTableIndexLimit = 256;  // table indexes are 8-bit

std::wstring Decimal(int value)
{
    return std::to_wstring(value);
}

}  // namespace

CTablesCmds::CTablesCmds(IPageHost* mainDlg)
    : CPage(mainDlg, IDD_TABLES_CMDS),
      listWait_(kListEventName, lastHeard_),
      structureWait_(kStructureEventName, lastHeard_)
{
}

// The loader threads work on this object's members, so they must have ended before the members are
// destroyed.
CTablesCmds::~CTablesCmds()
{
    StopLoaders();
}

// Both waits are cancelled before either thread is joined. A loader asleep in its wait would
// otherwise hold up the join until its idle limit ran out, and the two would end one after the
// other instead of together.
void CTablesCmds::StopLoaders()
{
    listWait_.Cancel();
    structureWait_.Cancel();
    listLoader_.Join();
    structureLoader_.Join();
}

bool CTablesCmds::OnInitDialog()
{
    ui::CListView(Handle(), IDC_TABLE_GRID)
        .SetExtendedStyle(LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES | LVS_EX_BORDERSELECT);
    ui::CCheckBox(Handle(), IDC_SHOW_DEC).SetChecked(true);
    // Remembers the starting DPI, because OnDpiChanged scales the columns from this value to the
    // new one.
    gridDpi_ = ui::WindowDpi(Item(IDC_TABLE_GRID));
    SetTimer(Handle(), kSilenceTimer, kSilenceCheckMs, nullptr);
    return true;
}

void CTablesCmds::OnDestroyed()
{
    StopLoaders();
}

bool CTablesCmds::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR* result)
{
    switch (message) {
    case WM_SHOWWINDOW:
        if (wParam != FALSE)
            PageShown();
        else
            PageHidden();
        // False leaves the message to the dialog's default handling as well.
        return false;
    case WM_TIMER:
        if (wParam == kSilenceTimer)
            CheckSilence();
        return true;
    case WM_SETCURSOR:
        // While the list loads, the wait cursor has to be answered here again on each mouse move,
        // or the default handling would bring back the arrow.
        if (!listLoading_)
            return false;
        return AnswerWithWaitCursor(result);
    default:
        return false;
    }
}

bool CTablesCmds::OnCommand(int id, int code, HWND)
{
    switch (id) {
    case IDC_TABLE_LIST:
        if (code == LBN_SELCHANGE)
            SelectTable();
        return true;
    // DEC and HEX reload the table just as the refresh button does: a cell's text is formatted
    // when its value arrives, so new answers are what bring the new notation into the grid.
    case IDC_REFRESH:
    case IDC_SHOW_DEC:
    case IDC_SHOW_HEX:
        if (code == BN_CLICKED)
            SelectTable();
        return true;
    case IDC_TABLE_INIT:
        if (code == BN_CLICKED) {
            if (IPeltaKestra17* driver = m_pMainDlg->Driver()) {
                m_pMainDlg->LogCall(L"TableInit");
                driver->TableInit();
            }
        }
        return true;
    default:
        return false;
    }
}

bool CTablesCmds::OnNotify(const NMHDR& header, LRESULT* result)
{
    if (header.idFrom != IDC_TABLE_GRID)
        return false;
    if (header.code == NM_DBLCLK) {
        const auto& click = reinterpret_cast<const NMITEMACTIVATE&>(header);
        const ui::CListView::Hit hit = ui::CListView(header.hwndFrom).HitTest(click.ptAction);
        // The hit is passed on unchecked; EditCell turns down the names column and places without
        // a cell.
        EditCell(hit.row, hit.column);
        *result = 0;
        return true;
    }
    if (header.code == LVN_KEYDOWN) {
        if (reinterpret_cast<const NMLVKEYDOWN&>(header).wVKey == VK_DELETE)
            DeleteSelectedRow();
        *result = 0;
        return true;
    }
    return false;
}

// Only the HEX button is asked, so decimal also applies when neither button is checked. The state
// is read afresh for each value, not kept in a member.
CellDisplay CTablesCmds::Display() const
{
    return ui::CCheckBox(Handle(), IDC_SHOW_HEX).IsChecked() ? CellDisplay::Hex : CellDisplay::Dec;
}

void CTablesCmds::ShowStatus(const std::wstring& text)
{
    ui::CControl(Handle(), IDC_TABLE_STATUS).SetText(text);
}

void CTablesCmds::EnableTableList()
{
    ui::CControl(Handle(), IDC_TABLE_LIST).Enable(true);
}

void CTablesCmds::PageShown()
{
    IPeltaKestra17* driver = m_pMainDlg->Driver();
    if (driver == nullptr)
        return;
    // The old loaders must be gone before the state below is reset, since the list loader reads
    // tableCount_ and its wait is reused for the new load.
    StopLoaders();
    ++load_;
    phase_ = LoadPhase::Idle;
    loadTable_ = -1;
    fields_.clear();
    cellBytes_.clear();
    gridRows_.Reset(0);
    tableCount_ = -1;
    ui::CControl(Handle(), IDC_TABLE_CAPTION).SetText(L"");
    ShowStatus(L"");
    const ui::CListView grid(Handle(), IDC_TABLE_GRID);
    grid.DeleteAll();
    grid.DeleteAllColumns();
    ui::CCheckBox(Handle(), IDC_SHOW_DEC).SetChecked(true);
    ui::CCheckBox(Handle(), IDC_SHOW_HEX).SetChecked(false);
    listLoading_ = true;
    // Set at once, because WM_SETCURSOR comes only when the mouse moves.
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));
    // StopLoaders left the wait cancelled; without the reset the new loader would be stopped as
    // well.
    listWait_.Reset();
    if (!listLoader_.Start([this, load = load_] { LoadTableList(load); }))
        listLoading_ = false;
    // A structure load cut short may have left the list disabled, and the task that would have
    // enabled it now carries an old number.
    EnableTableList();
}

// The loaders end before the descriptions go, and the answers still on their way find no
// load to land in.
void CTablesCmds::PageHidden()
{
    StopLoaders();
    ++load_;
    // Zero makes OnGetFieldValue drop late values on the worker thread, before anything is queued.
    valuesLoad_ = 0;
    phase_ = LoadPhase::Idle;
    listLoading_ = false;
    ui::CListBox(Handle(), IDC_TABLE_LIST).Clear();
    store_.Clear();
}

void CTablesCmds::SelectTable()
{
    const int table = ui::CListBox(Handle(), IDC_TABLE_LIST).Selection();
    if (table < 0)
        return;
    if (const auto info = store_.Table(table))
        ui::CControl(Handle(), IDC_TABLE_CAPTION).SetText(info->name);
    if (m_pMainDlg->Driver() == nullptr)
        return;
    // One structure load at a time: the running one is cancelled and waited for, and
    // whatever it or its answers still hand the window carries an old load number.
    structureWait_.Cancel();
    structureLoader_.Join();
    // The reset has to follow the join: done earlier, it could wipe out the cancellation before
    // the old loader had noticed it.
    structureWait_.Reset();
    const int load = ++load_;
    valuesLoad_ = 0;
    phase_ = LoadPhase::Structure;
    loadTable_ = table;
    // Until ResetGrid and BeginValues set the real sizes, zero rows and fields make ShowValue
    // refuse values and EditCell refuse columns.
    loadRows_ = 0;
    loadFields_ = 0;
    fields_.clear();
    cellBytes_.clear();
    gridRows_.Reset(0);
    ShowStatus(L"");
    // Stays disabled until the last value, a failure or the silence check calls EnableTableList.
    ui::CControl(Handle(), IDC_TABLE_LIST).Enable(false);
    if (!structureLoader_.Start([this, load, table] { LoadTableStructure(load, table); })) {
        phase_ = LoadPhase::Idle;
        EnableTableList();
    }
}

// Asks for index 0, 1, 2 and so on until the device says that an index is no table. With three
// tables, indexes 0 to 2 raise count to 3, and the request for 3 makes OnTableNotDefined set
// tableCount_ to 3, which ends the loop as complete. If an answer fails to come, the tables found
// so far are still shown, with the no-answer text.
void CTablesCmds::LoadTableList(int load)
{
    bool complete = false;
    int count = 0;
    if (listWait_.Open()) {
        for (int index = 0; index < kTableIndexLimit; ++index) {
            IPeltaKestra17* driver = m_pMainDlg->Driver();
            if (driver == nullptr)
                break;
            Heard();
            // The expected index is registered before the request goes out, so that even an
            // immediate answer finds it.
            listWait_.Expect(index, 0);
            m_pMainDlg->LogCall(L"GetTableStruct " + Decimal(index));
            driver->GetTableStruct(static_cast<BYTE>(index));
            const CAnswerWait::Outcome outcome = listWait_.Wait(idleLimitMs_.load());
            if (outcome != CAnswerWait::Outcome::Answered)
                break;
            if (tableCount_ >= 0) {
                complete = true;
                break;
            }
            count = index + 1;
        }
        if (!complete && count == kTableIndexLimit)
            complete = true;  // every index is a table
    }
    listWait_.Close();
    // Whoever cancelled the load sets the window's state itself, so nothing is queued.
    if (listWait_.Cancelled())
        return;
    const int tables = complete && tableCount_ >= 0 ? tableCount_.load() : count;
    Tasks().Post([this, load, tables, complete] { ShowTableList(load, tables, complete); });
}

void CTablesCmds::ShowTableList(int load, int count, bool complete)
{
    // load_ changes on the window thread only, and these tasks run there too, so this comparison
    // needs no lock.
    if (load != load_)
        return;
    listLoading_ = false;
    SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));  // the arrow
    const ui::CListBox list(Handle(), IDC_TABLE_LIST);
    list.Clear();
    for (int index = 0; index < count; ++index) {
        const auto table = store_.Table(index);
        // A table absent from the store still gets an empty line, because a list position is used
        // as the table index.
        list.Add(table ? table->name : std::wstring());
    }
    list.Select(-1);
    if (!complete)
        ShowStatus(kNoAnswerText);
}

// Works in two stages. Field structures are asked for one by one, each awaited before the next;
// then all values are requested without waiting, and the thread ends while the answers are still
// coming. ShowValue or CheckSilence finishes the load from there.
void CTablesCmds::LoadTableStructure(int load, int table)
{
    const auto info = store_.Table(table);
    if (!info) {
        Tasks().Post([this, load] { LoadFailed(load, L""); });
        return;
    }
    Tasks().Post([this, load, rows = info->rowCount] { ResetGrid(load, rows); });
    if (!structureWait_.Open()) {
        Tasks().Post([this, load] { LoadFailed(load, kNoAnswerText); });
        return;
    }
    for (int field = 0; field < info->fieldCount; ++field) {
        IPeltaKestra17* driver = m_pMainDlg->Driver();
        if (driver == nullptr)
            break;
        Heard();
        structureWait_.Expect(table, field);
        m_pMainDlg->LogCall(L"GetFieldStruct " + Decimal(table) + L" " + Decimal(field));
        driver->GetFieldStruct(static_cast<BYTE>(table), static_cast<BYTE>(field));
        const CAnswerWait::Outcome outcome = structureWait_.Wait(idleLimitMs_.load());
        if (outcome == CAnswerWait::Outcome::Cancelled) {
            structureWait_.Close();
            return;
        }
        if (outcome != CAnswerWait::Outcome::Answered) {
            structureWait_.Close();
            Tasks().Post([this, load] { LoadFailed(load, kNoAnswerText); });
            return;
        }
        // If the store no longer has the field, an empty description takes its place, so that each
        // answered field still gets its row.
        const FieldInfo described = store_.Field(table, field).value_or(FieldInfo{});
        Tasks().Post([this, load, field, described] { AddGridRow(load, field, described); });
    }
    structureWait_.Close();
    // Every earlier request has been answered or given up by now (the driver keeps their
    // order), so from here on a value answer of this table belongs to this load.
    valuesLoad_ = load;
    // Queued before the first value request, because ShowValue rejects values while loadFields_ is
    // still 0.
    Tasks().Post([this, load] { BeginValues(load); });
    // Restarts the idle time, so that the silence check measures from the start of the value
    // requests.
    Heard();
    // The order matters: fields outside, rows inside, makes the last field's last row the final
    // answer, which ShowValue takes as the end of the load.
    for (int field = 0; field < info->fieldCount; ++field) {
        for (int row = 0; row < info->rowCount; ++row) {
            IPeltaKestra17* driver = m_pMainDlg->Driver();
            if (driver == nullptr || structureWait_.Cancelled())
                return;
            driver->GetFieldValue(static_cast<BYTE>(table), static_cast<BYTE>(field), row);
        }
    }
    // One line stands for the whole batch: table 2 with 3 fields and 4 rows is logged as
    // "GetFieldValue 2 x12".
    m_pMainDlg->LogCall(L"GetFieldValue " + Decimal(table) + L" x" + Decimal(info->fieldCount * info->rowCount));
}

// Column 0 holds the field names, so table row r sits in column r + 1: three rows give columns 1
// to 3, headed 0 to 2. Redrawing is off meanwhile, so the grid is not repainted for each column.
void CTablesCmds::ResetGrid(int load, int rowCount)
{
    if (load != load_)
        return;
    const ui::CListView grid(Handle(), IDC_TABLE_GRID);
    grid.SetRedraw(false);
    grid.DeleteAll();
    grid.DeleteAllColumns();
    grid.AddColumn(0, kGridNamesTitle, ui::ScaleToDpi(kGridNamesWidth, gridDpi_));
    const int rowWidth = ui::ScaleToDpi(kGridRowWidth, gridDpi_);
    for (int row = 0; row < rowCount; ++row)
        grid.AddColumn(row + 1, Decimal(row), rowWidth, LVCFMT_RIGHT);
    grid.SetRedraw(true);
    cellBytes_.clear();
    gridRows_.Reset(0);
    loadRows_ = rowCount;
}

void CTablesCmds::OnDpiChanged(UINT dpi)
{
    const ui::CListView grid(Handle(), IDC_TABLE_GRID);
    grid.SetRedraw(false);
    grid.ScaleColumnWidths(gridDpi_, dpi);
    grid.SetRedraw(true);
    // Updated last, since the scaling above still needs the old DPI.
    gridDpi_ = dpi;
}

void CTablesCmds::AddGridRow(int load, int field, const FieldInfo& info)
{
    if (load != load_)
        return;
    // Grown to fit the index, so that fields_ is always addressed by field index and not by grid
    // row.
    if (fields_.size() <= static_cast<size_t>(field))
        fields_.resize(static_cast<size_t>(field) + 1);
    fields_[static_cast<size_t>(field)] = info;
    const ui::CListView grid(Handle(), IDC_TABLE_GRID);
    // Rows deleted meanwhile stay deleted: the grid and the row map grow together.
    grid.InsertRow(grid.RowCount(), info.name);
    gridRows_.Append(static_cast<uint8_t>(field));
}

void CTablesCmds::BeginValues(int load)
{
    if (load != load_)
        return;
    loadFields_ = static_cast<int>(fields_.size());
    phase_ = LoadPhase::Values;
    if (loadFields_ == 0 || loadRows_ == 0) {
        // Nothing will be answered: the table is complete as it is.
        phase_ = LoadPhase::Idle;
        EnableTableList();
    }
}

void CTablesCmds::OnGetFieldValue(uint8_t tableIndex, uint8_t fieldIndex, int32_t rowIndex, const VARIANT* value)
{
    // Comes before the load check, so that even a value nobody wants any more shows that the line
    // is alive.
    Heard();
    std::vector<uint8_t> bytes;
    // The bytes are copied now because the task runs later, when the caller's VARIANT may be gone.
    comclient::CopyByteArray(value, &bytes);  // no array: an empty value
    const int load = valuesLoad_.load();
    if (load == 0)
        return;
    Tasks().Post([this, load, tableIndex, fieldIndex, rowIndex, bytes = std::move(bytes)] {
        ShowValue(load, tableIndex, fieldIndex, rowIndex, bytes);
    });
}

void CTablesCmds::ShowValue(int load, int table, int field, int row, const std::vector<uint8_t>& bytes)
{
    // The load number alone is not enough: the indexes come from the device and are used on
    // fields_ below, so they are checked against the sizes of the shown table.
    if (load != load_ || table != loadTable_ || field >= loadFields_ || row < 0 || row >= loadRows_)
        return;
    // Kept even when the field's grid row has been deleted; only the drawing is skipped then.
    cellBytes_[{field, row}] = bytes;
    const int gridRow = gridRows_.RowOfField(field);
    if (gridRow >= 0) {
        ui::CListView(Handle(), IDC_TABLE_GRID)
            .SetCell(gridRow, row + 1,
                     FormatCellText(bytes.data(), bytes.size(), fields_[static_cast<size_t>(field)], Display()));
    }
    // With 3 fields and 4 rows this is field 2, row 3. The phase check keeps a later read-back of
    // that same cell from ending a load twice.
    if (field + 1 == loadFields_ && row + 1 == loadRows_ && phase_ == LoadPhase::Values) {
        phase_ = LoadPhase::Idle;
        EnableTableList();
    }
}

// Rows already added stay in the grid. An empty text, used when the table is not in the store,
// just clears the status line.
void CTablesCmds::LoadFailed(int load, const wchar_t* text)
{
    if (load != load_)
        return;
    phase_ = LoadPhase::Idle;
    ShowStatus(text);
    EnableTableList();
}

// Values that stop coming (a device error instead of the last value, or a device that went
// away) end the load: the list is usable again and the page says what is missing.
void CTablesCmds::CheckSilence()
{
    // Only the value phase needs this check; while structures load, the loader's own wait applies
    // the same limit.
    if (phase_ != LoadPhase::Values || GetTickCount() - lastHeard_.load() < idleLimitMs_.load())
        return;
    phase_ = LoadPhase::Idle;
    ShowStatus(kValuesMissingText);
    EnableTableList();
}

void CTablesCmds::OnRequestFailed(uint8_t cmd)
{
    switch (cmd) {
    case kCmdGetTableStruct:
    case kCmdGetFieldStruct:
    case kCmdGetFieldValue:
    case kCmdSetFieldValue:
    case kCmdTableInit:
        return;
    default:
        Heard();
    }
}

void CTablesCmds::OnGetTableStruct(uint8_t tableIndex, const wchar_t* name, uint8_t fieldsNum, int32_t rowsNum)
{
    Heard();
    // Stored before the wait is answered, so the description is in place when the loader wakes.
    store_.SetTable(tableIndex, name, fieldsNum, rowsNum);
    listWait_.Answer(tableIndex, 0);
}

void CTablesCmds::OnTableNotDefined(uint8_t tableIndex)
{
    Heard();
    // A report for an index other than the awaited one must not set the table count. The count is
    // written before the wait is answered, because the loader reads it as soon as it wakes.
    if (listWait_.Matches(tableIndex, 0)) {
        tableCount_ = tableIndex;
        listWait_.Answer(tableIndex, 0);
    }
}

void CTablesCmds::OnGetFieldStruct(uint8_t tableIndex, uint8_t fieldIndex, const wchar_t* name, uint8_t type,
                                   uint8_t len, int64_t min, int64_t max)
{
    Heard();
    FieldInfo field;
    field.name = name != nullptr ? name : L"";
    field.type = type;
    field.length = len;
    field.minimum = min;
    field.maximum = max;
    // A field the store does not accept wakes nobody; the loader then goes on waiting until its
    // limit.
    if (store_.SetField(tableIndex, fieldIndex, field))
        structureWait_.Answer(tableIndex, fieldIndex);
}

// Removes the row from the view only; the device is not told, and the next load brings the row
// back. The row map goes first and the grid follows only if it agreed, which keeps the two in
// step.
void CTablesCmds::DeleteSelectedRow()
{
    const ui::CListView grid(Handle(), IDC_TABLE_GRID);
    const int row = grid.SelectedRow();
    if (row < 0 || !gridRows_.RemoveRow(row))
        return;
    grid.DeleteRow(row);
}

void CTablesCmds::EditCell(int gridRow, int column)
{
    const ui::CListView grid(Handle(), IDC_TABLE_GRID);
    if (GetFocus() != grid.Handle())
        SetFocus(grid.Handle());
    // With four table rows, columns 1 to 4 are accepted and stand for rows 0 to 3.
    if (column <= 0 || column > loadRows_)
        return;  // the names column, or no cell
    const int field = gridRows_.FieldOfRow(gridRow);
    if (field < 0 || static_cast<size_t>(field) >= fields_.size() || loadTable_ < 0)
        return;
    grid.EnsureVisible(gridRow);
    // Copies are taken because the window keeps handling messages while the editor is open, and
    // another load may replace these members.
    const int table = loadTable_;
    const int load = load_;
    const FieldInfo info = fields_[static_cast<size_t>(field)];
    // The editor works on the bytes the device gave, not on the cell's text, which in HEX
    // lists bytes and which it could not read back as the same number.
    const auto known = cellBytes_.find({field, column - 1});
    const std::vector<uint8_t> current = known != cellBytes_.end() ? known->second : std::vector<uint8_t>();
    // The editor starts from decimal text even when the grid shows HEX; only a cell without known
    // bytes hands over its displayed text.
    CEditCellValue editor(info, column - 1,
                          known != cellBytes_.end() ? FormatCellText(current.data(), current.size(), info, CellDisplay::Dec)
                                                    : grid.Cell(gridRow, column));
    if (editor.Run(reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(Handle(), GWLP_HINSTANCE)), Handle())) {
        const std::wstring shown =
            SendFieldValue(info, editor.Text(), editor.Value(), current, table, field, column - 1);
        // The grid may have been rebuilt while the editor was open: the cell is looked up anew.
        const int rowNow = gridRows_.RowOfField(field);
        if (load == load_ && rowNow >= 0)
            grid.SetCell(rowNow, column, shown);
    }
    UpdateWindow(grid.Handle());
}

// Sends the entry and returns the text to show at once, built from the entry itself. The device's
// own answer to the read-back follows later through OnGetFieldValue.
std::wstring CTablesCmds::SendFieldValue(const FieldInfo& field, const std::wstring& text, int64_t value,
                                         const std::vector<uint8_t>& current, int table, int fieldIndex, int row)
{
    const std::vector<uint8_t> bytes = FieldValueBytes(field, text, value, current);
    if (IPeltaKestra17* driver = m_pMainDlg->Driver()) {
        VARIANT variant;
        VariantInit(&variant);
        if (SUCCEEDED(comclient::MakeByteArrayVariant(bytes.data(), bytes.size(), &variant))) {
            const std::string digits = bytes.empty() ? std::string() : " " + HexBytes(bytes);
            // Widening character by character is enough, as the digits and spaces are plain ASCII.
            const std::wstring hex(digits.begin(), digits.end());
            m_pMainDlg->LogCall(L"SetFieldValue " + Decimal(table) + L" " + Decimal(fieldIndex) + L" " + Decimal(row) + L" |" + hex);
            driver->SetFieldValue(static_cast<BYTE>(table), static_cast<BYTE>(fieldIndex), row, &variant);
            VariantClear(&variant);
            // The write's answer reaches only the main window. Reading the cell back makes
            // it show what the device holds, also when the device refused the value (a
            // field it does not let be edited, a value it does not take).
            m_pMainDlg->LogCall(L"GetFieldValue " + Decimal(table) + L" " + Decimal(fieldIndex) + L" " + Decimal(row));
            driver->GetFieldValue(static_cast<BYTE>(table), static_cast<BYTE>(fieldIndex), row);
        }
    }
    if (field.IsText())
        return text;
    // Formatted from the bytes to be written, so a number appears in the notation chosen for the
    // grid and not as it was typed.
    return FormatCellText(bytes.data(), bytes.size(), field, Display());
}

}  // namespace pk::testapp

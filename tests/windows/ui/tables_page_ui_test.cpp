// The tables page of PeltaKestra17Test.exe and its cell editor, worked from outside through
// the program's windows against the runner's emulators. Expected cells come from the
// emulator's own table definitions, turned into text here independently of the program.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/table_catalog.h"
#include "driver/dialogs/dialog_ids.h"
#include "emulator_control.h"
#include "captions.h"
#include "screenshot.h"
#include "test_program_process.h"
#include "testapp_path.h"
#include "window_control.h"

namespace pk::test::ui {
namespace {

constexpr wchar_t kNoAnswer[] = L"Нет ответа от устройства";
constexpr wchar_t kValuesMissing[] = L"Получены не все значения таблицы";

// Main window.
constexpr int kConnect = 1000, kDisconnect = 1001, kPageList = 1004, kExit = IDCANCEL;
// Tables page.
constexpr int kRefresh = 1000, kTableInit = 1002, kTableList = 1004, kGrid = 1014, kDec = 1015, kHex = 1016,
              kCaption = 1019, kStatus = 1020;
// Cell editor.
constexpr int kCellValue = 1008, kCellDec = 1015, kCellHex = 1016, kCellRow = 1018, kCellLength = 1019,
              kCellField = 1020, kCellMin = 1022, kCellMax = 1023;

constexpr size_t kSettings = 1, kRelays = 2, kSchedule = 3;  // emulator tables used here
constexpr int kMemoryPage = 3, kReadToFile = 1001, kProgramRadio = 1015;  // the memory page

std::wstring Wide(const std::string& utf8, UINT codePage = CP_UTF8)
{
    const int size = MultiByteToWideChar(codePage, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(codePage, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
    return text;
}

// What a cell of the emulator's factory value must read, by the display rules of the page.
std::wstring ExpectedCell(const emu::FieldDef& field, const std::vector<uint8_t>& bytes, bool hex)
{
    if (field.type == emu::FieldType::Text) {
        std::string text;
        for (uint8_t byte : bytes) {
            if (byte == 0)
                break;
            text.push_back(static_cast<char>(byte));
        }
        return Wide(text, 1251);
    }
    wchar_t buffer[8];
    std::wstring out;
    if (hex) {
        for (size_t i = bytes.size(); i > 0; --i) {
            swprintf(buffer, 8, L"%02X ", bytes[i - 1]);
            out += buffer;
        }
        return out;
    }
    // The whole value: the device's fields of eight bytes are signed, all others unsigned.
    uint64_t value = 0;
    for (size_t i = 0; i < bytes.size() && i < 8; ++i)
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    if (field.size >= 8 && static_cast<int64_t>(field.min) < 0)
        return std::to_wstring(static_cast<int64_t>(value));
    return std::to_wstring(value);
}

// One run of PeltaKestra17Test.exe with a call log of its own.
std::vector<std::wstring> ListBoxItems(HWND list)
{
    std::vector<std::wstring> items;
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        wchar_t text[128] = {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        items.push_back(text);
    }
    return items;
}

// The grid of another process: list view messages that carry pointers are not carried
// across processes, so the structures and texts live in memory taken in that process.
class RemoteGrid {
public:
    RemoteGrid() = default;
    explicit RemoteGrid(HWND grid) : grid_(grid)
    {
        DWORD processId = 0;
        GetWindowThreadProcessId(grid, &processId);
        process_ = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
        if (process_ != nullptr)
            memory_ = VirtualAllocEx(process_, nullptr, kSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~RemoteGrid()
    {
        if (memory_ != nullptr)
            VirtualFreeEx(process_, memory_, 0, MEM_RELEASE);
        if (process_ != nullptr)
            CloseHandle(process_);
    }
    RemoteGrid(const RemoteGrid&) = delete;
    RemoteGrid& operator=(const RemoteGrid&) = delete;

    bool Ready() const { return memory_ != nullptr; }
    HWND Handle() const { return grid_; }
    int Rows() const { return static_cast<int>(SendMessageW(grid_, LVM_GETITEMCOUNT, 0, 0)); }
    int Columns() const
    {
        const auto header = reinterpret_cast<HWND>(SendMessageW(grid_, LVM_GETHEADER, 0, 0));
        return static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    }
    int ColumnWidth(int column) const
    {
        return static_cast<int>(SendMessageW(grid_, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(column), 0));
    }
    std::wstring Cell(int row, int column) const
    {
        LVITEMW item{};
        item.iSubItem = column;
        item.pszText = Text();
        item.cchTextMax = kTextChars;
        Put(&item, sizeof item);
        const LRESULT length = SendMessageW(grid_, LVM_GETITEMTEXTW, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(memory_));
        return ReadText(static_cast<size_t>(length));
    }
    std::wstring ColumnTitle(int column) const
    {
        LVCOLUMNW info{};
        info.mask = LVCF_TEXT;
        info.pszText = Text();
        info.cchTextMax = kTextChars;
        Put(&info, sizeof info);
        if (SendMessageW(grid_, LVM_GETCOLUMNW, static_cast<WPARAM>(column), reinterpret_cast<LPARAM>(memory_)) == FALSE)
            return L"<none>";
        wchar_t text[kTextChars] = {};
        ReadProcessMemory(process_, Text(), text, sizeof text - sizeof(wchar_t), nullptr);
        return text;
    }
    // The middle of a cell, in the grid's client coordinates.
    POINT CellMiddle(int row, int column) const
    {
        RECT rect{};
        rect.top = column;
        rect.left = LVIR_BOUNDS;
        Put(&rect, sizeof rect);
        SendMessageW(grid_, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(memory_));
        ReadProcessMemory(process_, memory_, &rect, sizeof rect, nullptr);
        // Column 0's bounds span the whole row: its own width counts.
        const int right = column == 0 ? rect.left + ColumnWidth(0) : rect.right;
        return {(rect.left + right) / 2, (rect.top + rect.bottom) / 2};
    }

private:
    static constexpr SIZE_T kSize = 4096;
    static constexpr int kTextChars = 256;
    static constexpr SIZE_T kTextOffset = 1024;

    wchar_t* Text() const { return reinterpret_cast<wchar_t*>(static_cast<char*>(memory_) + kTextOffset); }
    void Put(const void* data, size_t size) const { WriteProcessMemory(process_, memory_, data, size, nullptr); }
    std::wstring ReadText(size_t length) const
    {
        if (length >= static_cast<size_t>(kTextChars))
            length = kTextChars - 1;
        std::wstring text(length, L'\0');
        if (length != 0)
            ReadProcessMemory(process_, Text(), text.data(), length * sizeof(wchar_t), nullptr);
        return text;
    }

    HWND grid_ = nullptr;
    HANDLE process_ = nullptr;
    void* memory_ = nullptr;
};

void DoubleClickCell(const RemoteGrid& grid, int row, int column)
{
    const POINT point = grid.CellMiddle(row, column);
    const LPARAM where = MAKELPARAM(point.x, point.y);
    PostMessageW(grid.Handle(), WM_LBUTTONDOWN, MK_LBUTTON, where);
    PostMessageW(grid.Handle(), WM_LBUTTONUP, 0, where);
    PostMessageW(grid.Handle(), WM_LBUTTONDBLCLK, MK_LBUTTON, where);
    PostMessageW(grid.Handle(), WM_LBUTTONUP, 0, where);
}

// Checks a radio of a group of two and tells its dialog, as a click does.
void ChooseRadio(HWND dialog, int on, int off)
{
    SendMessageW(GetDlgItem(dialog, off), BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageW(GetDlgItem(dialog, on), BM_SETCHECK, BST_CHECKED, 0);
    Click(dialog, on);
}

// The layout faults of a window (see LayoutFaults), one per line, for a failure message.
std::string LayoutFaultLines(HWND window)
{
    std::string lines;
    for (const std::wstring& fault : LayoutFaults(window))
        lines += Narrow(fault) + "\n";
    return lines;
}

class TablesPageTest : public ::testing::Test {
protected:
    TestProgram program_;
    HWND main_ = nullptr;
    HWND page_ = nullptr;
    std::unique_ptr<RemoteGrid> grid_;
    HWND tableList_ = nullptr;
    const std::vector<emu::TableDef>& tables_ = emu::FactoryTables();
    std::function<void(HWND)> onConnectionDialog_;  // called with the open connection dialog

    void SetUp() override
    {
        ASSERT_FALSE(Env(L"PK_EMU_PORT_OK").empty()) << "run this program through run-under-wine.sh";
    }

    // Starts the program, connects at `speed` and shows the tables page with its list loaded.
    void OpenTablesPage(const wchar_t* portVariable = L"PK_EMU_PORT_OK", const wchar_t* speed = L"9600")
    {
        ASSERT_TRUE(program_.Start());
        main_ = WaitForDialog(kMainCaption);
        ASSERT_NE(main_, nullptr) << "no main window";
        Click(main_, kConnect);
        const HWND dialog = WaitForDialog(kPropertiesCaption);
        ASSERT_NE(dialog, nullptr) << "no connection dialog";
        if (onConnectionDialog_)
            onConnectionDialog_(dialog);
        ASSERT_TRUE(SelectComboItem(dialog, IDC_PORT_LIST, L"COM" + Env(portVariable)));
        ASSERT_TRUE(SelectComboItem(dialog, IDC_SPEED_LIST, speed));
        Click(dialog, IDOK);
        ASSERT_TRUE(WaitForClose(dialog));
        ASSERT_TRUE(WaitUntil([&] { return Enabled(main_, kDisconnect); })) << "not connected";
        ChoosePage(1);
        ASSERT_TRUE(WaitUntil([&] {
            page_ = VisiblePage(main_);
            return page_ != nullptr && GetDlgItem(page_, kGrid) != nullptr;
        })) << "tables page not shown";
        grid_ = std::make_unique<RemoteGrid>(GetDlgItem(page_, kGrid));
        ASSERT_TRUE(grid_->Ready()) << "no memory in the program's process";
        tableList_ = GetDlgItem(page_, kTableList);
        ASSERT_TRUE(WaitUntil([&] { return SendMessageW(tableList_, LB_GETCOUNT, 0, 0) == LRESULT(tables_.size()); }))
            << "table list not loaded";
    }

    // LVM_SETITEMSTATE carries a pointer: the row is chosen by a click on its name, posted
    // so that the list view's wait for the button's release finds it.
    bool SelectGridRow(int row)
    {
        const POINT point = grid_->CellMiddle(row, 0);
        PostMessageW(grid_->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(point.x, point.y));
        PostMessageW(grid_->Handle(), WM_LBUTTONUP, 0, MAKELPARAM(point.x, point.y));
        return WaitUntil([&] {
            return SendMessageW(grid_->Handle(), LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED) == row;
        });
    }

    void ChoosePage(int index)
    {
        SendMessageW(GetDlgItem(main_, kPageList), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
        PostMessageW(main_, WM_COMMAND, MAKEWPARAM(kPageList, LBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(GetDlgItem(main_, kPageList)));
    }

    // From the tables page, each of the other seven pages is shown and then the tables page
    // again; no control of any of them sticks out or overlaps another.
    void ExpectEveryPageLaidOut()
    {
        HWND shown = page_;
        for (int index : {0, 2, 3, 4, 5, 6, 7, 1}) {
            ChoosePage(index);
            const HWND before = shown;
            ASSERT_TRUE(WaitUntil([&] {
                shown = VisiblePage(main_);
                return shown != nullptr && shown != before;
            })) << "page " << index << " not shown";
            EXPECT_EQ(LayoutFaultLines(shown), "") << "page " << index;
        }
    }

    void SelectTable(size_t index)
    {
        SendMessageW(tableList_, LB_SETCURSEL, index, 0);
        PostMessageW(page_, WM_COMMAND, MAKEWPARAM(kTableList, LBN_SELCHANGE), reinterpret_cast<LPARAM>(tableList_));
    }

    // Every cell of `table` in the grid equals the emulator's factory value.
    bool GridShows(size_t table, bool hex, std::string* first = nullptr) const
    {
        const emu::TableDef& def = tables_[table];
        if (grid_->Rows() != static_cast<int>(def.fields.size()) || grid_->Columns() != def.rows + 1)
            return false;
        for (size_t f = 0; f < def.fields.size(); ++f) {
            if (grid_->Cell(static_cast<int>(f), 0) != Wide(def.fields[f].name))
                return false;
            for (uint16_t r = 0; r < def.rows; ++r) {
                const std::wstring shown = grid_->Cell(static_cast<int>(f), r + 1);
                const std::wstring expected = ExpectedCell(def.fields[f], def.Default(r, f), hex);
                if (shown != expected) {
                    if (first != nullptr)
                        *first = "field " + std::to_string(f) + " row " + std::to_string(r) + ": '" + Narrow(shown) +
                                 "' instead of '" + Narrow(expected) + "'";
                    return false;
                }
            }
        }
        return true;
    }

    void ExpectTableShown(size_t table, bool hex, DWORD limitMs = kWaitMs)
    {
        std::string mismatch;
        EXPECT_TRUE(WaitUntil([&] { return GridShows(table, hex, &mismatch) && Enabled(page_, kTableList); }, limitMs))
            << "table " << table << (hex ? " HEX " : " DEC ") << mismatch;
    }

    // Opens the editor on a cell; null when it does not open.
    HWND OpenEditor(int row, int column, DWORD limitMs = kWaitMs)
    {
        DoubleClickCell(*grid_, row, column);
        return WaitForDialog(kEditorCaption, limitMs);
    }

    void Exit()
    {
        Click(main_, kExit);
        EXPECT_TRUE(WaitForClose(main_));
        EXPECT_EQ(program_.WaitExit(), 0);
    }
};

TEST_F(TablesPageTest, ListsTheTablesInOrderAndShowsEveryCellInDecAndHex)
{
    ASSERT_NO_FATAL_FAILURE(OpenTablesPage());
    std::vector<std::wstring> names;
    for (const emu::TableDef& table : tables_)
        names.push_back(Wide(table.name));
    EXPECT_EQ(ListBoxItems(tableList_), names);
    EXPECT_EQ(SendMessageW(tableList_, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_TRUE(IsDlgButtonChecked(page_, kDec) == BST_CHECKED);
    EXPECT_EQ(grid_->Rows(), 0);

    for (size_t table = 0; table < kSchedule; ++table) {
        SelectTable(table);
        ExpectTableShown(table, false);
        EXPECT_EQ(ItemText(page_, kCaption), Wide(tables_[table].name));
    }
    // The column titles and widths of the grid (table 2 has four rows).
    EXPECT_EQ(grid_->ColumnTitle(0), L"Поля\\Ряды");
    EXPECT_EQ(grid_->ColumnWidth(0), 255);
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(grid_->ColumnTitle(row + 1), std::to_wstring(row));
        EXPECT_EQ(grid_->ColumnWidth(row + 1), 55);
    }

    EXPECT_EQ(LayoutFaultLines(main_), "");
    ExpectEveryPageLaidOut();

    SelectTable(kSettings);
    ExpectTableShown(kSettings, false);
    SaveScreenshot(main_, L"test_program_page1_tables_dec");
    ChooseRadio(page_, kHex, kDec);
    ExpectTableShown(kSettings, true);
    SaveScreenshot(main_, L"test_program_page1_tables_hex");
    SelectTable(kRelays);
    ExpectTableShown(kRelays, true);
    EXPECT_EQ(ItemText(page_, kStatus), L"");
    Exit();
}

// Every third answer leaves 400 ms late while the program waits 100 + 4 x 50 ms for one: a
// late answer is taken by a retry of its own request, and the answers to the other retries
// are skipped, so the grid shows every cell as the device holds it, none on another field
// or row.
TEST_F(TablesPageTest, ThroughALineWithLateAnswersEveryCellIsTheDevicesOwn)
{
    onConnectionDialog_ = [](HWND dialog) { SetDlgItemTextW(dialog, IDC_COMMAND_TIMEOUT, L"100"); };
    ASSERT_NO_FATAL_FAILURE(OpenTablesPage(L"PK_EMU_PORT_LATE"));
    for (size_t table = 0; table < kSchedule; ++table) {
        SelectTable(table);
        ExpectTableShown(table, false, 60000);
    }
    SaveScreenshot(main_, L"test_program_tables_late_line");
    Exit();
}

// The system's DPI as Wine reads it when a program starts (LogPixels of the user's desktop
// settings), set for the programs started meanwhile and put back afterwards.
class SystemDpi {
public:
    explicit SystemDpi(DWORD dpi)
    {
        RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
        DWORD size = sizeof old_;
        hadOld_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&old_), &size) ==
                  ERROR_SUCCESS;
        RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
    }
    ~SystemDpi()
    {
        if (hadOld_)
            RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_), sizeof old_);
        else
            RegDeleteValueW(key_, L"LogPixels");
        RegCloseKey(key_);
    }
    SystemDpi(const SystemDpi&) = delete;
    SystemDpi& operator=(const SystemDpi&) = delete;

private:
    static constexpr wchar_t kKey[] = L"Control Panel\\Desktop";
    HKEY key_ = nullptr;
    DWORD old_ = 0;
    bool hadOld_ = false;
};

// At 144 DPI (150 %) the program is drawn at that DPI, not stretched: its dialogs grow with
// their font, and the grid's columns, given in pixels, grow with them (255 and 55 at 96 DPI).
// Its runner gives it a desktop of 1600 × 1200: at 150 % the main window is wider than the
// usual 1024 × 768, and the screen copy of a window that does not fit comes out black.
TEST_F(TablesPageTest, AtHighDpiTheGridColumnsGrowWithTheWindow)
{
    const SystemDpi dpi(144);
    // The driver's dialogs in a program at 144 DPI, for a person to look at.
    onConnectionDialog_ = [](HWND dialog) {
        EXPECT_EQ(LayoutFaultLines(dialog), "");
        SaveScreenshot(dialog, L"connection_properties_144dpi");
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_FIND_DEVICE, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_FIND_DEVICE)));
        const HWND search = WaitForDialog(L"Поиск устройства");
        ASSERT_NE(search, nullptr) << "no search dialog";
        EXPECT_EQ(LayoutFaultLines(search), "");
        SaveScreenshot(search, L"device_search_144dpi");
        PostMessageW(search, WM_COMMAND, MAKEWPARAM(IDC_CLOSE_SEARCH, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(search, IDC_CLOSE_SEARCH)));
        ASSERT_TRUE(WaitForClose(search));
    };
    ASSERT_NO_FATAL_FAILURE(OpenTablesPage());
    SelectTable(kRelays);
    ExpectTableShown(kRelays, false);
    EXPECT_EQ(grid_->ColumnWidth(0), 383);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(grid_->ColumnWidth(row + 1), 83);
    RECT desktop{}, window{}, fitted{};
    GetWindowRect(GetDesktopWindow(), &desktop);
    GetWindowRect(main_, &window);
    IntersectRect(&fitted, &desktop, &window);
    EXPECT_TRUE(EqualRect(&fitted, &window)) << "the main window does not fit the desktop";
    EXPECT_EQ(LayoutFaultLines(main_), "");
    SaveScreenshot(main_, L"main_window_144dpi");
    ExpectEveryPageLaidOut();
    Exit();
}

// Moved to a monitor of another DPI, the grid's columns follow, and so do the columns of a
// table loaded there.
TEST_F(TablesPageTest, GridColumnsFollowTheDpiOfTheMonitorTheWindowMovesTo)
{
    const auto expectWidths = [&](int names, int row) {
        EXPECT_EQ(grid_->ColumnWidth(0), names);
        for (int column = 1; column < grid_->Columns(); ++column)
            EXPECT_EQ(grid_->ColumnWidth(column), row) << "column " << column;
    };
    ASSERT_NO_FATAL_FAILURE(OpenTablesPage());
    SelectTable(kRelays);
    ExpectTableShown(kRelays, false);
    expectWidths(255, 55);
    ASSERT_TRUE(SendDpiChanged(main_, 144));
    expectWidths(383, 83);
    SelectTable(kSettings);
    ExpectTableShown(kSettings, false);
    expectWidths(383, 83);
    ASSERT_TRUE(SendDpiChanged(main_, 96));
    expectWidths(255, 55);
    Exit();
}

TEST_F(TablesPageTest, ScheduleTableOf300RowsFillsCompletelyAndTheListIsEnabledAgain)
{
    ASSERT_NO_FATAL_FAILURE(OpenTablesPage());
    SelectTable(kSchedule);
    std::string mismatch;
    EXPECT_TRUE(WaitUntil([&] { return GridShows(kSchedule, false, &mismatch) && Enabled(page_, kTableList); },
                          4 * kWaitMs))
        << mismatch;
    EXPECT_EQ(grid_->ColumnTitle(300), L"299");
    EXPECT_EQ(ItemText(page_, kStatus), L"");
    Exit();
}

TEST_F(TablesPageTest, EditedNumericAndCyrillicTextCellsAreReadBackFromTheDeviceAfterRefresh)
{
    ASSERT_NO_FATAL_FAILURE(OpenTablesPage());
    SelectTable(kRelays);
    ExpectTableShown(kRelays, false);

    // Field 2 "Длительность импульса, мс" (2 bytes, 10 … 60000), row 1.
    HWND editor = OpenEditor(2, 2);
    ASSERT_NE(editor, nullptr) << "no editor";
    EXPECT_EQ(ItemText(editor, kCellRow), L"1");
    EXPECT_EQ(ItemText(editor, kCellField), Wide(tables_[kRelays].fields[2].name));
    EXPECT_EQ(ItemText(editor, kCellLength), L"2");
    EXPECT_EQ(ItemText(editor, kCellMin), L"10");
    EXPECT_EQ(ItemText(editor, kCellMax), L"60000");
    EXPECT_EQ(ItemText(editor, kCellValue), L"500");
    EXPECT_TRUE(IsDlgButtonChecked(editor, kCellDec) == BST_CHECKED);
    SaveScreenshot(editor, L"test_program_page1_cell_editor");

    // The typing filter: a minus, a space and a g do nothing; a is a digit only in HEX.
    const HWND box = GetDlgItem(editor, kCellValue);
    SetItemText(editor, kCellValue, L"");
    for (wchar_t c : std::wstring(L"-g a7"))
        SendMessageW(box, WM_CHAR, c, 0);
    EXPECT_EQ(ItemText(editor, kCellValue), L"7");

    // Above the maximum: the range message, and the editor stays with the box unchanged.
    SetItemText(editor, kCellValue, L"60001");
    Click(editor, IDOK);
    MessageBoxSeen box1 = WaitForMessageBox(kErrorCaption);
    ASSERT_NE(box1.window, nullptr);
    EXPECT_EQ(box1.text, L"Введенное значение выходит за границы диапозона");
    EXPECT_TRUE(DismissMessageBox(box1.window));
    EXPECT_TRUE(IsWindow(editor));
    EXPECT_EQ(ItemText(editor, kCellValue), L"60001");

    // 750 typed in decimal, shown in HEX by the radio, accepted from HEX.
    SetItemText(editor, kCellValue, L"750");
    ChooseRadio(editor, kCellHex, kCellDec);
    EXPECT_TRUE(WaitUntil([&] { return ItemText(editor, kCellValue) == L"2EE"; })) << Narrow(ItemText(editor, kCellValue));
    Click(editor, IDOK);
    ASSERT_TRUE(WaitForClose(editor));
    EXPECT_TRUE(WaitUntil([&] { return program_.CountCalls("SetFieldValue 2 2 1 | EE 02") == 1; }));
    EXPECT_EQ(grid_->Cell(2, 2), L"750");

    // Field 0 "Название", 20 bytes of text, row 3: a longer text is cut after the message.
    editor = OpenEditor(0, 4);
    ASSERT_NE(editor, nullptr) << "no editor for the text cell";
    EXPECT_FALSE(IsItemVisible(editor, kCellDec));
    EXPECT_FALSE(IsItemVisible(editor, kCellHex));
    EXPECT_EQ(ItemText(editor, kCellValue), L"Реле 4");
    const std::wstring tooLong = L"Вентилятор Ёлочный №1";  // 21 characters
    SetItemText(editor, kCellValue, tooLong);
    Click(editor, IDOK);
    MessageBoxSeen box2 = WaitForMessageBox(kErrorCaption);
    ASSERT_NE(box2.window, nullptr);
    EXPECT_EQ(box2.text, L"Введенный строковой параметр больше чем допустимая длина значений поля");
    EXPECT_TRUE(DismissMessageBox(box2.window));
    EXPECT_TRUE(IsWindow(editor));
    EXPECT_EQ(ItemText(editor, kCellValue), tooLong.substr(0, 20));
    SetItemText(editor, kCellValue, L"Насос ёмкости");
    Click(editor, IDOK);
    ASSERT_TRUE(WaitForClose(editor));
    // Windows-1251: Н а с о с, space, ё м к о с т и, a zero and spaces to 20 bytes.
    EXPECT_TRUE(WaitUntil([&] {
        return program_.CountCalls("SetFieldValue 2 0 3 | CD E0 F1 EE F1 20 B8 EC EA EE F1 F2 E8 00 20 20 20 20 20 20") == 1;
    }));

    // A double-click on the names column opens nothing.
    EXPECT_EQ(OpenEditor(1, 0, 1500), nullptr);

    // "Обновить" reads both cells back from the device.
    Click(page_, kRefresh);
    EXPECT_TRUE(WaitUntil([&] {
        return Enabled(page_, kTableList) && grid_->Cell(2, 2) == L"750" && grid_->Cell(0, 4) == L"Насос ёмкости" &&
               grid_->Cell(2, 1) == L"500";
    })) << Narrow(grid_->Cell(2, 2)) << " " << Narrow(grid_->Cell(0, 4));

    // A field the device does not let be edited ("Наработка, ч" of table 1): the cell shows
    // the typed value at first and then what the device still holds.
    SelectTable(kSettings);
    ExpectTableShown(kSettings, false);
    editor = OpenEditor(3, 1);
    ASSERT_NE(editor, nullptr) << "no editor for the read-only field";
    EXPECT_EQ(ItemText(editor, kCellMax), L"4294967295");
    SetItemText(editor, kCellValue, L"5");
    Click(editor, IDOK);
    ASSERT_TRUE(WaitForClose(editor));
    EXPECT_TRUE(WaitUntil([&] { return program_.CountCalls("SetFieldValue 1 3 0 | 05 00 00 00") == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return grid_->Cell(3, 1) == L"12345"; })) << Narrow(grid_->Cell(3, 1));

    // "Инициализация таблиц" brings the factory values back; the page reloads nothing itself.
    Click(page_, kTableInit);
    ASSERT_TRUE(WaitUntil([&] { return program_.CountCalls("TableInit") == 1; }));
    SelectTable(kRelays);
    ExpectTableShown(kRelays, false);
    Exit();
}

// The editor opens on the field's whole value whatever the page shows: OK without a change
// writes the bytes the device holds, in HEX display and for an eight-byte field.
TEST_F(TablesPageTest, EditorOpensOnTheWholeValueAndOkWithoutAChangeWritesItBackUnchanged)
{
    ASSERT_NO_FATAL_FAILURE(OpenTablesPage());
    SelectTable(kSettings);
    ExpectTableShown(kSettings, false);

    // Field 4 "Поправка часов, мкс": eight bytes, signed, -1500 as shipped.
    HWND editor = OpenEditor(4, 1);
    ASSERT_NE(editor, nullptr) << "no editor";
    EXPECT_EQ(ItemText(editor, kCellValue), L"-1500");
    EXPECT_EQ(ItemText(editor, kCellMin), L"-9223372036854775808");
    EXPECT_EQ(ItemText(editor, kCellMax), L"9223372036854775807");
    SaveScreenshot(editor, L"test_program_page1_cell_editor_eight_bytes");
    // Its minimum is negative: a minus sign can be typed.
    SetItemText(editor, kCellValue, L"");
    for (wchar_t c : std::wstring(L"-42"))
        SendMessageW(GetDlgItem(editor, kCellValue), WM_CHAR, c, 0);
    EXPECT_EQ(ItemText(editor, kCellValue), L"-42");
    // A value beyond 32 bits survives the radios and is written whole.
    SetItemText(editor, kCellValue, L"4294967296");
    ChooseRadio(editor, kCellHex, kCellDec);
    EXPECT_TRUE(WaitUntil([&] { return ItemText(editor, kCellValue) == L"100000000"; })) << Narrow(ItemText(editor, kCellValue));
    ChooseRadio(editor, kCellDec, kCellHex);
    EXPECT_TRUE(WaitUntil([&] { return ItemText(editor, kCellValue) == L"4294967296"; })) << Narrow(ItemText(editor, kCellValue));
    Click(editor, IDOK);
    ASSERT_TRUE(WaitForClose(editor));
    const std::string wide = "SetFieldValue 1 4 0 | 00 00 00 00 01 00 00 00";
    EXPECT_TRUE(WaitUntil([&] { return program_.CountCalls(wide) == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return grid_->Cell(4, 1) == L"4294967296"; })) << Narrow(grid_->Cell(4, 1));

    // In HEX the cells list bytes; the editor still opens on the decimal value.
    ChooseRadio(page_, kHex, kDec);
    EXPECT_TRUE(WaitUntil([&] { return grid_->Cell(1, 1) == L"2C EC " && grid_->Cell(4, 1) == L"00 00 00 01 00 00 00 00 "; }))
        << Narrow(grid_->Cell(1, 1)) << " | " << Narrow(grid_->Cell(4, 1));
    ASSERT_TRUE(WaitUntil([&] { return Enabled(page_, kTableList); }));
    // Field 1 "Порог напряжения, мВ" (9000 … 14000) holds 11500.
    editor = OpenEditor(1, 1);
    ASSERT_NE(editor, nullptr) << "no editor in HEX";
    EXPECT_EQ(ItemText(editor, kCellValue), L"11500");
    EXPECT_TRUE(IsDlgButtonChecked(editor, kCellDec) == BST_CHECKED);
    Click(editor, IDOK);
    ASSERT_TRUE(WaitForClose(editor)) << "OK without a change was refused";
    EXPECT_TRUE(WaitUntil([&] { return program_.CountCalls("SetFieldValue 1 1 0 | EC 2C") == 1; }));
    editor = OpenEditor(4, 1);
    ASSERT_NE(editor, nullptr) << "no editor for the eight-byte field in HEX";
    EXPECT_EQ(ItemText(editor, kCellValue), L"4294967296");
    Click(editor, IDOK);
    ASSERT_TRUE(WaitForClose(editor));
    EXPECT_TRUE(WaitUntil([&] { return program_.CountCalls(wide) == 2; }));

    // The device holds what it held.
    Click(page_, kRefresh);
    EXPECT_TRUE(WaitUntil([&] {
        return Enabled(page_, kTableList) && grid_->Cell(1, 1) == L"2C EC " && grid_->Cell(4, 1) == L"00 00 00 01 00 00 00 00 ";
    })) << Narrow(grid_->Cell(1, 1)) << " | " << Narrow(grid_->Cell(4, 1));

    Click(page_, kTableInit);
    ASSERT_TRUE(WaitUntil([&] { return program_.CountCalls("TableInit") == 1; }));
    ChooseRadio(page_, kDec, kHex);
    ExpectTableShown(kSettings, false);
    Exit();
}

// A memory read ahead in the queue keeps the table answers away for longer than the page's
// floor of ten seconds; the device answers all the while, so the page waits and loads.
TEST_F(TablesPageTest, ATableLoadQueuedBehindAMemoryReadWaitsForIt)
{
    EmulatorControl control;
    ASSERT_TRUE(control.Available()) << "run with --control";
    ASSERT_TRUE(control.Request("replug", PortFromEnvironment("PK_EMU_PORT_UNPLUG")));  // a fresh device
    ASSERT_NO_FATAL_FAILURE(OpenTablesPage(L"PK_EMU_PORT_UNPLUG"));

    // The program memory, 16 KiB, at the line's real 9600 bit/s: about twenty seconds.
    ChoosePage(kMemoryPage);
    HWND memory = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        memory = VisiblePage(main_);
        return memory != nullptr && GetDlgItem(memory, kReadToFile) != nullptr;
    }));
    PostMessageW(GetDlgItem(memory, kProgramRadio), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitUntil([&] { return SendMessageW(GetDlgItem(memory, kProgramRadio), BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    const std::wstring dump = TempFile(L"pkt");
    Click(memory, kReadToFile);
    ASSERT_TRUE(ChooseFileInDialog(program_.ProcessId(), main_, dump, true));
    ASSERT_TRUE(WaitUntil([&] { return program_.CountCalls("ReadMemory 49 " + Narrow(dump)) == 1; }));
    const DWORD start = GetTickCount();

    // Showing the tables page again asks for the list, behind the whole read.
    ChoosePage(1);
    ASSERT_TRUE(WaitUntil([&] { return VisiblePage(main_) == page_; }));
    EXPECT_TRUE(WaitUntil([&] { return SendMessageW(tableList_, LB_GETCOUNT, 0, 0) == LRESULT(tables_.size()); }, 3 * kWaitMs))
        << Narrow(ItemText(page_, kStatus));
    EXPECT_EQ(ItemText(page_, kStatus), L"");
    EXPECT_GT(GetTickCount() - start, 10000u) << "the read was too short to show anything";
    EXPECT_EQ(ReadAll(dump).size(), 16384u);
    SelectTable(kRelays);
    ExpectTableShown(kRelays, false);
    Exit();
    DeleteFileW(dump.c_str());
}

TEST_F(TablesPageTest, AfterDeletingAGridRowTheRowBelowEditsItsOwnField)
{
    ASSERT_NO_FATAL_FAILURE(OpenTablesPage());
    // The row of field 0 ("Номер", row r holds r + 1) goes while its values still arrive: none
    // of them may land in the row that now shows field 1 (all 0).
    SelectTable(kSchedule);
    ASSERT_TRUE(WaitUntil([&] { return grid_->Rows() == 4 && !grid_->Cell(0, 1).empty(); }));
    ASSERT_TRUE(SelectGridRow(0));
    SendMessageW(grid_->Handle(), WM_KEYDOWN, VK_DELETE, 0);
    ASSERT_TRUE(WaitUntil([&] { return grid_->Rows() == 3 && Enabled(page_, kTableList); }, 4 * kWaitMs));
    for (int row = 0; row < 3; ++row) {
        EXPECT_EQ(grid_->Cell(row, 0), Wide(tables_[kSchedule].fields[static_cast<size_t>(row) + 1].name));
        for (int column = 1; column <= tables_[kSchedule].rows; ++column)
            ASSERT_EQ(grid_->Cell(row, column), L"0") << "grid row " << row << " column " << column;
    }

    SelectTable(kRelays);
    ExpectTableShown(kRelays, false);
    ASSERT_TRUE(SelectGridRow(1));
    SendMessageW(grid_->Handle(), WM_KEYDOWN, VK_DELETE, 0);
    ASSERT_TRUE(WaitUntil([&] { return grid_->Rows() == 2; }));
    EXPECT_EQ(grid_->Cell(1, 0), Wide(tables_[kRelays].fields[2].name));

    const HWND editor = OpenEditor(1, 1);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(ItemText(editor, kCellField), Wide(tables_[kRelays].fields[2].name));
    SetItemText(editor, kCellValue, L"1234");
    Click(editor, IDOK);
    ASSERT_TRUE(WaitForClose(editor));
    EXPECT_TRUE(WaitUntil([&] { return program_.CountCalls("SetFieldValue 2 2 0 | D2 04") == 1; }));
    EXPECT_EQ(grid_->Cell(1, 1), L"1234");

    // Values that arrive after the delete still land in the row of their field.
    Click(page_, kRefresh);
    EXPECT_TRUE(WaitUntil([&] {
        return Enabled(page_, kTableList) && grid_->Rows() == 3 && grid_->Cell(2, 1) == L"1234" &&
               grid_->Cell(1, 1) == L"1";
    }));
    Exit();
}

TEST_F(TablesPageTest, SwitchingTablesDuringALoadLeavesOnlyTheNewTablesValues)
{
    ASSERT_NO_FATAL_FAILURE(OpenTablesPage());
    SelectTable(kSchedule);
    // Some of the 1200 values are in when the next table is chosen.
    ASSERT_TRUE(WaitUntil([&] { return grid_->Rows() == 4 && !grid_->Cell(0, 1).empty(); }));
    SelectTable(kSettings);
    // The driver answers the old table's queued requests first; the new table's structure
    // comes after them, so every old answer has been dealt with when the new one is shown.
    ExpectTableShown(kSettings, false, 4 * kWaitMs);
    // The old table again, then a switch during its structure requests.
    SelectTable(kSchedule);
    SelectTable(kRelays);
    ExpectTableShown(kRelays, false);
    Exit();
}

TEST_F(TablesPageTest, HidingThePageDuringALoadAndShowingItAgainStartsAfresh)
{
    ASSERT_NO_FATAL_FAILURE(OpenTablesPage());
    SelectTable(kSchedule);
    ASSERT_TRUE(WaitUntil([&] { return grid_->Rows() == 4 && !grid_->Cell(0, 1).empty(); }));
    ChoosePage(0);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(page_); }));
    EXPECT_EQ(SendMessageW(tableList_, LB_GETCOUNT, 0, 0), 0);
    ChoosePage(1);
    // The list is asked for again behind the old table's queued value requests.
    ASSERT_TRUE(WaitUntil([&] { return SendMessageW(tableList_, LB_GETCOUNT, 0, 0) == LRESULT(tables_.size()); },
                          4 * kWaitMs));
    EXPECT_EQ(SendMessageW(tableList_, LB_GETCURSEL, 0, 0), LB_ERR);
    EXPECT_EQ(grid_->Rows(), 0);
    EXPECT_EQ(ItemText(page_, kCaption), L"");
    SelectTable(kRelays);
    ExpectTableShown(kRelays, false);
    Exit();
}

// The device goes silent (stopped) or away (killed) while the 300-row table's values come in.
class DeviceGoneTest : public TablesPageTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(DeviceGoneTest, ADeviceThatStopsAnsweringDuringALoadLeavesThePageUsableAndSaysSo)
{
    EmulatorControl control;
    ASSERT_TRUE(control.Available()) << "run with --control";
    const unsigned port = PortFromEnvironment("PK_EMU_PORT_UNPLUG");
    ASSERT_TRUE(control.Request("replug", port));  // a fresh device, whatever ran before
    ASSERT_NO_FATAL_FAILURE(OpenTablesPage(L"PK_EMU_PORT_UNPLUG"));
    SelectTable(kSchedule);
    ASSERT_TRUE(WaitUntil([&] { return grid_->Rows() == 4 && !grid_->Cell(0, 1).empty(); }));
    ASSERT_TRUE(control.Request(GetParam(), port));
    EXPECT_TRUE(WaitUntil([&] { return ItemText(page_, kStatus) == kValuesMissing; }, 2 * kWaitMs))
        << Narrow(ItemText(page_, kStatus));
    EXPECT_TRUE(Enabled(page_, kTableList));
    SaveScreenshot(main_, L"test_program_page1_tables_no_answer_" + Wide(GetParam()));

    // A structure that never comes: the page says so and the list is usable again.
    SelectTable(kRelays);
    EXPECT_TRUE(WaitUntil([&] { return ItemText(page_, kStatus) == kNoAnswer && Enabled(page_, kTableList); },
                          2 * kWaitMs))
        << Narrow(ItemText(page_, kStatus));
    Exit();
}

INSTANTIATE_TEST_SUITE_P(SilencedOrKilled, DeviceGoneTest, ::testing::Values("silence", "unplug"));

// Not a check: how long the 300-row table takes at 115200 bit/s against an emulator paced at
// that speed, from the selection to the list enabled again with every cell in place.
TEST_F(TablesPageTest, MeasureScheduleFillTimeAt115200)
{
    if (Env(L"PK_EMU_PORT_FAST").empty())
        GTEST_SKIP() << "run with --fast for an emulator paced at 115200 bit/s";
    ASSERT_NO_FATAL_FAILURE(OpenTablesPage(L"PK_EMU_PORT_FAST", L"115200"));
    const DWORD start = GetTickCount();
    SelectTable(kSchedule);
    // The list is disabled before the loader's first request is logged; only then does its
    // being enabled mean the end of this load. Cheap polls: the grid is read afterwards.
    ASSERT_TRUE(WaitUntil([&] { return program_.CountCalls("GetFieldStruct 3 0") == 1; }));
    ASSERT_TRUE(WaitUntil([&] { return Enabled(page_, kTableList); }, 8 * kWaitMs));
    const DWORD elapsed = GetTickCount() - start;
    std::string mismatch;
    EXPECT_TRUE(GridShows(kSchedule, false, &mismatch)) << mismatch;
    std::printf("[ MEASURE  ] 300-row table (1200 values) filled in %lu ms at 115200 bit/s, paced\n",
                static_cast<unsigned long>(elapsed));
    RecordProperty("fill_ms", static_cast<int>(elapsed));
    Exit();
}

}  // namespace
}  // namespace pk::test::ui

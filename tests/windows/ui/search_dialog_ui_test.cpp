// The device search dialog behind FindDevice, worked through its window as a person would,
// against the runner's emulators.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "PeltaKestra17Drv.h"
#include "driver/dialogs/dialog_ids.h"
#include "driver_call.h"
#include "emulator_set.h"
#include "list_text_recorder.h"
#include "captions.h"
#include "screenshot.h"
#include "window_control.h"

namespace pk::test::ui {
namespace {

constexpr const wchar_t* kCaption = kSearchCaption;
constexpr wchar_t kNotFound[] = L"Устройство не найдено";
// Column 0 holds the port name; the search fills these two.
constexpr int kSpeedColumn = 1;
constexpr int kNameColumn = 2;

// What a row's columns are given while one speed fails.
std::vector<CellText> Failed(int row, std::initializer_list<const wchar_t*> speeds)
{
    // Each speed gives two texts, the speed itself and then the outcome, so three failing speeds
    // give six entries.
    std::vector<CellText> texts;
    for (const wchar_t* speed : speeds) {
        texts.push_back({row, kSpeedColumn, speed});
        texts.push_back({row, kNameColumn, kNotFound});
    }
    return texts;
}

// The row's full history when the search ends in success: a pair for each failing speed, then the
// speed that answered with the device's name. Nothing may follow, since the tests compare whole
// vectors.
std::vector<CellText> FailedThenFound(int row, std::initializer_list<const wchar_t*> failing, const wchar_t* speed,
                                      const wchar_t* name)
{
    std::vector<CellText> texts = Failed(row, failing);
    texts.push_back({row, kSpeedColumn, speed});
    texts.push_back({row, kNameColumn, name});
    return texts;
}

void PrintTo(const CellText& t, std::ostream* out)
{
    *out << "{" << t.row << ", " << t.column << ", \"" << std::string(t.text.begin(), t.text.end()) << "\"}";
}

// Runs FindDevice through a DriverCall and works the dialog it opens from the test's thread. SetUp
// leaves the dialog open with its list found; a test then clicks its way to a close and ends with
// ExpectReturned, which checks what the call gave back.
class SearchDialogTest : public ::testing::Test {
protected:
    EmulatorSet emulators_;
    // Neither start value is one a test expects back, so the zeros expected after a close show
    // that FindDevice wrote them.
    BYTE port_ = 0xEE;
    LONG baudRate_ = -1;
    std::unique_ptr<DriverCall> call_;
    std::unique_ptr<ListTextRecorder> recorder_;
    HWND dialog_ = nullptr;
    HWND list_ = nullptr;

    void SetUp() override
    {
        ASSERT_NE(emulators_.Port(EmulatorKind::Named19200), 0u) << "run this program through run-under-wine.sh";
        call_ = std::make_unique<DriverCall>([this](IPeltaKestra17* driver) { return driver->FindDevice(&port_, &baudRate_); });
        // The hook needs the id of the thread the call runs on, so the call has to exist first.
        // Texts sent before this point are not recorded.
        recorder_ = std::make_unique<ListTextRecorder>(call_->ThreadId());
        ASSERT_TRUE(recorder_->Installed());
        dialog_ = WaitForDialog(kCaption);
        ASSERT_NE(dialog_, nullptr) << "no dialog \"Поиск устройства\"";
        list_ = GetDlgItem(dialog_, IDC_SEARCH_ROWS);
    }

    void TearDown() override
    {
        // The call goes before the recorder. Left to the destructor, the members would go in
        // reverse order of declaration, the recorder first.
        call_.reset();
        recorder_.reset();
    }

    int Row(const wchar_t* portName)
    {
        const int row = FindRow(list_, portName);
        // A missing port is reported but does not stop the test, because ASSERT macros cannot be
        // used in a function that returns a value; the caller gets the negative row.
        EXPECT_GE(row, 0) << "no row " << std::string(portName, portName + wcslen(portName));
        return row;
    }

    void TickOnly(std::initializer_list<const wchar_t*> portNames)
    {
        // Rows start out ticked, so all are cleared before the named ones are ticked.
        for (int r = 0; r < ListRowCount(list_); ++r)
            TickRow(list_, r, false);
        for (const wchar_t* name : portNames)
            TickRow(list_, Row(name), true);
    }

    // Counts over the whole recording, not what the cell shows now: a speed tried in two searches
    // counts twice, which is how a test recognises a restart.
    size_t CountTexts(int row, int column, const std::wstring& text)
    {
        size_t count = 0;
        for (const CellText& t : recorder_->RowTexts(row))
            count += t.column == column && t.text == text;
        return count;
    }

    // Clicks the choose button and expects an error box owned by the dialog, which must outlive
    // it. A negative row leaves the selection as it is, for the case where nothing is selected.
    void ExpectRefusedChoice(int row, const std::wstring& message)
    {
        if (row >= 0)
            SelectRow(list_, row);
        Click(dialog_, IDC_CHOOSE_DEVICE);
        const MessageBoxSeen box = WaitForMessageBox(kErrorCaption);
        ASSERT_NE(box.window, nullptr) << "no message box";
        EXPECT_EQ(box.text, message);
        EXPECT_EQ(box.owner, dialog_);
        EXPECT_TRUE(DismissMessageBox(box.window));
        EXPECT_TRUE(IsWindow(dialog_)) << "the dialog must stay open";
    }

    void ExpectReturned(BYTE expectedPort, LONG expectedBaudRate)
    {
        // port_ and baudRate_ are written by the call's thread, so they are read only once the
        // call is done.
        ASSERT_TRUE(call_->WaitDone(kWaitMs)) << "FindDevice did not return";
        EXPECT_EQ(call_->Result(), S_OK);
        EXPECT_EQ(port_, expectedPort);
        EXPECT_EQ(baudRate_, expectedBaudRate);
    }
};

TEST_F(SearchDialogTest, ListsTheOpenPortsTickedWithEmptyColumnsAndRefusesChoosingNothing)
{
    const std::vector<std::wstring> titles{L"Порт", L"Скорость", L"Название"};
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(ListColumnTitle(list_, c), titles[c]);
    // COM8 refuses to open and COM9 does not exist.
    ASSERT_EQ(ListRowCount(list_), 7);
    for (int r = 0; r < 7; ++r) {
        // Row 0 is COM1 and row 6 is COM7.
        EXPECT_EQ(ListCell(list_, r, 0), L"COM" + std::to_wstring(r + 1));
        EXPECT_EQ(ListCell(list_, r, kSpeedColumn), L"");
        EXPECT_EQ(ListCell(list_, r, kNameColumn), L"");
        EXPECT_TRUE(IsRowTicked(list_, r));
    }
    ExpectRefusedChoice(-1, L"Не выделено ни одного устройства");

    Click(dialog_, IDC_CLOSE_SEARCH);
    ExpectReturned(0, 0);
}

// Moved to a monitor of twice the DPI and back, the list's columns follow.
TEST_F(SearchDialogTest, ColumnsFollowTheDpiOfTheMonitorTheDialogMovesTo)
{
    const auto widths = [this] {
        std::vector<int> w;
        for (int c = 0; c < 3; ++c)
            w.push_back(static_cast<int>(SendMessageW(list_, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0)));
        return w;
    };
    const std::vector<int> at96 = widths();
    // A width of zero would pass the doubling check below without proving anything.
    ASSERT_GT(at96[0], 0);
    ASSERT_TRUE(SendDpiChanged(dialog_, 192));
    EXPECT_EQ(widths(), (std::vector<int>{2 * at96[0], 2 * at96[1], 2 * at96[2]}));
    ASSERT_TRUE(SendDpiChanged(dialog_, 96));
    EXPECT_EQ(widths(), at96);

    Click(dialog_, IDC_CLOSE_SEARCH);
    ExpectReturned(0, 0);
}

TEST_F(SearchDialogTest, FindsTheDeviceAt19200AfterTheSlowerSpeedsFailAndReturnsIt)
{
    const int com1 = Row(L"COM1"), com2 = Row(L"COM2"), com3 = Row(L"COM3"), com7 = Row(L"COM7");
    TickOnly({L"COM1", L"COM2", L"COM7"});
    Click(dialog_, IDC_START_SEARCH);
    // COM7 is the last ticked row and rows are searched from the top, so once its name shows, the
    // histories of COM1 and COM2 are complete.
    ASSERT_TRUE(WaitUntil([&] { return ListCell(list_, com7, kNameColumn) == L"Кестра 19200"; }));

    EXPECT_EQ(recorder_->RowTexts(com7), FailedThenFound(com7, {L"2400", L"4800", L"9600"}, L"19200", L"Кестра 19200"));
    EXPECT_EQ(recorder_->RowTexts(com1), FailedThenFound(com1, {L"2400", L"4800"}, L"9600", L"PeltaKestra17 EMU"));
    // No speed succeeds here, so all seven leave their pair, fourteen texts, and the cells keep
    // the last one.
    EXPECT_EQ(recorder_->RowTexts(com2),
              Failed(com2, {L"2400", L"4800", L"9600", L"19200", L"38400", L"57600", L"115200"}));
    EXPECT_EQ(ListCell(list_, com2, kSpeedColumn), L"115200");
    EXPECT_EQ(ListCell(list_, com2, kNameColumn), kNotFound);
    EXPECT_EQ(ListCell(list_, com3, kSpeedColumn), L"") << "an unticked row is not searched";
    EXPECT_EQ(ListCell(list_, com3, kNameColumn), L"");
    EXPECT_TRUE(SaveScreenshot(dialog_, L"device_search"));

    // A row searched without success and a row never searched are refused with the same message.
    ExpectRefusedChoice(com2, L"Выбранный порт не содержит необходимого устройства");
    ExpectRefusedChoice(com3, L"Выбранный порт не содержит необходимого устройства");

    SelectRow(list_, com7);
    Click(dialog_, IDC_CHOOSE_DEVICE);
    ASSERT_TRUE(WaitForClose(dialog_));
    ExpectReturned(7, 19200);
}

// COM2 never answers and COM5 always cuts its answer, so every probe there fails and the
// search walks the speeds one by one.
TEST_F(SearchDialogTest, SecondStartIsIgnoredWhileSearchingAndAbortStopsAfterTheProbeInProgress)
{
    const int com2 = Row(L"COM2"), com5 = Row(L"COM5");
    TickOnly({L"COM2", L"COM5"});
    Click(dialog_, IDC_START_SEARCH);
    // The speed is written before its outcome, so this text means that the first probe has begun.
    ASSERT_TRUE(WaitUntil([&] { return CountTexts(com2, kSpeedColumn, L"2400") == 1; }));
    Click(dialog_, IDC_START_SEARCH);
    ASSERT_TRUE(WaitUntil([&] { return CountTexts(com2, kSpeedColumn, L"4800") == 1; }));
    Click(dialog_, IDC_ABORT_SEARCH);

    // Started again after the abort: the new search begins once the old one has ended.
    Click(dialog_, IDC_START_SEARCH);
    // A second 2400 on this row can only come from a new search, as one search tries each speed
    // once.
    ASSERT_TRUE(WaitUntil([&] { return CountTexts(com2, kSpeedColumn, L"2400") == 2; }));

    // A snapshot: the new search keeps adding texts while these are checked.
    const std::vector<CellText> texts = recorder_->RowTexts(com2);
    const std::vector<const wchar_t*> speeds{L"2400", L"4800", L"9600", L"19200", L"38400", L"57600", L"115200"};
    // Up to the restart: speeds in table order, each failing once, and not all of them.
    size_t restart = 1;
    while (restart < texts.size() && !(texts[restart].column == kSpeedColumn && texts[restart].text == L"2400"))
        ++restart;
    ASSERT_LT(restart, texts.size());
    // Texts come in pairs, so an odd index would mean a speed without its outcome. With restart at
    // 4, two speeds were tried, fewer than the seven of a full walk.
    ASSERT_EQ(restart % 2, 0u) << "every speed tried must have ended before the restart";
    EXPECT_LT(restart / 2, speeds.size()) << "the abort did not stop the search";
    for (size_t i = 0; i < restart; i += 2) {
        // Entry i belongs to speed i / 2: entries 2 and 3 are the pair of 4800.
        EXPECT_EQ(texts[i], (CellText{com2, kSpeedColumn, speeds[i / 2]}));
        EXPECT_EQ(texts[i + 1], (CellText{com2, kNameColumn, kNotFound}));
    }
    EXPECT_TRUE(recorder_->RowTexts(com5).empty()) << "the aborted search went on to the next row";

    // Closing while the new search runs stops it first.
    Click(dialog_, IDC_CLOSE_SEARCH);
    ASSERT_TRUE(WaitForClose(dialog_));
    ExpectReturned(0, 0);
}

TEST_F(SearchDialogTest, CloseBoxDuringASearchGivesZeros)
{
    const int com2 = Row(L"COM2");
    TickOnly({L"COM2"});
    Click(dialog_, IDC_START_SEARCH);
    // Waits for a probe to be under way, so that the close arrives in the middle of a search.
    ASSERT_TRUE(WaitUntil([&] { return CountTexts(com2, kSpeedColumn, L"2400") == 1; }));
    // Posted rather than sent, so the test's thread does not wait inside the dialog's handling of
    // the close.
    PostMessageW(dialog_, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitForClose(dialog_));
    ExpectReturned(0, 0);
}

}  // namespace
}  // namespace pk::test::ui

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
constexpr int kSpeedColumn = 1;
constexpr int kNameColumn = 2;

// What a row's columns are given while one speed fails.
std::vector<CellText> Failed(int row, std::initializer_list<const wchar_t*> speeds)
{
    std::vector<CellText> texts;
    for (const wchar_t* speed : speeds) {
        texts.push_back({row, kSpeedColumn, speed});
        texts.push_back({row, kNameColumn, kNotFound});
    }
    return texts;
}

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

class SearchDialogTest : public ::testing::Test {
protected:
    EmulatorSet emulators;
    BYTE port = 0xEE;
    LONG baudRate = -1;
    std::unique_ptr<DriverCall> call;
    std::unique_ptr<ListTextRecorder> recorder;
    HWND dialog = nullptr;
    HWND list = nullptr;

    void SetUp() override
    {
        ASSERT_NE(emulators.Port(EmulatorKind::Named19200), 0u) << "run this program through run-under-wine.sh";
        call = std::make_unique<DriverCall>([this](IPeltaKestra17* driver) { return driver->FindDevice(&port, &baudRate); });
        recorder = std::make_unique<ListTextRecorder>(call->ThreadId());
        ASSERT_TRUE(recorder->Installed());
        dialog = WaitForDialog(kCaption);
        ASSERT_NE(dialog, nullptr) << "no dialog \"Поиск устройства\"";
        list = GetDlgItem(dialog, IDC_SEARCH_ROWS);
    }

    void TearDown() override
    {
        call.reset();
        recorder.reset();
    }

    int Row(const wchar_t* portName)
    {
        const int row = FindRow(list, portName);
        EXPECT_GE(row, 0) << "no row " << std::string(portName, portName + wcslen(portName));
        return row;
    }

    void TickOnly(std::initializer_list<const wchar_t*> portNames)
    {
        for (int r = 0; r < ListRowCount(list); ++r)
            TickRow(list, r, false);
        for (const wchar_t* name : portNames)
            TickRow(list, Row(name), true);
    }

    size_t CountTexts(int row, int column, const std::wstring& text)
    {
        size_t count = 0;
        for (const CellText& t : recorder->RowTexts(row))
            count += t.column == column && t.text == text;
        return count;
    }

    void ExpectRefusedChoice(int row, const std::wstring& message)
    {
        if (row >= 0)
            SelectRow(list, row);
        Click(dialog, IDC_CHOOSE_DEVICE);
        const MessageBoxSeen box = WaitForMessageBox(kErrorCaption);
        ASSERT_NE(box.window, nullptr) << "no message box";
        EXPECT_EQ(box.text, message);
        EXPECT_EQ(box.owner, dialog);
        EXPECT_TRUE(DismissMessageBox(box.window));
        EXPECT_TRUE(IsWindow(dialog)) << "the dialog must stay open";
    }

    void ExpectReturned(BYTE expectedPort, LONG expectedBaudRate)
    {
        ASSERT_TRUE(call->WaitDone(kWaitMs)) << "FindDevice did not return";
        EXPECT_EQ(call->Result(), S_OK);
        EXPECT_EQ(port, expectedPort);
        EXPECT_EQ(baudRate, expectedBaudRate);
    }
};

TEST_F(SearchDialogTest, ListsTheOpenPortsTickedWithEmptyColumnsAndRefusesChoosingNothing)
{
    const std::vector<std::wstring> titles{L"Порт", L"Скорость", L"Название"};
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(ListColumnTitle(list, c), titles[c]);
    // COM8 refuses to open and COM9 does not exist.
    ASSERT_EQ(ListRowCount(list), 7);
    for (int r = 0; r < 7; ++r) {
        EXPECT_EQ(ListCell(list, r, 0), L"COM" + std::to_wstring(r + 1));
        EXPECT_EQ(ListCell(list, r, kSpeedColumn), L"");
        EXPECT_EQ(ListCell(list, r, kNameColumn), L"");
        EXPECT_TRUE(IsRowTicked(list, r));
    }
    ExpectRefusedChoice(-1, L"Не выделено ни одного устройства");

    Click(dialog, IDC_CLOSE_SEARCH);
    ExpectReturned(0, 0);
}

// Moved to a monitor of twice the DPI and back, the list's columns follow.
TEST_F(SearchDialogTest, ColumnsFollowTheDpiOfTheMonitorTheDialogMovesTo)
{
    const auto widths = [this] {
        std::vector<int> w;
        for (int c = 0; c < 3; ++c)
            w.push_back(static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(c), 0)));
        return w;
    };
    const std::vector<int> at96 = widths();
    ASSERT_GT(at96[0], 0);
    ASSERT_TRUE(SendDpiChanged(dialog, 192));
    EXPECT_EQ(widths(), (std::vector<int>{2 * at96[0], 2 * at96[1], 2 * at96[2]}));
    ASSERT_TRUE(SendDpiChanged(dialog, 96));
    EXPECT_EQ(widths(), at96);

    Click(dialog, IDC_CLOSE_SEARCH);
    ExpectReturned(0, 0);
}

TEST_F(SearchDialogTest, FindsTheDeviceAt19200AfterTheSlowerSpeedsFailAndReturnsIt)
{
    const int com1 = Row(L"COM1"), com2 = Row(L"COM2"), com3 = Row(L"COM3"), com7 = Row(L"COM7");
    TickOnly({L"COM1", L"COM2", L"COM7"});
    Click(dialog, IDC_START_SEARCH);
    ASSERT_TRUE(WaitUntil([&] { return ListCell(list, com7, kNameColumn) == L"Кестра 19200"; }));

    EXPECT_EQ(recorder->RowTexts(com7), FailedThenFound(com7, {L"2400", L"4800", L"9600"}, L"19200", L"Кестра 19200"));
    EXPECT_EQ(recorder->RowTexts(com1), FailedThenFound(com1, {L"2400", L"4800"}, L"9600", L"PeltaKestra17 EMU"));
    EXPECT_EQ(recorder->RowTexts(com2),
              Failed(com2, {L"2400", L"4800", L"9600", L"19200", L"38400", L"57600", L"115200"}));
    EXPECT_EQ(ListCell(list, com2, kSpeedColumn), L"115200");
    EXPECT_EQ(ListCell(list, com2, kNameColumn), kNotFound);
    EXPECT_EQ(ListCell(list, com3, kSpeedColumn), L"") << "an unticked row is not searched";
    EXPECT_EQ(ListCell(list, com3, kNameColumn), L"");
    EXPECT_TRUE(SaveScreenshot(dialog, L"device_search"));

    ExpectRefusedChoice(com2, L"Выбранный порт не содержит необходимого устройства");
    ExpectRefusedChoice(com3, L"Выбранный порт не содержит необходимого устройства");

    SelectRow(list, com7);
    Click(dialog, IDC_CHOOSE_DEVICE);
    ASSERT_TRUE(WaitForClose(dialog));
    ExpectReturned(7, 19200);
}

// COM2 never answers and COM5 always cuts its answer, so every probe there fails and the
// search walks the speeds one by one.
TEST_F(SearchDialogTest, SecondStartIsIgnoredWhileSearchingAndAbortStopsAfterTheProbeInProgress)
{
    const int com2 = Row(L"COM2"), com5 = Row(L"COM5");
    TickOnly({L"COM2", L"COM5"});
    Click(dialog, IDC_START_SEARCH);
    ASSERT_TRUE(WaitUntil([&] { return CountTexts(com2, kSpeedColumn, L"2400") == 1; }));
    Click(dialog, IDC_START_SEARCH);
    ASSERT_TRUE(WaitUntil([&] { return CountTexts(com2, kSpeedColumn, L"4800") == 1; }));
    Click(dialog, IDC_ABORT_SEARCH);

    // Started again after the abort: the new search begins once the old one has ended.
    Click(dialog, IDC_START_SEARCH);
    ASSERT_TRUE(WaitUntil([&] { return CountTexts(com2, kSpeedColumn, L"2400") == 2; }));

    const std::vector<CellText> texts = recorder->RowTexts(com2);
    const std::vector<const wchar_t*> speeds{L"2400", L"4800", L"9600", L"19200", L"38400", L"57600", L"115200"};
    // Up to the restart: speeds in table order, each failing once, and not all of them.
    size_t restart = 1;
    while (restart < texts.size() && !(texts[restart].column == kSpeedColumn && texts[restart].text == L"2400"))
        ++restart;
    ASSERT_LT(restart, texts.size());
    ASSERT_EQ(restart % 2, 0u) << "every speed tried must have ended before the restart";
    EXPECT_LT(restart / 2, speeds.size()) << "the abort did not stop the search";
    for (size_t i = 0; i < restart; i += 2) {
        EXPECT_EQ(texts[i], (CellText{com2, kSpeedColumn, speeds[i / 2]}));
        EXPECT_EQ(texts[i + 1], (CellText{com2, kNameColumn, kNotFound}));
    }
    EXPECT_TRUE(recorder->RowTexts(com5).empty()) << "the aborted search went on to the next row";

    // Closing while the new search runs stops it first.
    Click(dialog, IDC_CLOSE_SEARCH);
    ASSERT_TRUE(WaitForClose(dialog));
    ExpectReturned(0, 0);
}

TEST_F(SearchDialogTest, CloseBoxDuringASearchGivesZeros)
{
    const int com2 = Row(L"COM2");
    TickOnly({L"COM2"});
    Click(dialog, IDC_START_SEARCH);
    ASSERT_TRUE(WaitUntil([&] { return CountTexts(com2, kSpeedColumn, L"2400") == 1; }));
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitForClose(dialog));
    ExpectReturned(0, 0);
}

}  // namespace
}  // namespace pk::test::ui

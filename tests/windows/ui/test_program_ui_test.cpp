// The test program PeltaKestra17Test.exe, run as its own process and worked from outside
// through its windows as a person would, against the runner's emulators. The program writes
// the driver calls it makes to a call log (PK_TESTAPP_CALL_LOG), which the tests read.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/dialogs/dialog_ids.h"
#include "tests/windows/emulator_counters.h"
#include "captions.h"
#include "screenshot.h"
#include "driver_path.h"
#include "pk_version.h"
#include "test_program_process.h"
#include "testapp_path.h"
#include "window_control.h"

namespace pk::test::ui {
namespace {

constexpr wchar_t kAppIdKey[] = L"AppID\\{3F6B2C41-8D7E-4A95-B1C3-5E2A9D0F7C86}";
constexpr wchar_t kExeAppIdKey[] = L"AppID\\PeltaKestra17Test.EXE";

// Main window controls.
constexpr int kConnect = 1000, kDisconnect = 1001, kPageList = 1004, kReceived = 1008, kSent = 1010,
              kResult = 1011, kVersion = 1012, kExit = IDCANCEL;
// Common commands page.
constexpr int kGetDeviceType = 1000, kGetPortSettings = 1001, kSetPortSettings = 1002, kGetState = 1005,
              kSpeed = 1006, kTimeout = 1008;
// Messages page.
constexpr int kAdd = 1000, kSendTyped = 1001, kDelete = 1002, kSendList = 1003, kMessageList = 1004,
              kMessage = 1008, kComplete = 1021;

std::wstring LongText(HWND window)
{
    const int length = static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(static_cast<size_t>(length) + 1, L'\0');
    SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<size_t>(length));
    return text;
}

std::wstring Field(HWND dialog, int id)
{
    return LongText(GetDlgItem(dialog, id));
}

bool Contains(const std::wstring& text, const std::wstring& part)
{
    return text.find(part) != std::wstring::npos;
}

// Runs a program and waits for its end; its exit code, or -1.
int RunAndWait(const std::wstring& commandLine, DWORD limitMs = kWaitMs)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring line = commandLine;
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return -1;
    DWORD code = static_cast<DWORD>(-1);
    if (WaitForSingleObject(process.hProcess, limitMs) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    else
        TerminateProcess(process.hProcess, 99);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

bool KeyExists(const wchar_t* path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

std::wstring KeyValue(const wchar_t* path, const wchar_t* name)
{
    wchar_t buffer[256] = {};
    DWORD size = sizeof buffer;
    if (RegGetValueW(HKEY_CLASSES_ROOT, path, name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"<none>";
    return buffer;
}

// One run of PeltaKestra17Test.exe with a call log of its own.
HWND WaitForPage(HWND main, int id, const std::wstring& text)
{
    HWND page = nullptr;
    WaitUntil([&] {
        page = VisiblePage(main);
        return page != nullptr && ItemText(page, id) == text;
    });
    return page != nullptr && ItemText(page, id) == text ? page : nullptr;
}

void ChoosePage(HWND main, int index)
{
    SendMessageW(GetDlgItem(main, kPageList), LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    PostMessageW(main, WM_COMMAND, MAKEWPARAM(kPageList, LBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(main, kPageList)));
}

std::wstring PortName(const wchar_t* variable)
{
    return L"COM" + Env(variable);
}

// The common page (0) and the device pages: buttons (4), watchdog (6), power interrupter (7),
// firmware (2), memory (3).
constexpr int kCommonPage = 0, kButtonsPage = 4, kWatchdogPage = 6, kPowerPage = 7, kFirmwarePage = 2, kMemoryPage = 3;
constexpr int kPressReset = 1000, kPressPower = 1001, kPressPowerLong = 1002, kDelayedPowerOff = 1003,
              kCancelPowerOff = 1004;
constexpr int kStartLoop = 1000, kStopLoop = 1001, kInterval = 1008, kLoopStatus = 1009;
constexpr int kPulseRelays = 1000, kGetRelays = 1001, kSetRelays = 1002, kImpulseTime = 1008, kRelay2 = 1022,
              kRelay2Mask = 1030;
constexpr int kUpload = 1000, kToProgramming = 1001, kToMain = 1002, kUploadAuto = 1003, kModeText = 1018,
              kUploadStopText = 1019;
constexpr int kReadToFile = 1001, kProgramRadio = 1015, kEepromRadio = 1017, kProgramSize = 1018, kDataSize = 1019,
              kEepromSize = 1020, kReadStopText = 1021;

class TestProgramTest : public ::testing::Test {
protected:
    TestProgram program_;
    HWND main_ = nullptr;

    void SetUp() override
    {
        ASSERT_FALSE(Env(L"PK_EMU_PORT_OK").empty()) << "run this program through run-under-wine.sh";
    }

    void StartProgram()
    {
        ASSERT_TRUE(program_.Start());
        main_ = WaitForDialog(kMainCaption);
        ASSERT_NE(main_, nullptr) << "no main window";
    }

    // Connect through the properties dialog with this port at 9600 bit/s.
    void Connect(const std::wstring& port = PortName(L"PK_EMU_PORT_OK"))
    {
        Click(main_, kConnect);
        const HWND dialog = WaitForDialog(kPropertiesCaption);
        ASSERT_NE(dialog, nullptr) << "no connection dialog";
        ASSERT_TRUE(SelectComboItem(dialog, IDC_PORT_LIST, port));
        ASSERT_TRUE(SelectComboItem(dialog, IDC_SPEED_LIST, L"9600"));
        Click(dialog, IDOK);
        ASSERT_TRUE(WaitForClose(dialog));
    }

    void ConnectAndWait(const std::wstring& port = PortName(L"PK_EMU_PORT_OK"))
    {
        Connect(port);
        ASSERT_TRUE(WaitUntil([&] { return Enabled(main_, kDisconnect); })) << "not connected";
    }

    // Starts the program connected to the emulator whose watchdog resets its computer once
    // the state requests stop coming (its counters tell what it heard), and shows page
    // "7. Watch Dog"; the emulator's port number goes to `port`.
    void OpenWatchdogPage(std::wstring* port, HWND* page)
    {
        *port = Env(L"PK_EMU_PORT_WATCHDOG");
        ASSERT_FALSE(port->empty()) << "run this program through run-under-wine.sh --watchdog";
        ASSERT_NO_FATAL_FAILURE(StartProgram());
        ASSERT_NO_FATAL_FAILURE(ConnectAndWait(L"COM" + *port));
        ChoosePage(main_, kWatchdogPage);
        *page = WaitForPage(main_, kStartLoop, L"Включить сброс таймера");
        ASSERT_NE(*page, nullptr);
    }

    void ExpectDisconnectedState()
    {
        EXPECT_TRUE(Enabled(main_, kConnect));
        EXPECT_FALSE(Enabled(main_, kDisconnect));
        EXPECT_FALSE(Enabled(main_, kPageList));
        EXPECT_EQ(VisiblePage(main_), nullptr);
    }

    void Exit()
    {
        Click(main_, kExit);
        EXPECT_TRUE(WaitForClose(main_));
        EXPECT_EQ(program_.WaitExit(), 0);
    }
};

TEST_F(TestProgramTest, StartsDisconnectedWithCaptionVersionAndEightDisabledPages)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    EXPECT_EQ(Text(main_), kMainCaption);
    EXPECT_EQ(ItemText(main_, kVersion), PK_VERSION_WIDE_TEXT);
    const HWND list = GetDlgItem(main_, kPageList);
    const std::vector<std::wstring> expected = {L"1. Общие", L"2. Таблицы", L"3. Прошивка", L"4. Память",
                                                L"5. Кнопки МП", L"6. Сообщения", L"7. Watch Dog",
                                                L"8. Power Interrupter"};
    ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 8);
    for (int i = 0; i < 8; ++i) {
        wchar_t text[64] = {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        EXPECT_EQ(std::wstring(text), expected[static_cast<size_t>(i)]);
    }
    EXPECT_EQ(SendMessageW(list, LB_GETCURSEL, 0, 0), LB_ERR);
    ExpectDisconnectedState();
    SaveScreenshot(main_, L"test_program_disconnected");
    Exit();
    EXPECT_EQ(program_.CountCalls("Uninitialize"), 0);
    EXPECT_EQ(program_.CountCalls("Release"), 1);
}

TEST_F(TestProgramTest, CommonPageShowsDeviceTypeStateAndPortSettingsAndSendsTypedTimeout)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    EXPECT_FALSE(Enabled(main_, kConnect));
    EXPECT_TRUE(Enabled(main_, kPageList));
    HWND page = WaitForPage(main_, kGetDeviceType, L"Получить тип устройства");
    ASSERT_NE(page, nullptr) << "page 0 not shown";
    EXPECT_EQ(ComboSelection(page, kSpeed), L"19200");
    EXPECT_EQ(ItemText(page, kTimeout), L"200");

    Click(page, kGetDeviceType);
    ASSERT_TRUE(WaitUntil([&] { return Contains(Field(main_, kResult), L"Тип устройства: "); }))
        << Narrow(Field(main_, kResult));
    const std::wstring deviceType = Field(main_, kResult);
    EXPECT_TRUE(Contains(deviceType, L"Версия протокола для данного устройства: "));
    EXPECT_TRUE(Contains(deviceType, L"Серийный номер устройства: "));
    EXPECT_TRUE(Contains(deviceType, L"\r\nКод ошибки:0\r\n"));
    EXPECT_TRUE(Contains(deviceType, L"PeltaKestra17")) << Narrow(deviceType);  // the emulator's name
    EXPECT_EQ(Field(main_, kSent).substr(0, 3), L" 02");
    EXPECT_TRUE(Contains(Field(main_, kSent), L" 00 01 01 ")) << Narrow(Field(main_, kSent));
    // The sink writes the result first, then the received bytes.
    EXPECT_TRUE(WaitUntil([&] { return Contains(Field(main_, kReceived), L" (hex)"); }));
    EXPECT_EQ(Field(main_, kReceived).substr(0, 3), L" 02");

    Click(page, kGetState);
    ASSERT_TRUE(WaitUntil([&] { return Contains(Field(main_, kResult), L"Состояние устройства:\r\n"); }))
        << Narrow(Field(main_, kResult));
    const std::wstring state = Field(main_, kResult);
    EXPECT_TRUE(Contains(state, L"\r\nФлаги состояния устройства:\r\n"));
    EXPECT_TRUE(Contains(state, L" - положение джампера AutoOn\r\n"));
    EXPECT_TRUE(Contains(state, L" - состояние компьютера\r\nКод ошибки:0"));

    Click(page, kGetPortSettings);
    ASSERT_TRUE(WaitUntil([&] { return Contains(Field(main_, kResult), L"Cкорость обмена: 9600\r\n"); }))
        << Narrow(Field(main_, kResult));
    EXPECT_TRUE(Contains(Field(main_, kResult), L"Тайм-аут приема байта: "));
    SaveScreenshot(main_, L"test_program_connected_page0");

    // 150 typed and sent at once, without leaving the page; 9600 keeps the device on the line.
    ASSERT_TRUE(SelectComboItem(page, kSpeed, L"9600"));
    SetItemText(page, kTimeout, L"150");
    Click(page, kSetPortSettings);
    ASSERT_TRUE(program_.WaitForCall("SetPortSettings 9600 150"));
    // On the line: command 03, speed code 2, 150 = 96 00 00 00.
    EXPECT_TRUE(WaitUntil([&] { return Contains(Field(main_, kSent), L" 00 06 03 02 96 00 00 00 "); }))
        << Narrow(Field(main_, kSent));

    // Typed speed text without a selected entry: a listed speed is sent, any other text sends
    // nothing and says so.
    const HWND speed = GetDlgItem(page, kSpeed);
    SendMessageW(speed, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
    SendMessageW(speed, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"12345"));
    Click(page, kSetPortSettings);
    const MessageBoxSeen box = WaitForMessageBox(kProgramTitle);
    ASSERT_NE(box.window, nullptr);
    EXPECT_EQ(box.text, L"Скорость обмена не выбрана из списка");
    EXPECT_TRUE(DismissMessageBox(box.window));
    SendMessageW(speed, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"9600"));
    SetItemText(page, kTimeout, L"75ms");
    Click(page, kSetPortSettings);
    ASSERT_TRUE(program_.WaitForCall("SetPortSettings 9600 75"));
    for (const std::string& call : program_.Calls())
        EXPECT_EQ(call.find("12345"), std::string::npos);

    // A negative time-out would reach the device as more than 49 days: refused, nothing sent.
    ASSERT_TRUE(WaitUntil([&] { return Contains(Field(main_, kSent), L" 00 06 03 02 4B 00 00 00 "); }))
        << Narrow(Field(main_, kSent));
    SetItemText(page, kTimeout, L"-5");
    Click(page, kSetPortSettings);
    const MessageBoxSeen negative = WaitForMessageBox(kProgramTitle);
    ASSERT_NE(negative.window, nullptr);
    EXPECT_EQ(negative.text, L"Тайм-аут не может быть отрицательным");
    EXPECT_TRUE(DismissMessageBox(negative.window));
    EXPECT_EQ(program_.CountCalls("SetPortSettings 9600 -5"), 0);
    EXPECT_TRUE(Contains(Field(main_, kSent), L" 00 06 03 02 4B 00 00 00 ")) << Narrow(Field(main_, kSent));
    EXPECT_EQ(program_.CountCalls("SetPortSettings 9600 150") + program_.CountCalls("SetPortSettings 9600 75"), 2);
    Exit();
}

TEST_F(TestProgramTest, MessagesPageFiltersKeysSendsNormalisedTextAndWorksTheList)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    ChoosePage(main_, 5);
    const HWND page = WaitForPage(main_, kSendTyped, L"Послать");
    ASSERT_NE(page, nullptr) << "messages page not shown";
    const HWND field = GetDlgItem(page, kMessage);

    // The key filter.
    SendMessageW(field, WM_CHAR, L'g', 0);
    SendMessageW(field, WM_CHAR, L'-', 0);
    EXPECT_EQ(ItemText(page, kMessage), L"");
    for (wchar_t c : std::wstring(L"aF0 "))
        SendMessageW(field, WM_CHAR, c, 0);
    EXPECT_EQ(ItemText(page, kMessage), L"aF0 ");

    // "1 2 ab" goes out as 01 02 AB, completed into a frame, and the field shows it normalised.
    SendMessageW(GetDlgItem(page, kComplete), BM_SETCHECK, BST_CHECKED, 0);
    SetItemText(page, kMessage, L"1 2 ab");
    Click(page, kSendTyped);
    ASSERT_TRUE(program_.WaitForCall("SendCommonMessage 01 02 AB | 1"));
    EXPECT_TRUE(WaitUntil([&] { return ItemText(page, kMessage) == L"01 02 AB "; }));
    EXPECT_TRUE(WaitUntil([&] { return Contains(Field(main_, kSent), L" 00 03 01 02 AB "); }))
        << Narrow(Field(main_, kSent));

    // The list: five entries; "0a0b" is added normalised while the field keeps it as typed.
    const std::vector<std::wstring> typed = {L"01", L"0a0b", L"13", L"14", L"75"};
    for (const std::wstring& text : typed) {
        SetItemText(page, kMessage, text);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(kAdd, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, kAdd)));
    }
    EXPECT_EQ(ItemText(page, kMessage), L"75");
    const HWND list = GetDlgItem(page, kMessageList);
    ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 5);
    auto entry = [&](int i) {
        wchar_t text[64] = {};
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
        return std::wstring(text);
    };
    EXPECT_EQ(entry(1), L"0A 0B ");

    // Entries 2 and 0 go out in list order 0, 2, with the same flag.
    SendMessageW(GetDlgItem(page, kComplete), BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageW(list, LB_SETSEL, TRUE, 2);
    SendMessageW(list, LB_SETSEL, TRUE, 0);
    Click(page, kSendList);
    ASSERT_TRUE(program_.WaitForCall("SendCommonMessage 13 | 0"));
    const std::vector<std::string> calls = program_.Calls();
    const auto first = std::find(calls.begin(), calls.end(), "SendCommonMessage 01 | 0");
    const auto second = std::find(calls.begin(), calls.end(), "SendCommonMessage 13 | 0");
    ASSERT_NE(first, calls.end());
    EXPECT_LT(first - calls.begin(), second - calls.begin());
    EXPECT_EQ(program_.CountCalls("SendCommonMessage 0A 0B | 0"), 0);
    SaveScreenshot(main_, L"test_program_connected_page5");

    // Deleting entries 1 and 3 of five leaves 0, 2 and 4.
    SendMessageW(list, LB_SETSEL, FALSE, -1);
    SendMessageW(list, LB_SETSEL, TRUE, 1);
    SendMessageW(list, LB_SETSEL, TRUE, 3);
    Click(page, kDelete);
    ASSERT_TRUE(WaitUntil([&] { return SendMessageW(list, LB_GETCOUNT, 0, 0) == 3; }));
    EXPECT_EQ(entry(0), L"01 ");
    EXPECT_EQ(entry(1), L"13 ");
    EXPECT_EQ(entry(2), L"75 ");

    // Disconnect and Connect again: the page that was active comes back.
    Click(main_, kDisconnect);
    ASSERT_TRUE(WaitUntil([&] { return Enabled(main_, kConnect); }));
    ExpectDisconnectedState();
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    EXPECT_NE(WaitForPage(main_, kSendTyped, L"Послать"), nullptr);
    Exit();
    EXPECT_EQ(program_.CountCalls("Uninitialize"), 2);
}

TEST_F(TestProgramTest, FailingInitializeShowsTheOnErrorTextAndStaysDisconnected)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    // A port that vanished after the dialog listed the ports: the missing port is added to
    // the dialog's list from outside (entry text and its port number as item data).
    const std::wstring missing = Env(L"PK_EMU_PORT_MISSING");
    const std::wstring port = L"COM" + missing;
    Click(main_, kConnect);
    const HWND dialog = WaitForDialog(kPropertiesCaption);
    ASSERT_NE(dialog, nullptr);
    const HWND ports = GetDlgItem(dialog, IDC_PORT_LIST);
    const LRESULT added = SendMessageW(ports, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(port.c_str()));
    ASSERT_GE(added, 0);
    SendMessageW(ports, CB_SETITEMDATA, static_cast<WPARAM>(added), static_cast<LPARAM>(std::stoi(missing)));
    ASSERT_TRUE(SelectComboItem(dialog, IDC_PORT_LIST, port));
    Click(dialog, IDOK);
    ASSERT_TRUE(WaitForClose(dialog));
    ASSERT_TRUE(WaitUntil([&] { return Contains(Field(main_, kResult), L"Команда: 145 (91 hex)\r\n"); }))
        << Narrow(Field(main_, kResult));
    const std::wstring text = Field(main_, kResult);
    EXPECT_EQ(text.substr(0, 16), L"Код возврата: 2\r");
    EXPECT_TRUE(Contains(text, L"\r\nОписание ошибки: "));
    EXPECT_TRUE(Contains(text, L"\r\nТип ошибки: 1\r\n"));
    ExpectDisconnectedState();
    Exit();
    EXPECT_EQ(program_.CountCalls("Uninitialize"), 0);
}

TEST_F(TestProgramTest, ExitWhileConnectedUninitializesOnceThenReleases)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    Exit();
    const std::vector<std::string> calls = program_.Calls();
    EXPECT_EQ(program_.CountCalls("TearDown"), 1);
    EXPECT_EQ(program_.CountCalls("Uninitialize"), 1);
    EXPECT_EQ(program_.CountCalls("Release"), 1);
    const auto uninit = std::find(calls.begin(), calls.end(), "Uninitialize");
    const auto release = std::find(calls.begin(), calls.end(), "Release");
    EXPECT_LT(uninit - calls.begin(), release - calls.begin());
}

TEST_F(TestProgramTest, CloseBoxTearsDownOnce)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    PostMessageW(main_, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitForClose(main_));
    EXPECT_EQ(program_.WaitExit(), 0);
    EXPECT_EQ(program_.CountCalls("TearDown"), 1);
    EXPECT_EQ(program_.CountCalls("Uninitialize"), 1);
    EXPECT_EQ(program_.CountCalls("Release"), 1);
}

TEST_F(TestProgramTest, ExitWhileEventsStreamInNeverCrashes)
{
    for (int round = 0; round < 4; ++round) {
        TestProgram run;
        ASSERT_TRUE(run.Start());
        main_ = WaitForDialog(kMainCaption);
        ASSERT_NE(main_, nullptr);
        ConnectAndWait();
        ChoosePage(main_, 5);
        const HWND page = WaitForPage(main_, kSendTyped, L"Послать");
        ASSERT_NE(page, nullptr);
        SendMessageW(GetDlgItem(page, kComplete), BM_SETCHECK, BST_CHECKED, 0);
        const HWND list = GetDlgItem(page, kMessageList);
        for (int i = 0; i < 40; ++i)
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(i % 2 ? L"75 " : L"01 "));
        SendMessageW(list, LB_SETSEL, TRUE, -1);
        Click(page, kSendList);
        // Exit while the answers stream in.
        ASSERT_TRUE(WaitUntil([&] { return Contains(Field(main_, kReceived), L" (hex)"); }));
        Sleep(static_cast<DWORD>(round * 150));
        Click(main_, kExit);
        EXPECT_TRUE(WaitForClose(main_));
        EXPECT_EQ(run.WaitExit(), 0) << "round " << round;
        EXPECT_EQ(run.CountCalls("Uninitialize"), 1);
    }
}

TEST_F(TestProgramTest, WithoutTheDriverShowsTheMessageOnceAndStaysUsable)
{
    const std::wstring driver = PK_DRIVER_DLL_PATH;
    ASSERT_EQ(RunAndWait(L"regsvr32.exe /s /u \"" + driver + L"\""), 0);
    // The message comes while the window initialises, before the window is shown.
    ASSERT_TRUE(program_.Start());
    const MessageBoxSeen box = WaitForMessageBox(kProgramTitle);
    ASSERT_NE(box.window, nullptr);
    EXPECT_EQ(box.text, L"Не инсталирован COM сервер");
    EXPECT_TRUE(DismissMessageBox(box.window));
    main_ = WaitForDialog(kMainCaption);
    ASSERT_NE(main_, nullptr) << "no main window after the message";
    SaveScreenshot(main_, L"test_program_without_driver");
    EXPECT_EQ(WaitForDialog(kProgramTitle, 1500), nullptr) << "a second message";
    EXPECT_FALSE(Enabled(main_, kConnect));
    EXPECT_FALSE(Enabled(main_, kDisconnect));
    EXPECT_EQ(ItemText(main_, kVersion), L"");
    Exit();
    EXPECT_EQ(program_.CountCalls("Release"), 0);
    EXPECT_EQ(RunAndWait(L"regsvr32.exe /s \"" + driver + L"\""), 0);
}

TEST_F(TestProgramTest, RegserverAndUnregserverWriteAndRemoveTheAppIdEntriesWithoutAWindow)
{
    ASSERT_TRUE(program_.Start(L"/Regserver"));
    EXPECT_EQ(program_.WaitExit(), 0);
    EXPECT_EQ(FindWindowW(L"#32770", kMainCaption), nullptr);
    EXPECT_EQ(KeyValue(kAppIdKey, nullptr), L"PeltaKestra17Test");
    EXPECT_EQ(KeyValue(kExeAppIdKey, L"AppID"), L"{3F6B2C41-8D7E-4A95-B1C3-5E2A9D0F7C86}");

    TestProgram unregister;
    ASSERT_TRUE(unregister.Start(L"-unregserver"));
    EXPECT_EQ(unregister.WaitExit(), 0);
    EXPECT_FALSE(KeyExists(kAppIdKey));
    EXPECT_FALSE(KeyExists(kExeAppIdKey));
    EXPECT_TRUE(KeyExists(L"AppID"));

    // "Embedding" ends at once, without a window.
    TestProgram embedding;
    ASSERT_TRUE(embedding.Start(L"/Embedding"));
    EXPECT_EQ(embedding.WaitExit(), 0);
    EXPECT_EQ(FindWindowW(L"#32770", kMainCaption), nullptr);
}

// A check box or radio button clicked as by the mouse: it changes its own state.
void PressButton(HWND dialog, int id)
{
    PostMessageW(GetDlgItem(dialog, id), BM_CLICK, 0, 0);
}

// Index of `call` in the log after `from`, or -1.
int CallIndex(const std::vector<std::string>& calls, const std::string& call, size_t from = 0)
{
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i] == call)
            return static_cast<int>(i);
    return -1;
}

TEST_F(TestProgramTest, ButtonsPageSendsItsFiveValuesInClickOrder)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    ChoosePage(main_, kButtonsPage);
    const HWND page = WaitForPage(main_, kPressReset, L"Нажать кнопку RESET");
    ASSERT_NE(page, nullptr);
    SaveScreenshot(main_, L"test_program_page4_buttons");
    const int order[] = {kCancelPowerOff, kPressReset, kPressPowerLong, kPressPower, kDelayedPowerOff};
    const std::vector<std::string> expected = {"ButtonsControl 16", "ButtonsControl 1", "ButtonsControl 4",
                                               "ButtonsControl 2", "ButtonsControl 8"};
    for (size_t i = 0; i < 5; ++i) {
        Click(page, order[i]);
        ASSERT_TRUE(program_.WaitForCall(expected[i]));
    }
    std::vector<std::string> sent;
    for (const std::string& call : program_.Calls())
        if (call.rfind("ButtonsControl", 0) == 0)
            sent.push_back(call);
    EXPECT_EQ(sent, expected);
    // The last one on the line: command 76 with 08.
    EXPECT_TRUE(WaitUntil([&] { return Contains(Field(main_, kSent), L" 00 02 76 08 "); })) << Narrow(Field(main_, kSent));
    Exit();
}

TEST_F(TestProgramTest, PowerInterrupterPageSetsPulsesAndQueriesTheRelaysWithMasks)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    ChoosePage(main_, kPowerPage);
    const HWND page = WaitForPage(main_, kSetRelays, L"Установить состояние");
    ASSERT_NE(page, nullptr);
    PressButton(page, kRelay2);
    PressButton(page, kRelay2Mask);
    ASSERT_TRUE(WaitUntil([&] { return SendMessageW(GetDlgItem(page, kRelay2Mask), BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    SaveScreenshot(main_, L"test_program_page7_power_interrupter");

    // Each answer carrying relay states is shown as a message box with the four states.
    const auto confirmRelayState = [] {
        const MessageBoxSeen box = WaitForMessageBox(kProgramTitle);
        ASSERT_NE(box.window, nullptr);
        EXPECT_EQ(box.text.rfind(L"OnGetRelayState\r\nРеле 1: ", 0), 0u) << Narrow(box.text);
        EXPECT_TRUE(Contains(box.text, L"Реле 2: вкл.")) << Narrow(box.text);
        EXPECT_TRUE(DismissMessageBox(box.window));
    };
    Click(page, kSetRelays);
    ASSERT_TRUE(program_.WaitForCall("PISetRelayState 34"));
    EXPECT_TRUE(WaitUntil([&] { return Contains(Field(main_, kSent), L" 00 02 77 22 "); })) << Narrow(Field(main_, kSent));
    confirmRelayState();

    SetItemText(page, kImpulseTime, L"500");
    Click(page, kPulseRelays);
    ASSERT_TRUE(program_.WaitForCall("PIImpulseRelayState 34 500"));
    // 500 ms = F4 01.
    EXPECT_TRUE(WaitUntil([&] { return Contains(Field(main_, kSent), L" 00 04 78 22 F4 01 "); })) << Narrow(Field(main_, kSent));
    confirmRelayState();
    // An empty box sends 0, which the device refuses (no relay states come back).
    SetItemText(page, kImpulseTime, L"");
    Click(page, kPulseRelays);
    ASSERT_TRUE(program_.WaitForCall("PIImpulseRelayState 34 0"));
    EXPECT_TRUE(WaitUntil([&] { return Contains(Field(main_, kSent), L" 00 04 78 22 00 00 "); })) << Narrow(Field(main_, kSent));

    // Times that 16 bits cannot carry are refused with a message, and nothing is sent.
    for (const wchar_t* time : {L"70000", L"-1"}) {
        SetItemText(page, kImpulseTime, time);
        Click(page, kPulseRelays);
        const MessageBoxSeen refused = WaitForMessageBox(kProgramTitle);
        ASSERT_NE(refused.window, nullptr);
        EXPECT_EQ(refused.text, L"Время импульса должно быть от 0 до 65535 мс");
        EXPECT_TRUE(DismissMessageBox(refused.window));
    }
    EXPECT_EQ(program_.CountCalls("PIImpulseRelayState 34 70000"), 0);
    EXPECT_EQ(program_.CountCalls("PIImpulseRelayState 34 -1"), 0);
    EXPECT_TRUE(Contains(Field(main_, kSent), L" 00 04 78 22 00 00 ")) << Narrow(Field(main_, kSent));

    Click(page, kGetRelays);
    ASSERT_TRUE(program_.WaitForCall("PIGetRelayState"));
    confirmRelayState();
    Exit();
}

TEST_F(TestProgramTest, WatchdogLoopResetsUntilStoppedAndEndsBeforeTheDriverGoes)
{
    std::wstring port;
    HWND page = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenWatchdogPage(&port, &page));
    EXPECT_EQ(ItemText(page, kInterval), L"1000");
    EXPECT_TRUE(Enabled(page, kStartLoop));
    EXPECT_FALSE(Enabled(page, kStopLoop));

    SetItemText(page, kInterval, L"-20");
    Click(page, kStartLoop);
    ASSERT_TRUE(WaitUntil([&] { return ItemText(page, kInterval) == L"1000"; })) << "a negative interval stays";
    Click(page, kStopLoop);
    ASSERT_TRUE(program_.WaitForCall("StopResetLoop"));
    const uint64_t earlierResets = static_cast<uint64_t>(program_.CountCalls("ResetWatchDog"));

    SetItemText(page, kInterval, L"50");
    Click(page, kStartLoop);
    Click(page, kStartLoop);  // a second press starts no second loop
    ASSERT_TRUE(WaitUntil([&] { return program_.CountCalls("ResetWatchDog") >= 5; }));
    // Two of this loop's resets have reached the device: any firing of its watchdog before
    // this loop is counted by now.
    std::map<std::string, uint64_t> running;
    ASSERT_TRUE(WaitUntil([&] {
        running = EmulatorCounters(port);
        return running["watchdog_feeds"] >= earlierResets + 2;
    })) << running["watchdog_feeds"];
    EXPECT_EQ(program_.CountCalls("StartResetLoop"), 2);
    EXPECT_FALSE(Enabled(page, kStartLoop));
    EXPECT_TRUE(Enabled(page, kStopLoop));
    // Each reset is command 75 on the line, answered without an error.
    EXPECT_TRUE(Contains(Field(main_, kSent), L" 00 01 75 ")) << Narrow(Field(main_, kSent));
    EXPECT_FALSE(Contains(Field(main_, kResult), L"Код возврата")) << Narrow(Field(main_, kResult));
    SaveScreenshot(main_, L"test_program_page6_watchdog");

    Click(page, kStopLoop);
    ASSERT_TRUE(WaitUntil([&] { return program_.CountCalls("StopResetLoop") == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return Enabled(page, kStartLoop); }));
    EXPECT_FALSE(Enabled(page, kStopLoop));
    const int resets = program_.CountCalls("ResetWatchDog");
    // The device heard each reset the program made, once; its watchdog did not fire while
    // the loop fed it.
    std::map<std::string, uint64_t> stopped;
    ASSERT_TRUE(WaitUntil([&] {
        stopped = EmulatorCounters(port);
        return stopped["watchdog_feeds"] >= static_cast<uint64_t>(resets);
    })) << stopped["watchdog_feeds"] << " of " << resets;
    EXPECT_EQ(stopped["watchdog_feeds"], static_cast<uint64_t>(resets));
    EXPECT_EQ(stopped["watchdog_resets"], running["watchdog_resets"]);
    Sleep(300);  // six intervals: a loop still running would have reset again
    EXPECT_EQ(program_.CountCalls("ResetWatchDog"), resets);

    // Left alone, the device's watchdog fires, so it was armed while the loop ran; and no
    // reset arrives after the loop. Device-type requests, which do not feed the watchdog,
    // bring the counters file up to date.
    ChoosePage(main_, kCommonPage);
    const HWND common = WaitForPage(main_, kGetDeviceType, L"Получить тип устройства");
    ASSERT_NE(common, nullptr);
    std::map<std::string, uint64_t> later;
    ASSERT_TRUE(WaitUntil([&] {
        const uint64_t requests = EmulatorCounters(port)["requests"];
        Click(common, kGetDeviceType);
        if (!WaitUntil([&] { return (later = EmulatorCounters(port))["requests"] > requests; }))
            return false;
        if (later["watchdog_resets"] > stopped["watchdog_resets"])
            return true;
        Sleep(200);
        return false;
    })) << later["watchdog_resets"];
    EXPECT_EQ(later["watchdog_feeds"], stopped["watchdog_feeds"]);
    EXPECT_EQ(program_.CountCalls("ResetWatchDog"), resets);

    // Exit while a loop runs: it ends before the driver is released, and makes no call after.
    ChoosePage(main_, kWatchdogPage);
    ASSERT_NE(WaitForPage(main_, kStartLoop, L"Включить сброс таймера"), nullptr);
    Click(page, kStartLoop);
    ASSERT_TRUE(WaitUntil([&] { return program_.CountCalls("ResetWatchDog") > resets; }));
    Exit();
    const std::vector<std::string> calls = program_.Calls();
    const int teardown = CallIndex(calls, "TearDown");
    const int stop = CallIndex(calls, "StopResetLoop", static_cast<size_t>(std::max(teardown, 0)));
    const int release = CallIndex(calls, "Release");
    ASSERT_GE(teardown, 0);
    ASSERT_GT(stop, teardown);
    EXPECT_LT(stop, CallIndex(calls, "Uninitialize"));
    EXPECT_LT(stop, release);
    EXPECT_EQ(CallIndex(calls, "ResetWatchDog", static_cast<size_t>(stop)), -1);
}

TEST_F(TestProgramTest, FirmwarePageFollowsTheModeAndUploadsWithTheWatchdogPaused)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    ChoosePage(main_, kFirmwarePage);
    const HWND page = WaitForPage(main_, kUploadAuto, L"Прошить автоматически");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return ItemText(page, kModeText) == L"рабочий"; })) << Narrow(ItemText(page, kModeText));
    EXPECT_FALSE(Enabled(page, kUpload));
    EXPECT_FALSE(Enabled(page, kToMain));
    EXPECT_TRUE(Enabled(page, kToProgramming));

    Click(page, kToProgramming);
    ASSERT_TRUE(WaitUntil([&] { return Contains(ItemText(page, kModeText), L"Переход в режим программирования и начало прошивки"); }))
        << Narrow(ItemText(page, kModeText));
    EXPECT_EQ(ItemText(page, kModeText),
              L"программирования, причина перехода: выполнение команды \"Переход в режим программирования и начало прошивки\"");
    EXPECT_TRUE(Enabled(page, kUpload));
    EXPECT_TRUE(Enabled(page, kToMain));
    EXPECT_FALSE(Enabled(page, kToProgramming));
    EXPECT_TRUE(Enabled(page, kUploadAuto));
    SaveScreenshot(main_, L"test_program_page2_firmware_programming");

    Click(page, kToMain);
    ASSERT_TRUE(WaitUntil([&] { return ItemText(page, kModeText) == L"рабочий"; }));
    EXPECT_FALSE(Enabled(page, kUpload));
    EXPECT_FALSE(Enabled(page, kToMain));
    EXPECT_TRUE(Enabled(page, kToProgramming));

    // An automatic upload while the watchdog loop runs: the loop stops before and runs after.
    const std::wstring image = TempFile(L"pkf");
    {
        std::ofstream out(Narrow(image), std::ios::binary);
        for (int i = 0; i < 200; ++i)
            out.put(static_cast<char>(i * 3));
    }
    ChoosePage(main_, kWatchdogPage);
    const HWND watchdog = WaitForPage(main_, kStartLoop, L"Включить сброс таймера");
    ASSERT_NE(watchdog, nullptr);
    SetItemText(watchdog, kInterval, L"100");
    Click(watchdog, kStartLoop);
    ASSERT_TRUE(program_.WaitForCall("ResetWatchDog"));
    ChoosePage(main_, kFirmwarePage);
    ASSERT_NE(WaitForPage(main_, kUploadAuto, L"Прошить автоматически"), nullptr);
    Click(page, kUploadAuto);
    ASSERT_TRUE(ChooseFileInDialog(program_.ProcessId(), main_, image));
    const std::string upload = "UploadFirmware " + Narrow(image) + " 1";
    ASSERT_TRUE(program_.WaitForCall(upload));
    std::vector<std::string> calls = program_.Calls();
    const int uploaded = CallIndex(calls, upload);
    EXPECT_EQ(calls[static_cast<size_t>(uploaded - 1)], "StopResetLoop");
    ASSERT_GT(calls.size(), static_cast<size_t>(uploaded + 1));
    EXPECT_EQ(calls[static_cast<size_t>(uploaded + 1)], "StartResetLoop");
    ASSERT_TRUE(WaitUntil([&] {
        calls = program_.Calls();
        return CallIndex(calls, "ResetWatchDog", static_cast<size_t>(uploaded + 2)) >= 0;
    })) << "the loop runs again";
    ChoosePage(main_, kWatchdogPage);
    ASSERT_NE(WaitForPage(main_, kStopLoop, L"Выключить сброс таймера"), nullptr);
    Click(watchdog, kStopLoop);
    ASSERT_TRUE(WaitUntil([&] { return program_.CountCalls("StopResetLoop") == 2; }));

    // What the device took, read back through the memory page: block n of the file is in
    // the program memory from (n - 1) x 64, the last one padded with zeros.
    ChoosePage(main_, kMemoryPage);
    const HWND memory = WaitForPage(main_, kReadToFile, L"Читать в файл");
    ASSERT_NE(memory, nullptr);
    PressButton(memory, kProgramRadio);
    ASSERT_TRUE(WaitUntil([&] { return SendMessageW(GetDlgItem(memory, kProgramRadio), BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    const std::wstring dump = TempFile(L"pkp");
    DeleteFileW(dump.c_str());
    Click(memory, kReadToFile);
    ASSERT_TRUE(ChooseFileInDialog(program_.ProcessId(), main_, dump));
    ASSERT_TRUE(program_.WaitForCall("ReadMemory 49 " + Narrow(dump)));
    constexpr size_t kProgramMemorySize = 16384, kBlockSize = 64;
    EXPECT_TRUE(WaitUntil([&] { return ReadAll(dump).size() >= kProgramMemorySize; }, 60000));
    const std::vector<uint8_t> programMemory = ReadAll(dump);
    const std::vector<uint8_t> sent = ReadAll(image);
    // The read-back was queued behind the rest of the upload, so the upload's switch back to
    // the main mode has been answered by now. A hidden page keeps only the mode, not its
    // text: shown again, it asks the device and says what it answers.
    ChoosePage(main_, kFirmwarePage);
    ASSERT_NE(WaitForPage(main_, kUploadAuto, L"Прошить автоматически"), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return ItemText(page, kModeText) == L"рабочий"; })) << Narrow(ItemText(page, kModeText));
    EXPECT_FALSE(Contains(Field(main_, kResult), L"Код возврата")) << Narrow(Field(main_, kResult));
    ASSERT_EQ(programMemory.size(), kProgramMemorySize);
    for (size_t from = 0; from < sent.size(); from += kBlockSize) {
        std::vector<uint8_t> block(kBlockSize, 0);
        std::copy(sent.begin() + static_cast<ptrdiff_t>(from),
                  sent.begin() + static_cast<ptrdiff_t>(std::min(from + kBlockSize, sent.size())), block.begin());
        EXPECT_EQ(std::vector<uint8_t>(programMemory.begin() + static_cast<ptrdiff_t>(from),
                                       programMemory.begin() + static_cast<ptrdiff_t>(from + kBlockSize)),
                  block)
            << "block " << from / kBlockSize + 1;
    }
    Exit();
    DeleteFileW(image.c_str());
    DeleteFileW(dump.c_str());
}

TEST_F(TestProgramTest, MemoryPageShowsTheSizesAndReadsTheEepromIntoTheChosenFile)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    ChoosePage(main_, kMemoryPage);
    const HWND page = WaitForPage(main_, kReadToFile, L"Читать в файл");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return ItemText(page, kEepromSize) == L"1024 (байт)"; })) << Narrow(ItemText(page, kEepromSize));
    EXPECT_EQ(ItemText(page, kProgramSize), L"16384 (байт)");
    EXPECT_EQ(ItemText(page, kDataSize), L"2048 (байт)");

    // Without a chosen memory: a message, no dialog, nothing sent.
    Click(page, kReadToFile);
    const MessageBoxSeen box = WaitForMessageBox(kProgramTitle);
    ASSERT_NE(box.window, nullptr);
    EXPECT_EQ(box.text, L"Не выбран тип памяти");
    EXPECT_TRUE(DismissMessageBox(box.window));

    PressButton(page, kEepromRadio);
    ASSERT_TRUE(WaitUntil([&] { return SendMessageW(GetDlgItem(page, kEepromRadio), BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    SaveScreenshot(main_, L"test_program_page3_memory");
    const std::wstring dump = TempFile(L"pkm");
    DeleteFileW(dump.c_str());
    Click(page, kReadToFile);
    ASSERT_TRUE(ChooseFileInDialog(program_.ProcessId(), main_, dump));
    ASSERT_TRUE(program_.WaitForCall("ReadMemory 50 " + Narrow(dump)));
    // The EEPROM: byte i of block b = i / 64, k = i % 64 is (0x32 + 7 b + 3 k) mod 256.
    std::vector<uint8_t> expected(1024);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<uint8_t>(0x32 + 7 * (i / 64) + 3 * (i % 64));
    EXPECT_TRUE(WaitUntil([&] { return ReadAll(dump).size() >= expected.size(); }, 60000));
    EXPECT_EQ(ReadAll(dump), expected);
    Exit();
    EXPECT_EQ(program_.CountCalls("ReadMemory 50 " + Narrow(dump)), 1);
    DeleteFileW(dump.c_str());
}

// A relay answer's box waits for the user on the window's thread; the driver goes on, so a
// running watchdog loop keeps feeding the device while the box is up.
TEST_F(TestProgramTest, WatchdogLoopKeepsFeedingWhileARelayBoxIsUp)
{
    std::wstring port;
    HWND watchdog = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenWatchdogPage(&port, &watchdog));
    SetItemText(watchdog, kInterval, L"100");
    Click(watchdog, kStartLoop);
    ASSERT_TRUE(program_.WaitForCall("ResetWatchDog"));

    ChoosePage(main_, kPowerPage);
    const HWND power = WaitForPage(main_, kGetRelays, L"Запрос состояния");
    ASSERT_NE(power, nullptr);
    Click(power, kGetRelays);
    const MessageBoxSeen box = WaitForMessageBox(kProgramTitle);
    ASSERT_NE(box.window, nullptr);
    EXPECT_EQ(box.text.rfind(L"OnGetRelayState\r\n", 0), 0u) << Narrow(box.text);
    SaveScreenshot(box.window, L"test_program_relay_box");
    const uint64_t fedBefore = EmulatorCounters(port)["watchdog_feeds"];
    std::map<std::string, uint64_t> counters;
    EXPECT_TRUE(WaitUntil([&] {
        counters = EmulatorCounters(port);
        return counters["watchdog_feeds"] >= fedBefore + 5;
    })) << counters["watchdog_feeds"] << " after " << fedBefore;
    EXPECT_TRUE(IsWindow(box.window)) << "the box went away by itself";
    EXPECT_TRUE(DismissMessageBox(box.window));
    Exit();
}

// "Отключиться" with the loop running: the loop sends nothing while disconnected (the driver
// would only pile the requests up), says it is paused, and feeds again after the next
// connection without being started anew.
TEST_F(TestProgramTest, WatchdogLoopPausesWhileDisconnectedAndFeedsAgainAfterReconnecting)
{
    std::wstring port;
    HWND page = nullptr;
    ASSERT_NO_FATAL_FAILURE(OpenWatchdogPage(&port, &page));
    EXPECT_EQ(ItemText(page, kLoopStatus), L"");
    SetItemText(page, kInterval, L"50");
    Click(page, kStartLoop);
    ASSERT_TRUE(WaitUntil([&] { return program_.CountCalls("ResetWatchDog") >= 3; }));
    EXPECT_EQ(ItemText(page, kLoopStatus), L"Сброс таймера выполняется");

    Click(main_, kDisconnect);
    ASSERT_TRUE(WaitUntil([&] { return Enabled(main_, kConnect); })) << "not disconnected";
    const int resetsWhenDisconnected = program_.CountCalls("ResetWatchDog");
    const uint64_t fedWhenDisconnected = EmulatorCounters(port)["watchdog_feeds"];
    EXPECT_EQ(ItemText(page, kLoopStatus), L"Сброс таймера приостановлен: нет подключения к устройству");
    EXPECT_TRUE(WaitUntil([&] { return Field(main_, kResult) == L"Сброс сторожевого таймера приостановлен до подключения"; }))
        << Narrow(Field(main_, kResult));
    Sleep(500);  // ten intervals: a loop that still sent would have called the driver again
    EXPECT_EQ(program_.CountCalls("ResetWatchDog"), resetsWhenDisconnected);

    ConnectAndWait(L"COM" + port);
    std::map<std::string, uint64_t> counters;
    EXPECT_TRUE(WaitUntil([&] {
        counters = EmulatorCounters(port);
        return counters["watchdog_feeds"] >= fedWhenDisconnected + 3;
    })) << counters["watchdog_feeds"] << " after " << fedWhenDisconnected;
    EXPECT_EQ(program_.CountCalls("StartResetLoop"), 1);
    EXPECT_TRUE(WaitUntil([&] { return ItemText(page, kLoopStatus) == L"Сброс таймера выполняется"; }));
    Exit();
}

// Reading twice into one file: the dialog asks before replacing it, and the file then holds
// exactly one dump, not the second appended to the first.
TEST_F(TestProgramTest, MemoryReadIntoAnExistingFileAsksAndReplacesIt)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    std::vector<uint8_t> expected(1024);
    for (size_t i = 0; i < expected.size(); ++i)
        expected[i] = static_cast<uint8_t>(0x32 + 7 * (i / 64) + 3 * (i % 64));
    const std::wstring dump = TempFile(L"pkr");  // exists, empty
    {
        std::ofstream old(Narrow(dump), std::ios::binary);
        old << "an older file's contents";
    }
    for (int read = 1; read <= 2; ++read) {
        ChoosePage(main_, kMemoryPage);
        const HWND page = WaitForPage(main_, kReadToFile, L"Читать в файл");
        ASSERT_NE(page, nullptr);
        PressButton(page, kEepromRadio);
        ASSERT_TRUE(WaitUntil([&] { return SendMessageW(GetDlgItem(page, kEepromRadio), BM_GETCHECK, 0, 0) == BST_CHECKED; }));
        Click(page, kReadToFile);
        ASSERT_TRUE(ChooseFileInDialog(program_.ProcessId(), main_, dump, true)) << "no question before replacing";
        ASSERT_TRUE(WaitUntil([&] { return program_.CountCalls("ReadMemory 50 " + Narrow(dump)) == read; }));
        // A request queued now is answered after the whole read (its later blocks overtake
        // it): once the device type is shown, the dump is complete.
        ChoosePage(main_, kCommonPage);
        const HWND common = WaitForPage(main_, kGetDeviceType, L"Получить тип устройства");
        ASSERT_NE(common, nullptr);
        SetDlgItemTextW(main_, kResult, L"");
        Click(common, kGetDeviceType);
        ASSERT_TRUE(WaitUntil([&] { return Contains(Field(main_, kResult), L"Тип устройства"); }, 60000));
        EXPECT_EQ(ReadAll(dump), expected) << "read " << read << ": " << ReadAll(dump).size() << " bytes";
    }
    Exit();
    DeleteFileW(dump.c_str());
}

// The EEPROM of the emulator: byte i of block b = i / 64, k = i % 64 is (0x32 + 7 b + 3 k) mod 256.
std::vector<uint8_t> EepromBytes(size_t count)
{
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(0x32 + 7 * (i / 64) + 3 * (i % 64));
    return bytes;
}

// A read that the device refuses at block 2 stops there: the page names the block, the
// refusal and what the file holds, which is exactly blocks 0 and 1. The next read, from a
// device that refuses nothing, starts without that text and reads the whole memory.
TEST_F(TestProgramTest, MemoryPageSaysAtWhichBlockARefusedReadStoppedAndWhatTheFileHolds)
{
    const std::wstring badBlock = Env(L"PK_EMU_PORT_BADBLOCK");
    ASSERT_FALSE(badBlock.empty()) << "run this program through run-under-wine.sh --answer-faults";
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait(L"COM" + badBlock));
    ChoosePage(main_, kMemoryPage);
    const HWND page = WaitForPage(main_, kReadToFile, L"Читать в файл");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Field(page, kReadStopText), L"");
    PressButton(page, kEepromRadio);
    ASSERT_TRUE(WaitUntil([&] { return SendMessageW(GetDlgItem(page, kEepromRadio), BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    const std::wstring dump = TempFile(L"pkb");
    DeleteFileW(dump.c_str());
    Click(page, kReadToFile);
    ASSERT_TRUE(ChooseFileInDialog(program_.ProcessId(), main_, dump));
    ASSERT_TRUE(program_.WaitForCall("ReadMemory 50 " + Narrow(dump)));
    ASSERT_TRUE(WaitUntil([&] { return !Field(page, kReadStopText).empty(); }, 60000)) << "no stop text";
    const std::wstring text = Field(page, kReadStopText);
    EXPECT_EQ(text.rfind(L"Чтение остановлено на блоке 2: устройство отказало (код ошибки 51: ", 0), 0u) << Narrow(text);
    EXPECT_TRUE(Contains(text, L").\r\nФайл содержит ровно блоки до него: 0-1, 128 (байт).\r\n"
                               L"Следующие блоки не запрашивались.")) << Narrow(text);
    EXPECT_EQ(ReadAll(dump), EepromBytes(128));
    // The last request on the line is block 2's: nothing behind it was asked for.
    EXPECT_TRUE(WaitUntil([&] { return Contains(Field(main_, kSent), L" 00 04 18 32 02 00 "); }))
        << Narrow(Field(main_, kSent));
    EXPECT_TRUE(WaitUntil([&] { return Contains(Field(main_, kResult), L"Тип ошибки: 4\r\nКоманда: 24\r\n"); }))
        << Narrow(Field(main_, kResult));
    SaveScreenshot(main_, L"test_program_page3_memory_read_stopped");

    Click(main_, kDisconnect);
    ASSERT_TRUE(WaitUntil([&] { return Enabled(main_, kConnect); })) << "not disconnected";
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    ASSERT_NE(WaitForPage(main_, kReadToFile, L"Читать в файл"), nullptr);
    Click(page, kReadToFile);
    ASSERT_TRUE(ChooseFileInDialog(program_.ProcessId(), main_, dump, true));
    ASSERT_TRUE(WaitUntil([&] { return program_.CountCalls("ReadMemory 50 " + Narrow(dump)) == 2; }));
    EXPECT_TRUE(WaitUntil([&] { return ReadAll(dump).size() >= 1024; }, 60000));
    EXPECT_EQ(ReadAll(dump), EepromBytes(1024));
    EXPECT_EQ(Field(page, kReadStopText), L"") << Narrow(Field(page, kReadStopText));
    Exit();
    DeleteFileW(dump.c_str());
}

// An image 320 bytes longer than the program memory of 16384 bytes: blocks 1 to 256 fill it,
// and the device refuses block 257. The upload stops there, without block 258 or the switch
// back, and the page says so; the device stays in the programming mode. A fresh upload of
// an image that fits starts without that text and ends in the main mode.
TEST_F(TestProgramTest, FirmwarePageSaysAtWhichBlockARefusedUploadStoppedAndThatItCanRunAgain)
{
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait());
    ChoosePage(main_, kFirmwarePage);
    const HWND page = WaitForPage(main_, kUploadAuto, L"Прошить автоматически");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return ItemText(page, kModeText) == L"рабочий"; })) << Narrow(ItemText(page, kModeText));
    EXPECT_EQ(Field(page, kUploadStopText), L"");

    constexpr size_t kProgramMemorySize = 16384;
    const auto writeImage = [](const std::wstring& path, size_t size) {
        std::ofstream out(Narrow(path), std::ios::binary);
        for (size_t i = 0; i < size; ++i)
            out.put(static_cast<char>(i * 5 + 1));
    };
    const std::wstring tooLong = TempFile(L"pkl");
    writeImage(tooLong, kProgramMemorySize + 320);
    Click(page, kUploadAuto);
    ASSERT_TRUE(ChooseFileInDialog(program_.ProcessId(), main_, tooLong));
    ASSERT_TRUE(program_.WaitForCall("UploadFirmware " + Narrow(tooLong) + " 1"));
    ASSERT_TRUE(WaitUntil([&] { return !Field(page, kUploadStopText).empty(); }, 4 * kWaitMs)) << "no stop text";
    const std::wstring text = Field(page, kUploadStopText);
    EXPECT_EQ(text.rfind(L"Прошивка остановлена на блоке 257: устройство отказало (код ошибки 51: ", 0), 0u)
        << Narrow(text);
    EXPECT_TRUE(Contains(text, L").\r\nНичего после него не отправлено.\r\n"
                               L"Устройство осталось в режиме программирования. Ту же прошивку можно запустить снова."))
        << Narrow(text);
    // Block 257 (01 01) is the last request on the line.
    EXPECT_TRUE(WaitUntil([&] { return Contains(Field(main_, kSent), L" 00 44 11 00 01 01 "); }))
        << Narrow(Field(main_, kSent));
    SaveScreenshot(main_, L"test_program_page2_firmware_upload_stopped");
    // Shown again, the page asks the device for its mode: still the programming mode.
    ChoosePage(main_, kCommonPage);
    ASSERT_NE(WaitForPage(main_, kGetDeviceType, L"Получить тип устройства"), nullptr);
    ChoosePage(main_, kFirmwarePage);
    ASSERT_NE(WaitForPage(main_, kUploadAuto, L"Прошить автоматически"), nullptr);
    EXPECT_TRUE(WaitUntil([&] { return Contains(ItemText(page, kModeText), L"программирования"); }))
        << Narrow(ItemText(page, kModeText));
    EXPECT_EQ(Field(page, kUploadStopText), text) << "the text stays until the next upload";

    const std::wstring fits = TempFile(L"pks");
    writeImage(fits, 200);
    Click(page, kUploadAuto);
    ASSERT_TRUE(ChooseFileInDialog(program_.ProcessId(), main_, fits));
    ASSERT_TRUE(program_.WaitForCall("UploadFirmware " + Narrow(fits) + " 1"));
    // The switch back is answered with the mode: the upload has ended.
    EXPECT_TRUE(WaitUntil([&] { return ItemText(page, kModeText) == L"рабочий"; }, 4 * kWaitMs))
        << Narrow(ItemText(page, kModeText));
    EXPECT_EQ(Field(page, kUploadStopText), L"") << Narrow(Field(page, kUploadStopText));
    EXPECT_TRUE(Contains(Field(main_, kSent), L" 00 01 12 ")) << Narrow(Field(main_, kSent));
    Exit();
    DeleteFileW(tooLong.c_str());
    DeleteFileW(fits.c_str());
}

// The device acts on a press and on a pulse and then loses the answer: the result keeps
// OnError's lines and adds that the command may have reached the device, and where to look.
// The state request it names shows that the press did switch the computer on.
TEST_F(TestProgramTest, APressOrPulseWhoseAnswerIsLostSaysItMayHaveReachedTheDevice)
{
    const std::wstring lossy = Env(L"PK_EMU_PORT_LOSSY");
    ASSERT_FALSE(lossy.empty()) << "run this program through run-under-wine.sh --answer-faults";
    ASSERT_NO_FATAL_FAILURE(StartProgram());
    ASSERT_NO_FATAL_FAILURE(ConnectAndWait(L"COM" + lossy));
    const HWND common = WaitForPage(main_, kGetDeviceType, L"Получить тип устройства");
    ASSERT_NE(common, nullptr);
    Click(common, kGetState);
    ASSERT_TRUE(WaitUntil([&] { return Contains(Field(main_, kResult), L"Состояние устройства:\r\n"); }))
        << Narrow(Field(main_, kResult));
    ASSERT_TRUE(Contains(Field(main_, kResult), L"0 - состояние компьютера")) << Narrow(Field(main_, kResult));

    ChoosePage(main_, kButtonsPage);
    const HWND buttons = WaitForPage(main_, kPressReset, L"Нажать кнопку RESET");
    ASSERT_NE(buttons, nullptr);
    Click(buttons, kPressPower);
    ASSERT_TRUE(program_.WaitForCall("ButtonsControl 2"));
    ASSERT_TRUE(WaitUntil([&] { return Contains(Field(main_, kResult), L"Команда: 118 (76 hex)\r\n"); }))
        << Narrow(Field(main_, kResult));
    const std::wstring press = Field(main_, kResult);
    EXPECT_EQ(press.rfind(L"Код возврата: ", 0), 0u) << Narrow(press);
    EXPECT_TRUE(Contains(press, L"\r\nОписание ошибки: ")) << Narrow(press);
    EXPECT_TRUE(Contains(press, L"\r\nТип ошибки: 1\r\nКоманда: 118 (76 hex)\r\n"
                                L"Команда могла дойти до устройства, хотя ответ на нее не пришел: состояние устройства "
                                L"покажет кнопка \"Запрос состояния\" на странице \"1. Общие\"\r\n"))
        << Narrow(press);
    SaveScreenshot(main_, L"test_program_page4_buttons_answer_lost");

    // The device did press POWER: once the button is released, the computer is on.
    ChoosePage(main_, kCommonPage);
    ASSERT_NE(WaitForPage(main_, kGetDeviceType, L"Получить тип устройства"), nullptr);
    EXPECT_TRUE(WaitUntil([&] {
        SetDlgItemTextW(main_, kResult, L"");
        Click(common, kGetState);
        if (!WaitUntil([&] { return Contains(Field(main_, kResult), L"Состояние устройства:\r\n"); }))
            return false;
        return Contains(Field(main_, kResult), L"1 - состояние компьютера");
    })) << Narrow(Field(main_, kResult));

    ChoosePage(main_, kPowerPage);
    const HWND power = WaitForPage(main_, kSetRelays, L"Установить состояние");
    ASSERT_NE(power, nullptr);
    PressButton(power, kRelay2);
    PressButton(power, kRelay2Mask);
    ASSERT_TRUE(WaitUntil([&] { return SendMessageW(GetDlgItem(power, kRelay2Mask), BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    SetItemText(power, kImpulseTime, L"500");
    Click(power, kPulseRelays);
    ASSERT_TRUE(program_.WaitForCall("PIImpulseRelayState 34 500"));
    ASSERT_TRUE(WaitUntil([&] { return Contains(Field(main_, kResult), L"Команда: 120 (78 hex)\r\n"); }))
        << Narrow(Field(main_, kResult));
    EXPECT_TRUE(Contains(Field(main_, kResult), L"\r\nТип ошибки: 1\r\nКоманда: 120 (78 hex)\r\n"
                                              L"Команда могла дойти до устройства, хотя ответ на нее не пришел: "
                                              L"состояние реле покажет кнопка \"Запрос состояния\" на странице "
                                              L"\"8. Power Interrupter\"\r\n"))
        << Narrow(Field(main_, kResult));
    SaveScreenshot(main_, L"test_program_page7_pulse_answer_lost");
    Exit();
}

}  // namespace
}  // namespace pk::test::ui

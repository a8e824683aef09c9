// The connection properties dialog behind ShowPropertyDlg, worked through its window as a
// person would, against the runner's emulators.
#include <gtest/gtest.h>
#include <windows.h>
#include <ocidl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "PeltaKestra17Drv.h"
#include "tests/windows/connection_points.h"
#include "driver/dialogs/dialog_ids.h"
#include "driver_call.h"
#include "emulator_set.h"
#include "pk_version.h"
#include "captions.h"
#include "screenshot.h"
#include "window_control.h"

namespace pk::test::ui {
namespace {

constexpr const wchar_t* kCaption = kPropertiesCaption;
constexpr wchar_t kConnected[] = L"Соединение установлено";
constexpr wchar_t kNotConnected[] = L"Соединение не установлено";

struct Returned {
    BYTE port;
    LONG baudRate, timeoutByte, timeoutCmd;
    bool operator==(const Returned& o) const
    {
        return port == o.port && baudRate == o.baudRate && timeoutByte == o.timeoutByte && timeoutCmd == o.timeoutCmd;
    }
};

// gtest finds this function through the namespace of Returned. The port is cast to int because a
// BYTE would print as a character: port 7 would be a control code.
void PrintTo(const Returned& r, std::ostream* out)
{
    *out << "{" << int(r.port) << ", " << r.baudRate << ", " << r.timeoutByte << ", " << r.timeoutCmd << "}";
}

// Two threads work here: the call's thread creates the driver and sits in ShowPropertyDlg, while
// the test's thread drives the window. What the call's thread writes (returned_, before_, after_,
// stream_) may be read by the test's thread once the call is done or, for before_ and stream_,
// once published_ is set.
class ConnectionDialogTest : public ::testing::Test {
protected:
    EmulatorSet emulators_;
    // Values that no test expects: a call that fills in nothing cannot pass for Cancel's {0, 0, 0,
    // 0}.
    Returned returned_{0xEE, -1, -1, -1};
    // For OpenWithEventsPoint: the point's connections before the dialog opens and after it
    // closes, and the point marshaled from the call's apartment.
    ULONG before_ = 99, after_ = 99;
    IStream* stream_ = nullptr;
    std::atomic<bool> published_{false};
    // Declared after the fields its thread writes to: members are destroyed in reverse order, so
    // the DriverCall joins its thread while they still exist.
    std::unique_ptr<DriverCall> call_;
    HWND dialog_ = nullptr;

    void SetUp() override
    {
        ASSERT_NE(emulators_.Port(EmulatorKind::Named19200), 0u) << "run this program through run-under-wine.sh";
    }

    // `beforeShow` and `afterShow` run on the call's thread with the object, around
    // ShowPropertyDlg.
    void Open(const std::function<void(IPeltaKestra17*)>& beforeShow = {},
              const std::function<void(IPeltaKestra17*)>& afterShow = {})
    {
        // The callbacks are captured by copy, since Open returns while the call goes on and
        // references to its parameters would dangle. An empty std::function, the default, is
        // skipped.
        call_ = std::make_unique<DriverCall>([this, beforeShow, afterShow](IPeltaKestra17* driver) {
            if (beforeShow)
                beforeShow(driver);
            const HRESULT result = driver->ShowPropertyDlg(&returned_.port, &returned_.baudRate,
                                                           &returned_.timeoutByte, &returned_.timeoutCmd);
            if (afterShow)
                afterShow(driver);
            return result;
        });
        dialog_ = WaitForDialog(kCaption);
        ASSERT_NE(dialog_, nullptr) << "no dialog \"Свойства подключения\"";
    }

    void ExpectReturned(const Returned& expected)
    {
        // The wait comes first: returned_ is a plain field, complete once the call is done.
        ASSERT_TRUE(call_->WaitDone(kWaitMs)) << "ShowPropertyDlg did not return";
        EXPECT_EQ(call_->Result(), S_OK);
        EXPECT_EQ(returned_, expected);
    }

    void Choose(const std::wstring& port, const std::wstring& speed, const std::wstring& byteTimeout,
                const std::wstring& commandTimeout)
    {
        ASSERT_TRUE(SelectComboItem(dialog_, IDC_PORT_LIST, port)) << "no entry " << std::string(port.begin(), port.end());
        ASSERT_TRUE(SelectComboItem(dialog_, IDC_SPEED_LIST, speed));
        SetItemText(dialog_, IDC_BYTE_TIMEOUT, byteTimeout);
        SetItemText(dialog_, IDC_COMMAND_TIMEOUT, commandTimeout);
    }

    // Clicks `button`, expects the error box with `text` over the dialog, and closes it.
    void ExpectRefusal(int button, const std::wstring& text)
    {
        Click(dialog_, button);
        const MessageBoxSeen box = WaitForMessageBox(kErrorCaption);
        ASSERT_NE(box.window, nullptr) << "no message box";
        EXPECT_EQ(box.text, text);
        EXPECT_EQ(box.owner, dialog_);
        EXPECT_TRUE(DismissMessageBox(box.window));
        EXPECT_TRUE(IsWindow(dialog_)) << "the dialog must stay open";
    }

    // Opens the dialog with the driver's event point in reach of the test's thread, through a
    // marshaled pointer as COM demands from another apartment: the dialog's sink is what the
    // point holds while the dialog is open. Null when the point cannot be had.
    IConnectionPoint* OpenWithEventsPoint()
    {
        Open(
            [this](IPeltaKestra17* driver) {
                IConnectionPoint* point = EventsPoint(driver);
                before_ = CountConnections(point);
                if (point != nullptr) {
                    // A raw pointer must not cross apartments. The stream carries a marshaled
                    // reference of its own, so `point` can be released at once.
                    CoMarshalInterThreadInterfaceInStream(IID_IConnectionPoint, point, &stream_);
                    point->Release();
                }
                // Set even without a point, so that the waiting thread does not sit out its time
                // limit; a null stream_ then tells it that there is nothing to fetch.
                published_ = true;
            },
            [this](IPeltaKestra17* driver) {
                IConnectionPoint* point = EventsPoint(driver);
                after_ = CountConnections(point);
                if (point != nullptr)
                    point->Release();
            });
        IConnectionPoint* remote = nullptr;
        // The order matters: stream_ is read after published_ is seen. Unmarshaling gives this
        // thread a proxy whose calls run on the call's thread, served by the message loop of the
        // open dialog. CoGetInterfaceAndReleaseStream also disposes of the stream.
        if (dialog_ != nullptr && WaitUntil([&] { return published_.load(); }) && stream_ != nullptr)
            CoGetInterfaceAndReleaseStream(stream_, IID_IConnectionPoint, reinterpret_cast<void**>(&remote));
        return remote;
    }

    // Runs the connection test and returns the result field's new text.
    std::wstring TestConnection()
    {
        // Emptied so that text found later is new. COM7 at 9600 and then COM2 both end in
        // kNotConnected; with the old text left in place, the second wait would end at once. If no
        // text comes in time, the empty result matches neither outcome.
        SetItemText(dialog_, IDC_TEST_RESULT, L"");
        Click(dialog_, IDC_TEST_CONNECTION);
        WaitUntil([&] { return !ItemText(dialog_, IDC_TEST_RESULT).empty(); });
        return ItemText(dialog_, IDC_TEST_RESULT);
    }
};

TEST_F(ConnectionDialogTest, OpensWithPortsSpeedsTimeoutsAndVersionAndCancelGivesZeros)
{
    Open();
    // COM8 exists but refuses to open and COM9 does not exist: neither is offered.
    EXPECT_EQ(ComboItems(dialog_, IDC_PORT_LIST),
              (std::vector<std::wstring>{L"COM1", L"COM2", L"COM3", L"COM4", L"COM5", L"COM6", L"COM7"}));
    EXPECT_EQ(ComboSelection(dialog_, IDC_PORT_LIST), L"COM1");
    EXPECT_EQ(ComboItems(dialog_, IDC_SPEED_LIST),
              (std::vector<std::wstring>{L"2400", L"4800", L"9600", L"19200", L"38400", L"57600", L"115200"}));
    EXPECT_EQ(ComboSelection(dialog_, IDC_SPEED_LIST), L"9600");
    EXPECT_EQ(ItemText(dialog_, IDC_BYTE_TIMEOUT), L"200");
    EXPECT_EQ(ItemText(dialog_, IDC_COMMAND_TIMEOUT), L"500");
    EXPECT_EQ(ItemText(dialog_, IDC_DRIVER_VERSION), PK_VERSION_WIDE_TEXT);
    EXPECT_EQ(ItemText(dialog_, IDC_TEST_RESULT), L"");
    for (int id : {IDC_TEST_CONNECTION, IDC_FIND_DEVICE, IDC_DEFAULTS, IDOK, IDCANCEL})
        EXPECT_TRUE(IsItemVisible(dialog_, id)) << id;
    for (int id : {IDC_APPLY_SETTINGS, IDC_LOG_FILE, IDC_ABOUT})
        EXPECT_FALSE(IsItemVisible(dialog_, id)) << id;

    // Differs from the opening values in all four fields, so zeros show that Cancel drops the
    // choice. The call still returns S_OK, which leaves the zeros as the sign of Cancel.
    Choose(L"COM7", L"19200", L"300", L"900");
    Click(dialog_, IDCANCEL);
    ExpectReturned({0, 0, 0, 0});
}

TEST_F(ConnectionDialogTest, OkRefusesWhatIsMissingThenReturnsTheChoice)
{
    Open();
    // Each row has one thing wrong, so one message fits it. The time-out fields are rewritten with
    // the number read from them: "abc" and "" give 0, " 150ms" gives 150, and "-20" stays. Zero
    // and negative numbers count as not set. In the fifth row the byte time-out passes as 150 and
    // is rewritten although the command time-out is refused.
    const struct {
        const wchar_t *port, *speed, *byteTimeout, *commandTimeout;
        const wchar_t* message;
        const wchar_t *byteAfter, *commandAfter;  // the fields after the check
    } cases[] = {
        {L"", L"9600", L"200", L"500", L"Не выбран COM порт", L"200", L"500"},
        {L"COM1", L"", L"200", L"500", L"Не выбрана скорость обмена", L"200", L"500"},
        {L"COM1", L"9600", L"abc", L"500", L"Не задан тайм-аут байта", L"0", L"500"},
        {L"COM1", L"9600", L"-20", L"500", L"Не задан тайм-аут байта", L"-20", L"500"},
        {L"COM1", L"9600", L" 150ms", L"-5", L"Не задан тайм-аут команды", L"150", L"-5"},
        {L"COM1", L"9600", L"150", L"", L"Не задан тайм-аут команды", L"150", L"0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        Choose(c.port, c.speed, c.byteTimeout, c.commandTimeout);
        ExpectRefusal(IDOK, c.message);
        EXPECT_EQ(ItemText(dialog_, IDC_BYTE_TIMEOUT), c.byteAfter);
        EXPECT_EQ(ItemText(dialog_, IDC_COMMAND_TIMEOUT), c.commandAfter);
    }

    // A leading space and a plus sign are accepted: the results are 250 and 700.
    Choose(L"COM7", L"19200", L" 250", L"+700");
    Click(dialog_, IDOK);
    ExpectReturned({7, 19200, 250, 700});
}

TEST_F(ConnectionDialogTest, DefaultsThenOkGiveTheFirstPort9600And200And500)
{
    Open();
    Choose(L"COM3", L"2400", L"1", L"2");
    Click(dialog_, IDC_DEFAULTS);
    // The command time-out turning from 2 to 500 is taken as the sign that the click was handled;
    // the other fields are read right after.
    EXPECT_TRUE(WaitUntil([&] { return ItemText(dialog_, IDC_COMMAND_TIMEOUT) == L"500"; }));
    EXPECT_EQ(ComboSelection(dialog_, IDC_PORT_LIST), L"COM1");
    EXPECT_EQ(ComboSelection(dialog_, IDC_SPEED_LIST), L"9600");
    EXPECT_EQ(ItemText(dialog_, IDC_BYTE_TIMEOUT), L"200");
    Click(dialog_, IDOK);
    ExpectReturned({1, 9600, 200, 500});
}

TEST_F(ConnectionDialogTest, ConnectionTestShowsWhetherTheDeviceAnswers)
{
    Open();
    // COM1 answers at 9600 and COM7 at 19200. Swapping the speeds must fail, which shows that the
    // connection test uses the selected speed and not a fixed one.
    const struct {
        const wchar_t *port, *speed;
        const wchar_t* result;
    } cases[] = {
        {L"COM1", L"9600", kConnected},
        {L"COM1", L"19200", kNotConnected},
        {L"COM7", L"19200", kConnected},
        {L"COM7", L"9600", kNotConnected},
        {L"COM2", L"9600", kNotConnected},  // silent
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        Choose(c.port, c.speed, L"200", L"500");
        EXPECT_EQ(TestConnection(), c.result);
        if (&c == cases)
            EXPECT_TRUE(SaveScreenshot(dialog_, L"connection_properties"));
    }
    Click(dialog_, IDCANCEL);
    ExpectReturned({0, 0, 0, 0});
}

// Without a port the test says so, as OK does; a negative time-out is refused, as OK does,
// rather than handed to the port as an unsigned wait of weeks.
TEST_F(ConnectionDialogTest, ConnectionTestRefusesWhatOkRefuses)
{
    Open();
    const struct {
        const wchar_t *port, *byteTimeout, *commandTimeout;
        const wchar_t* message;
    } cases[] = {
        {L"", L"200", L"500", L"Не выбран COM порт"},
        {L"COM1", L"0", L"500", L"Не задан тайм-аут байта"},
        {L"COM1", L"200", L"-5", L"Не задан тайм-аут команды"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
        Choose(c.port, L"9600", c.byteTimeout, c.commandTimeout);
        // Emptied before the click, so text found afterwards would have to come from a probe.
        SetItemText(dialog_, IDC_TEST_RESULT, L"");
        ExpectRefusal(IDC_TEST_CONNECTION, c.message);
        EXPECT_EQ(ItemText(dialog_, IDC_TEST_RESULT), L"") << "no probe may have run";
    }
    Click(dialog_, IDCANCEL);
    ExpectReturned({0, 0, 0, 0});
}

TEST_F(ConnectionDialogTest, SearchFillsPortAndSpeed)
{
    Open();
    Click(dialog_, IDC_FIND_DEVICE);
    HWND search = WaitForDialog(kSearchCaption);
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(GetWindow(search, GW_OWNER), dialog_);
    const HWND list = GetDlgItem(search, IDC_SEARCH_ROWS);
    const int row = FindRow(list, L"COM7");
    ASSERT_GE(row, 0);
    // Ticks COM7 and clears the other rows, so the search is limited to the one device the test
    // waits for.
    for (int r = 0; r < ListRowCount(list); ++r)
        TickRow(list, r, r == row);
    Click(search, IDC_START_SEARCH);
    ASSERT_TRUE(WaitUntil([&] { return ListCell(list, row, 2) == L"Кестра 19200"; }));
    SelectRow(list, row);
    Click(search, IDC_CHOOSE_DEVICE);
    ASSERT_TRUE(WaitForClose(search));
    EXPECT_EQ(ComboSelection(dialog_, IDC_PORT_LIST), L"COM7");
    EXPECT_EQ(ComboSelection(dialog_, IDC_SPEED_LIST), L"19200");

    // A search closed without a choice changes nothing.
    Click(dialog_, IDC_FIND_DEVICE);
    search = WaitForDialog(kSearchCaption);
    ASSERT_NE(search, nullptr);
    Click(search, IDC_CLOSE_SEARCH);
    ASSERT_TRUE(WaitForClose(search));
    EXPECT_EQ(ComboSelection(dialog_, IDC_PORT_LIST), L"COM7");
    EXPECT_EQ(ComboSelection(dialog_, IDC_SPEED_LIST), L"19200");

    // The time-outs returned are still the opening 200 and 500: the search sets port and speed
    // alone.
    Click(dialog_, IDOK);
    ExpectReturned({7, 19200, 200, 500});
}

// The sink joins the object's connection point while the dialog is open and leaves it when
// the dialog ends.
TEST_F(ConnectionDialogTest, EventSinkIsConnectedExactlyWhileTheDialogIsOpen)
{
    IConnectionPoint* remote = OpenWithEventsPoint();
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(CountConnections(remote), 1u);
    // Released while the dialog is open: once the call returns, its thread leaves COM and the
    // proxy would have no apartment to reach.
    remote->Release();

    Click(dialog_, IDCANCEL);
    ExpectReturned({0, 0, 0, 0});
    // ExpectReturned has waited for the call, so afterShow has run by now; the starting value 99
    // would mean that a callback did not.
    EXPECT_EQ(before_, 0u);
    EXPECT_EQ(after_, 0u);
}

// The sink has no type information, so a name it is asked for is unknown: the answer says
// so and every id is DISPID_UNKNOWN, rather than success with the ids left as they were.
TEST_F(ConnectionDialogTest, EventSinkAnswersNamesAsUnknown)
{
    IConnectionPoint* remote = OpenWithEventsPoint();
    ASSERT_NE(remote, nullptr);
    IEnumConnections* connections = nullptr;
    ASSERT_EQ(remote->EnumConnections(&connections), S_OK);
    CONNECTDATA data{};
    ULONG fetched = 0;
    // Next returns S_OK when it delivers the one entry asked for, here the dialog's sink. It adds
    // a reference to data.pUnk for the caller, hence the Release below.
    ASSERT_EQ(connections->Next(1, &data, &fetched), S_OK);
    connections->Release();
    IDispatch* sink = nullptr;
    ASSERT_EQ(data.pUnk->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&sink)), S_OK);
    data.pUnk->Release();

    UINT infoCount = 99;
    EXPECT_EQ(sink->GetTypeInfoCount(&infoCount), S_OK);
    EXPECT_EQ(infoCount, 0u);
    // GetIDsOfNames takes the member's name first and its parameters' names after it. The cast is
    // needed because the array's element type is not const.
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"OnError"), const_cast<LPOLESTR>(L"resultCode")};
    // 1234 is no expected answer, so ids left untouched fail the checks.
    DISPID ids[2] = {1234, 1234};
    EXPECT_EQ(sink->GetIDsOfNames(IID_NULL, names, 2, LOCALE_USER_DEFAULT, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_UNKNOWN);
    EXPECT_EQ(ids[1], DISPID_UNKNOWN);
    sink->Release();
    remote->Release();

    Click(dialog_, IDCANCEL);
    ExpectReturned({0, 0, 0, 0});
}

}  // namespace
}  // namespace pk::test::ui

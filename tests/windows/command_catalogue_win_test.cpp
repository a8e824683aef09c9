// Every method's request, as the frame that reaches the line, and the methods that answer
// locally.
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "driver_fixture.h"
#include "pk_version.h"

namespace pk::test {
namespace {

using Bytes = std::vector<uint8_t>;

// Each test starts with a driver already connected to the emulator in its Ok kind, so the first
// frame a test causes is frame 0 of SentFrames() and its answer is the first kOnResponseReceived.
class CommandCatalogueTest : public DriverTest {
protected:
    void SetUp() override
    {
        // The base fixture is set up first, because Connect works on what it prepares. A failed
        // ASSERT here makes gtest skip the test body.
        DriverTest::SetUp();
        ASSERT_EQ(Connect(EmulatorKind::Ok), S_OK);
    }

    // The message (command byte and data) of the next frame written.
    Bytes NextMessage(size_t index)
    {
        // WaitFor takes a total, not an increment: for index 3 it waits until four kOnCommandSent
        // events have been recorded. On a timeout the empty result matches no expected message, so
        // the caller's comparison fails by itself.
        if (!sink_.WaitFor(kOnCommandSent, index + 1))
            return {};
        const Bytes frame = SentFrames().at(index);
        // Four bytes precede the message, the last of them its length, and one checksum byte
        // follows it. GetState's one-byte message therefore makes a frame of 1 + 5 = 6 bytes.
        EXPECT_EQ(frame.size(), size_t(frame[3]) + 5);
        EXPECT_EQ(frame.back(), [&] {
            uint8_t sum = 0;
            // The XOR leaves out the first byte and the checksum itself. For 02 01 00 01 01 01 it
            // is 01 ^ 00 ^ 01 ^ 01 = 01, which equals the last byte.
            for (size_t i = 1; i + 1 < frame.size(); ++i)
                sum ^= frame[i];
            return sum;
        }());
        return Bytes(frame.begin() + 4, frame.end() - 1);
    }
};

TEST_F(CommandCatalogueTest, EveryMethodQueuesItsRequest)
{
    // The bytes run from 1 to 45, all different, so a shifted or wrongly cut value shows up in the
    // comparison.
    Bytes fortyFive(45);
    for (size_t i = 0; i < fortyFive.size(); ++i)
        fortyFive[i] = uint8_t(i + 1);
    // The lambdas below capture these variants by reference, so they must live until the loop has
    // made its calls.
    ByteArrayVariant longValue(fortyFive);
    ByteArrayVariant emptyValue({});
    // The row travels low byte first and ahead of the field: table 1, field 3, row 2 becomes 01,
    // 02 00, 03. Only the first 40 of the 45 value bytes are expected after these five, and the
    // call still counts as accepted.
    Bytes fortyFiveSent{0x0A, 0x01, 0x02, 0x00, 0x03};
    fortyFiveSent.insert(fortyFiveSent.end(), fortyFive.begin(), fortyFive.begin() + 40);

    // The order of the cases matters, since a case's position is also the number of its frame and
    // of its answer. A new case must send exactly one frame and get one answer, or all later cases
    // are compared with the wrong frame. Two pairs share a request on purpose: GetState and
    // ResetWatchDog both send 0x75, and SetDeviceMode(0) sends the same 0x12 as SetDeviceMode(18).
    const struct {
        const char* name;
        // std::function gives calls with different methods and arguments one type, so they fit in
        // one table.
        std::function<HRESULT()> call;
        Bytes message;
    } cases[] = {
        {"Reset", [&] { return driver_->Reset(); }, {0x15}},
        {"GetDeviceType", [&] { return driver_->GetDeviceType(); }, {0x01}},
        {"GetPortSettings", [&] { return driver_->GetPortSettings(); }, {0x02}},
        {"GetDeviceMode", [&] { return driver_->GetDeviceMode(); }, {0x13}},
        {"GetState", [&] { return driver_->GetState(); }, {0x75}},
        {"ResetWatchDog", [&] { return driver_->ResetWatchDog(); }, {0x75}},
        {"ButtonsControl(4)", [&] { return driver_->ButtonsControl(4); }, {0x76, 0x04}},
        {"SetDeviceMode(16)", [&] { return driver_->SetDeviceMode(16); }, {0x10}},
        {"SetDeviceMode(18)", [&] { return driver_->SetDeviceMode(18); }, {0x12}},
        {"SetDeviceMode(0)", [&] { return driver_->SetDeviceMode(0); }, {0x12}},
        {"GetTableStruct(7)", [&] { return driver_->GetTableStruct(7); }, {0x0D, 0x07}},
        {"GetFieldStruct(1, 2)", [&] { return driver_->GetFieldStruct(1, 2); }, {0x0E, 0x01, 0x02}},
        {"TableInit", [&] { return driver_->TableInit(); }, {0x0C}},
        {"GetFieldValue(3, 2, 258)", [&] { return driver_->GetFieldValue(3, 2, 258); }, {0x0B, 0x03, 0x02, 0x01, 0x02}},
        {"GetFieldValue(3, 1, 0)", [&] { return driver_->GetFieldValue(3, 1, 0); }, {0x0B, 0x03, 0x00, 0x00, 0x01}},
        {"GetFieldValue(3, 1, 65535)", [&] { return driver_->GetFieldValue(3, 1, 65535); },
         {0x0B, 0x03, 0xFF, 0xFF, 0x01}},
        {"GetProgMemorySize", [&] { return driver_->GetProgMemorySize(); }, {0x17, 0x31}},
        {"GetDataMemorySize", [&] { return driver_->GetDataMemorySize(); }, {0x17, 0x30}},
        {"GetEEPROMMemorySize", [&] { return driver_->GetEEPROMMemorySize(); }, {0x17, 0x32}},
        {"SetFieldValue 45 bytes", [&] { return driver_->SetFieldValue(1, 3, 2, longValue.get()); }, fortyFiveSent},
        {"SetFieldValue empty, row 65535", [&] { return driver_->SetFieldValue(1, 3, 65535, emptyValue.get()); },
         {0x0A, 0x01, 0xFF, 0xFF, 0x03}},
        {"SetFieldValue empty, row 0", [&] { return driver_->SetFieldValue(1, 3, 0, emptyValue.get()); },
         {0x0A, 0x01, 0x00, 0x00, 0x03}},
        {"PISetRelayState(0x22)", [&] { return driver_->PISetRelayState(0x22); }, {0x77, 0x22}},
        {"PIImpulseRelayState(0x31, 65535)", [&] { return driver_->PIImpulseRelayState(0x31, 65535); },
         {0x78, 0x31, 0xFF, 0xFF}},
        {"PIImpulseRelayState(0x31, 0)", [&] { return driver_->PIImpulseRelayState(0x31, 0); }, {0x78, 0x31, 0, 0}},
        {"PIGetRelayState", [&] { return driver_->PIGetRelayState(); }, {0x79}},
        // Last, every speed of the list: the device and the driver take each new speed after
        // its answer, so the next request travels at it.
        {"SetPortSettings(2400, 50)", [&] { return driver_->SetPortSettings(2400, 50); }, {0x03, 0x00, 50, 0, 0, 0}},
        {"SetPortSettings(4800, 50)", [&] { return driver_->SetPortSettings(4800, 50); }, {0x03, 0x01, 50, 0, 0, 0}},
        {"SetPortSettings(19200, 50)", [&] { return driver_->SetPortSettings(19200, 50); }, {0x03, 0x03, 50, 0, 0, 0}},
        {"SetPortSettings(38400, 50)", [&] { return driver_->SetPortSettings(38400, 50); }, {0x03, 0x04, 50, 0, 0, 0}},
        {"SetPortSettings(57600, 50)", [&] { return driver_->SetPortSettings(57600, 50); }, {0x03, 0x05, 50, 0, 0, 0}},
        {"SetPortSettings(115200, 50)", [&] { return driver_->SetPortSettings(115200, 50); },
         {0x03, 0x06, 50, 0, 0, 0}},
        {"SetPortSettings(9600, 200)", [&] { return driver_->SetPortSettings(9600, 200); }, {0x03, 0x02, 0xC8, 0, 0, 0}},
    };
    size_t index = 0;
    for (const auto& c : cases) {
        const HRESULT hr = c.call();
        // E_FAIL does not mean that the request was dropped: a call also returns it while the
        // driver holds a device error from an earlier answer, as after asking for table 7, which
        // the device does not have. The frame check below decides whether the request went out.
        // E_INVALIDARG would fail here.
        EXPECT_TRUE(hr == S_OK || hr == E_FAIL) << c.name;
        EXPECT_EQ(NextMessage(index), c.message) << c.name;
        // Waiting for the answer keeps one request on the line at a time and lets a new port speed
        // take effect before the next call. It is an ASSERT because the later indexes mean nothing
        // once an answer is missing.
        ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, index + 1)) << c.name;
        ++index;
    }
}

TEST_F(CommandCatalogueTest, CommonMessageAsMessageOrAsWholeFrame)
{
    // With 1 as the second argument the bytes are only the message, and the driver adds the header
    // and the checksum.
    ByteArrayVariant message({0x01});
    ASSERT_EQ(driver_->SendCommonMessage(message.get(), 1), S_OK);
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, 1)) << History();
    // With 0 the bytes are a whole frame, but its second byte and its checksum are both 0 here.
    // The driver fills them in: the second byte goes out as 02, the number after the first frame's
    // 01, and the checksum becomes 02 ^ 00 ^ 01 ^ 01 = 02.
    ByteArrayVariant frame({0x02, 0x00, 0x00, 0x01, 0x01, 0x00});
    ASSERT_EQ(driver_->SendCommonMessage(frame.get(), 0), S_OK);
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived, 2)) << History();
    const auto frames = SentFrames();
    EXPECT_EQ(frames[0], (Bytes{0x02, 0x01, 0x00, 0x01, 0x01, 0x01}));
    EXPECT_EQ(frames[1], (Bytes{0x02, 0x02, 0x00, 0x01, 0x01, 0x02}));
}

TEST_F(CommandCatalogueTest, BytesThatCannotTravelAreRefusedWithInvalidArg)
{
    VARIANT empty;
    VariantInit(&empty);
    VARIANT number;
    V_VT(&number) = VT_I4;
    V_I4(&number) = 1;
    // The test owns this array. The VARIANT below only points at it and is not cleared, so the
    // single SafeArrayDestroy at the end frees it.
    SAFEARRAY* longs = SafeArrayCreateVector(VT_I4, 0, 2);
    VARIANT longArray;
    V_VT(&longArray) = VT_ARRAY | VT_I4;
    V_ARRAY(&longArray) = longs;
    // The sizes sit just outside the limits. The length is one byte, so a message holds 1 to 255
    // bytes and a whole frame 6 to 260; 256, 5 and 261 each miss by one.
    ByteArrayVariant nothing({});
    ByteArrayVariant tooLong(Bytes(256, 0x01));
    ByteArrayVariant shortFrame({0x02, 0x00, 0x00, 0x01, 0x01});
    ByteArrayVariant overlongFrame(Bytes(261, 0x02));
    ByteArrayVariant megabyteFrame(Bytes(1 << 20, 0x02));

    const struct {
        const char* name;
        VARIANT* value;
        LONG complete;
    } cases[] = {
        {"no value", nullptr, 1},          {"empty variant", &empty, 1},
        {"a number", &number, 1},          {"array of longs", &longArray, 1},
        {"empty message", nothing.get(), 1}, {"256-byte message", tooLong.get(), 1},
        {"empty frame", nothing.get(), 0}, {"five-byte frame", shortFrame.get(), 0},
        {"261-byte frame", overlongFrame.get(), 0}, {"1 MB frame", megabyteFrame.get(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(driver_->SendCommonMessage(c.value, c.complete), E_INVALIDARG) << c.name;
    // SetFieldValue refuses a value that is not a byte array in the same way. An empty byte array
    // is accepted there, unlike an empty message here.
    EXPECT_EQ(driver_->SetFieldValue(0, 0, 0, &number), E_INVALIDARG);
    EXPECT_EQ(driver_->SetFieldValue(0, 0, 0, nullptr), E_INVALIDARG);

    // Nothing of it reached the line.
    driver_->GetState();
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived)) << History();
    // The one frame is GetState's; the twelve refused calls before it add none.
    EXPECT_EQ(SentFrames().size(), 1u);
    SafeArrayDestroy(longs);
}

// A row or a pulse time outside two bytes, or a speed the device does not know, would have
// gone out cut to another row, another time or the speed 2400: each is refused and nothing
// of it reaches the line or the device.
TEST_F(CommandCatalogueTest, NumbersThatCannotTravelAreRefusedAndNothingIsSent)
{
    constexpr BYTE kRelays = 2, kPulseLength = 2;  // table "Реле", row n for relay n + 1
    // 0x03E8 is 1000, low byte first. It differs from the factory value of 500, so a write that
    // got through would show when the field is read back.
    ByteArrayVariant thousand({0xE8, 0x03});
    // Cut to two bytes, row 65536 and row -2^31 would become row 0, row -1 would become 65535 and
    // a time of 70000 would become 4464. The largest value that fits, 65535, is accepted in the
    // catalogue test above.
    const struct {
        const char* name;
        std::function<HRESULT()> call;
    } cases[] = {
        {"GetFieldValue row 65536", [&] { return driver_->GetFieldValue(kRelays, kPulseLength, 65536); }},
        {"GetFieldValue row -1", [&] { return driver_->GetFieldValue(kRelays, kPulseLength, -1); }},
        {"GetFieldValue row 2^31 - 1", [&] { return driver_->GetFieldValue(kRelays, kPulseLength, INT_MAX); }},
        {"SetFieldValue row 65536", [&] { return driver_->SetFieldValue(kRelays, kPulseLength, 65536, thousand.get()); }},
        {"SetFieldValue row -1", [&] { return driver_->SetFieldValue(kRelays, kPulseLength, -1, thousand.get()); }},
        {"SetFieldValue row -2^31", [&] { return driver_->SetFieldValue(kRelays, kPulseLength, INT_MIN, thousand.get()); }},
        {"PIImpulseRelayState time 70000", [&] { return driver_->PIImpulseRelayState(0x10, 70000); }},
        {"PIImpulseRelayState time 65536", [&] { return driver_->PIImpulseRelayState(0x10, 65536); }},
        {"PIImpulseRelayState time -1", [&] { return driver_->PIImpulseRelayState(0x10, -1); }},
        {"SetPortSettings(12345, 1)", [&] { return driver_->SetPortSettings(12345, 1); }},
        {"SetPortSettings(0, 200)", [&] { return driver_->SetPortSettings(0, 200); }},
        {"SetPortSettings(-9600, 200)", [&] { return driver_->SetPortSettings(-9600, 200); }},
        {"SetPortSettings(9601, 200)", [&] { return driver_->SetPortSettings(9601, 200); }},
        {"SetPortSettings(230400, 200)", [&] { return driver_->SetPortSettings(230400, 200); }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), E_INVALIDARG) << c.name;

    // Requests queued behind them, at the back: once they are answered, whatever was queued
    // before them has gone out. The device still holds relay 1's own pulse length (row 0 was
    // not written) and relay 1 is still on (no pulse switched it off).
    driver_->GetFieldValue(kRelays, kPulseLength, 0);
    driver_->PIGetRelayState();
    // The relay request is queued second, so its event means that the field value has been
    // answered too.
    ASSERT_TRUE(sink_.WaitFor(kOnGetRelayState)) << History();
    const auto frames = SentFrames();
    // This must stop the test on failure, because the lines below index both frames. Byte 4 is the
    // command, right after the four header bytes.
    ASSERT_EQ(frames.size(), 2u) << History();
    EXPECT_EQ(frames[0][4], 0x0B);
    EXPECT_EQ(frames[1][4], 0x79);
    const auto values = sink_.EventsWithId(kOnGetFieldValue);
    ASSERT_EQ(values.size(), 1u) << History();
    EXPECT_EQ(values[0].args[2].number, 0);
    // F4 01 is 0x01F4 = 500. A write to row 65536 or -2^31 cut to row 0 would have left E8 03
    // here.
    EXPECT_EQ(values[0].args[3].bytes, (Bytes{0xF4, 0x01})) << "500 ms, the factory value";
    // Argument 0 of this event is the command and the relay states follow it, so relay 1 is
    // argument 1.
    EXPECT_EQ(sink_.EventsWithId(kOnGetRelayState).at(0).args[1].number, 1) << "relay 1";
}

TEST_F(CommandCatalogueTest, DriverVersionAndGetDumpAnswerLocally)
{
    BSTR version = nullptr;
    // The driver allocates the string and the caller frees it with SysFreeString.
    EXPECT_EQ(driver_->GetDriverVersion(&version), S_OK);
    EXPECT_STREQ(version, PK_VERSION_WIDE_TEXT);
    SysFreeString(version);
    BSTR name = SysAllocString(L"dump.bin");
    EXPECT_EQ(driver_->GetDump(0x30, name), S_OK);
    SysFreeString(name);
    driver_->GetState();
    ASSERT_TRUE(sink_.WaitFor(kOnResponseReceived)) << History();
    // GetState is sent only to give the line something to answer. Its frame is the only one, so
    // neither call above sent a request.
    EXPECT_EQ(SentFrames().size(), 1u);
}

TEST_F(CommandCatalogueTest, ErrorDescriptions)
{
    // The device flag picks the method, because the two code ranges are separate: 1 has a text of
    // its own as a driver code. Codes without a text, such as device code 52, which follows the
    // known 0x33 (51), get the fallback text.
    const struct {
        bool device;
        ULONG code;
        const wchar_t* text;
    } cases[] = {
        {true, 0x00, L"Ошибок нет"},
        {true, 0x33, L"Некорректные параметры в команде"},
        {true, 0x37, L"Команда не поддерживается в данной реализации"},
        {true, 0x5D, L"Таблица не определена"},
        {true, 0x5E, L"Строка не определена"},
        {true, 0x5F, L"Поле не определено"},
        {true, 0x7A, L"Поле не редактируется"},
        {true, 0x7E, L"Неверное значение в поле длины"},
        {true, 52, L"Нет описания для данного кода ошибки"},
        {true, 255, L"Нет описания для данного кода ошибки"},
        {false, 0, L"Ошибок нет"},
        {false, 1, L"Нет связи"},
        {false, 2, L"Нет описания для данного кода ошибки"},
        {false, 273, L"Нет описания для данного кода ошибки"},
        {false, 0xFFFFFFFF, L"Нет описания для данного кода ошибки"},
    };
    for (const auto& c : cases) {
        // Set to null on each pass, so a call that leaves it alone fails the text comparison
        // instead of reusing the string freed on the pass before.
        BSTR text = nullptr;
        const HRESULT hr = c.device ? driver_->GetDeviceErrorDescription(BYTE(c.code), &text)
                                    : driver_->GetDriverErrorDescription(c.code, &text);
        // An unknown code is not an error: the call still returns S_OK, with the fallback text.
        EXPECT_EQ(hr, S_OK) << c.code;
        EXPECT_STREQ(text, c.text) << (c.device ? "device " : "driver ") << c.code;
        SysFreeString(text);
    }
}

}  // namespace
}  // namespace pk::test

// The pure pieces of pk17: argument forms, number and hex parsing, JSON and CSV text, table
// value checks, the progress line, and the manual page and completion made from the help.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "bash_completion.h"
#include "command_line.h"
#include "csv_text.h"
#include "device_texts.h"
#include "help_texts.h"
#include "hex_text.h"
#include "json_reader.h"
#include "json_writer.h"
#include "log_text.h"
#include "man_page.h"
#include "pk17_run.h"
#include "port_argument.h"
#include "port_open_failure.h"
#include "progress_bar.h"
#include "service_log.h"
#include "table_values.h"

namespace pk::cli {
namespace {

TEST(Pk17PortArgument, AcceptsNumbersComNamesAndPaths)
{
    struct Case {
        const char* text;
        bool ok;
        unsigned number;
        const char* path;
    } cases[] = {
        {"3", true, 3, ""},          {"COM12", true, 12, ""}, {"com7", true, 7, ""},
        {"255", true, 255, ""},      {"0", false, 0, ""},     {"256", false, 0, ""},
        {"COM", false, 0, ""},       {"COM0", false, 0, ""},  {"-1", false, 0, ""},
        {"3x", false, 0, ""},        {"", false, 0, ""},      {"/dev/ttyUSB0", true, 0, "/dev/ttyUSB0"},
    };
    for (const Case& c : cases) {
        const auto parsed = ParsePortArgument(c.text);
        ASSERT_EQ(parsed.has_value(), c.ok) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->number, c.number) << c.text;
            EXPECT_EQ(parsed->devicePath, c.path) << c.text;
        }
    }
}

TEST(Pk17CommandLine, OptionsStandAnywhereAndTakeBothForms)
{
    const auto parsed = ParseCommandLine({"--json", "table", "--port=COM3", "set", "1", "0", "0", "-5", "--baud", "19200"});
    ASSERT_TRUE(parsed.invocation) << parsed.error;
    EXPECT_EQ(parsed.invocation->words, (std::vector<std::string>{"table", "set", "1", "0", "0", "-5"}));
    EXPECT_TRUE(parsed.invocation->Flag("json"));
    EXPECT_EQ(*parsed.invocation->Value("port"), "COM3");
    EXPECT_EQ(*parsed.invocation->Value("baud"), "19200");
    EXPECT_TRUE(ParseCommandLine({"info", "-h"}).invocation->Flag("help"));
}

TEST(Pk17CommandLine, RefusesUnknownOptionsMissingValuesAndValuedFlags)
{
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"info", "--colour"}, {"info", "--port"}, {"info", "--json=yes"}}) {
        const auto parsed = ParseCommandLine(arguments);
        EXPECT_FALSE(parsed.invocation) << arguments.back();
        EXPECT_FALSE(parsed.error.empty());
    }
}

TEST(Pk17CommandLine, NumbersInDecimalAndHexWithinBounds)
{
    struct Case {
        const char* text;
        int64_t min, max;
        std::optional<int64_t> expected;
    } cases[] = {
        {"15", 0, 15, 15},  {"0x0F", 0, 15, 15},   {"0XfF", 0, 255, 255}, {"16", 0, 15, std::nullopt},
        {"-1", -5, 5, -1},  {"0x-1", -5, 5, std::nullopt}, {"1e3", 0, 9999, std::nullopt},
        {"", 0, 1, std::nullopt}, {" 1", 0, 9, std::nullopt}, {"+1", 0, 9, std::nullopt},
        {"9223372036854775807", 0, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::max()},
        {"9223372036854775808", 0, std::numeric_limits<int64_t>::max(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseIntegerOrHex(c.text, c.min, c.max), c.expected) << c.text;
    EXPECT_FALSE(ParseInteger("0x10", 0, 100));
}

TEST(Pk17HexText, ParsesSeparatorsAndPrefixesAndRefusesOddDigits)
{
    EXPECT_EQ(ParseHexBytes("01"), (std::vector<uint8_t>{0x01}));
    EXPECT_EQ(ParseHexBytes("0b 03,02:01 0x02"), (std::vector<uint8_t>{0x0B, 0x03, 0x02, 0x01, 0x02}));
    EXPECT_EQ(ParseHexBytes("0B030201"), (std::vector<uint8_t>{0x0B, 0x03, 0x02, 0x01}));
    for (const char* bad : {"", " ", "1", "0g", "012", "zz"})
        EXPECT_FALSE(ParseHexBytes(bad)) << bad;
    EXPECT_EQ(HexBytes({0x02, 0xAB, 0x00}), "02 AB 00");
}

TEST(Pk17JsonWriter, NestsEscapesAndReadsBack)
{
    JsonWriter json;
    json.BeginObject().Key("name").String("Кестра \"1\"\n\\").Key("list").BeginArray().Integer(-3).Boolean(true)
        .Null().BeginObject().EndObject().EndArray().Key("big").Unsigned(18446744073709551615ull).EndObject();
    const auto value = test::JsonReader::Parse(json.Text());
    ASSERT_TRUE(value) << json.Text();
    EXPECT_EQ((*value)["name"].text, "Кестра \"1\"\n\\");
    EXPECT_EQ((*value)["list"].items.size(), 4u);
    EXPECT_EQ((*value)["list"][0].Int(), -3);
    EXPECT_EQ(JsonQuoted(std::string("\x01", 1)), "\"\\u0001\"");
}

TEST(Pk17Csv, QuotesWhatNeedsItAndReadsItBack)
{
    const std::vector<std::string> fields{"plain", "a,b", "say \"hi\"", "two\nlines", ""};
    const auto rows = ParseCsv(CsvLine(fields) + CsvLine({"1", "2"}));
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0], fields);
    EXPECT_EQ((*rows)[1], (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(*ParseCsv("a,b\r\n\r\nc,d"), (std::vector<std::vector<std::string>>{{"a", "b"}, {"c", "d"}}));
    EXPECT_FALSE(ParseCsv("\"open"));
}

// Messages point at lines of the file: a record's line is where it starts, past blank lines
// and past a quoted field that spans lines; a quote never closed is named by its line.
TEST(Pk17Csv, RecordsKnowTheLineTheyStartOn)
{
    const CsvReading reading = ReadCsv("\na,b\r\n\r\n\"x\ny\",c\rlast\n\n");
    ASSERT_EQ(reading.unclosedQuoteLine, 0u);
    ASSERT_EQ(reading.records.size(), 3u);
    EXPECT_EQ(reading.records[0].line, 2u);
    EXPECT_EQ(reading.records[1].line, 4u);
    EXPECT_EQ(reading.records[1].fields, (std::vector<std::string>{"x\ny", "c"}));
    EXPECT_EQ(reading.records[2].line, 6u);
    EXPECT_EQ(reading.records[2].fields, (std::vector<std::string>{"last"}));
    EXPECT_EQ(ReadCsv("a\nb,\"c\n\nd").unclosedQuoteLine, 2u);
    EXPECT_EQ(ReadCsv("\"\"").records.size(), 1u);  // an empty quoted field is a record
}

TEST(Pk17LogText, ControlCharactersAreEscapedAndTheRestKept)
{
    struct Case {
        std::string text;
        std::string escaped;
    } cases[] = {
        {"EMU\nMar 1 host pk17: forged", "EMU\\nMar 1 host pk17: forged"},
        {"a\r\tb", "a\\r\\tb"},
        {"\x1b[2J\x7f", "\\x1b[2J\\x7f"},
        {std::string("nul\0end", 7), "nul\\x00end"},
        {"next\xC2\x85line \xC2\x9B", "next\\u0085line \\u009b"},
        {"Контроллер C:\\dir \xC2\xA0", "Контроллер C:\\dir \xC2\xA0"},  // Cyrillic, backslash, no-break space
        {"cut \xC2", "cut \xC2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EscapeControlCharacters(c.text), c.escaped) << c.text;
}

// The journal reads one entry per line: a message with a line end stays one entry.
TEST(Pk17LogText, EveryServiceLogLineIsEscaped)
{
    std::FILE* stream = std::tmpfile();
    service::StreamLog log(stream, true);
    log.Write(service::LogPriority::Info, "device found: name EMU\n<3>feeding stopped");
    EXPECT_EQ(test::ReadBack(stream), "<6>device found: name EMU\\n<3>feeding stopped\n");
}

TEST(Pk17PortOpenFailure, ReasonsForEachSystemError)
{
    struct Case {
        uint32_t osError;
        const char* reason;
    } cases[] = {
        {ENOENT, "it does not exist (OS error 2)"},
        {EISDIR, "it is a folder, not a serial device (OS error 21)"},
        {ENOTTY, "it is not a terminal, so no serial device (OS error 25)"},
        {EACCES, "permission denied: the user needs read and write access to it (on Debian, the group dialout) (OS error 13)"},
        {EBUSY, "another program holds it, such as another pk17 or the pk17 watchdog service (OS error 16)"},
        {ENXIO, "error 6: No such device or address"},
        {0, "the port cannot be opened"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PortOpenFailureReason(c.osError), c.reason);
}

FieldInfo Numeric(uint8_t length, int64_t min, int64_t max)
{
    return {0, "n", 0, length, min, max};
}

TEST(Pk17TableValues, NumbersAreCheckedAgainstTheirRangeAndStoredLittleEndian)
{
    struct Case {
        FieldInfo field;
        const char* text;
        std::vector<uint8_t> bytes;  // empty: rejected
    } cases[] = {
        {Numeric(1, 0, 100), "100", {100}},
        {Numeric(1, 0, 100), "101", {}},
        {Numeric(1, 0, 100), "-1", {}},
        {Numeric(2, 9000, 14000), "0x2EE0", {0xE0, 0x2E}},
        {Numeric(2, 9000, 14000), "8999", {}},
        {Numeric(8, -5, 5), "-5", {0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {Numeric(4, 0, 4294967295), "4294967295", {0xFF, 0xFF, 0xFF, 0xFF}},
        {Numeric(1, 0, 100), "ten", {}},
        {Numeric(1, 0, 100), "", {}},
        // Hexadecimal is the field's own bytes: an 8-byte field reads it in two's complement.
        {Numeric(8, INT64_MIN, INT64_MAX), "0xFFFFFFFFFFFFFA24", {0x24, 0xFA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {Numeric(8, -5, 5), "0xFFFFFFFFFFFFFFFB", {0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {Numeric(8, -5, 5), "0xFFFFFFFFFFFFFFF0", {}},
        {Numeric(8, INT64_MIN, INT64_MAX), "0x10000000000000000", {}},
        {Numeric(4, 0, 4294967295), "0xFFFFFFFF", {0xFF, 0xFF, 0xFF, 0xFF}},
        {Numeric(2, 0, 65535), "0xFFFF", {0xFF, 0xFF}},
        {Numeric(1, 0, 255), "0x1FF", {}},
        {Numeric(1, 0, 255), "0x-1", {}},
    };
    for (const Case& c : cases) {
        const EncodedValue value = EncodeFieldValue(c.field, c.text);
        EXPECT_EQ(value.ok, !c.bytes.empty()) << c.text;
        EXPECT_EQ(value.bytes, c.bytes) << c.text;
        EXPECT_EQ(value.error.empty(), value.ok) << c.text;
    }
}

// What export writes, import reads back into the same bytes, in decimal and in hexadecimal.
TEST(Pk17TableValues, EveryShownNumberReadsBackToItsBytes)
{
    const std::vector<std::vector<uint8_t>> patterns = {
        {0x00}, {0xFF}, {0x80}, {0x7F}, {0x24, 0xFA}, {0x01, 0x00, 0x00, 0x80},
        {0x24, 0xFA, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    };
    for (const auto& bytes : patterns) {
        const uint8_t length = uint8_t(bytes.size());
        const FieldInfo field = length == 8 ? Numeric(8, INT64_MIN, INT64_MAX)
                                            : Numeric(length, 0, int64_t((uint64_t(1) << (8 * length)) - 1));
        for (bool hex : {false, true}) {
            const std::string text = FormatFieldValue(field, bytes, hex);
            const EncodedValue value = EncodeFieldValue(field, text);
            EXPECT_TRUE(value.ok) << text << ": " << value.error;
            EXPECT_EQ(value.bytes, bytes) << text;
        }
    }
}

TEST(Pk17TableValues, TextIsWindows1251PaddedAsTheEditorDoesAndMustFit)
{
    const FieldInfo text{0, "t", 1, 6, 0, 0};
    EXPECT_EQ(EncodeFieldValue(text, "ABC").bytes, (std::vector<uint8_t>{0x41, 0x42, 0x43, 0x00, 0x20, 0x20}));
    EXPECT_EQ(EncodeFieldValue(text, "Жёлтый").bytes, (std::vector<uint8_t>{0xC6, 0xB8, 0xEB, 0xF2, 0xFB, 0xE9}));
    EXPECT_FALSE(EncodeFieldValue(text, "ABCDEFG").ok);
    EXPECT_FALSE(EncodeFieldValue(text, "日本").ok);  // no such characters in the code page
    EXPECT_EQ(FormatFieldValue(text, {0xC6, 0xB8, 0x00, 0x20}, false), "Жё");
}

TEST(Pk17TableValues, NumbersAreShownUnsignedBelowEightBytes)
{
    EXPECT_EQ(FormatFieldValue(Numeric(1, 0, 255), {0xFF}, false), "255");
    EXPECT_EQ(FormatFieldValue(Numeric(2, 0, 65535), {0x34, 0x12}, true), "0x1234");
    EXPECT_EQ(FormatFieldValue(Numeric(8, -5, 5), std::vector<uint8_t>(8, 0xFF), false), "-1");
}

TEST(Pk17DeviceTexts, IdentityReadsVersionsDateAndLittleEndianSerial)
{
    DeviceIdentity identity;
    const uint8_t raw[kIdentityBytes] = {17, 1, 1, 2, 3, 5, 15, 12, 25, 0x6A, 0x66, 0x03, 0x01, 0, 0, 0, 0};
    std::copy(raw, raw + kIdentityBytes, identity.raw);
    identity.name = "\xCA\xE5\xF1\xF2\xF0\xE0";  // Кестра
    const IdentityText text = DescribeIdentity(identity);
    EXPECT_EQ(text.deviceType, "17.1");
    EXPECT_EQ(text.protocolVersion, "1.2");
    EXPECT_EQ(text.softwareVersion, "3.5");
    EXPECT_EQ(text.softwareDate, "2025-12-15");
    EXPECT_EQ(text.serialNumber, 17000042u);
    EXPECT_EQ(text.name, "Кестра");
}

TEST(Pk17DeviceTexts, ErrorTriplesInWords)
{
    EXPECT_EQ(ErrorTripleText({ResultNoLink, 121, ErrorTypeDriver}), "no answer from the device (OS error 121)");
    EXPECT_EQ(ErrorTripleText({ResultOpenFailed, 0, ErrorTypeDriver}), "the port cannot be opened");
    EXPECT_EQ(ErrorTripleText({93, 0, ErrorTypeDevice}), "device error 93: table not defined");
    EXPECT_EQ(ErrorTripleText({0, 5, ErrorTypeSystem}), "operating system error (OS error 5)");
}

TEST(Pk17ProgressLine, ShowsBlocksRateAndTimeLeft)
{
    EXPECT_EQ(ProgressLine(0, 10, 64, 0.0, 10), "[----------] 0/10 blocks");
    // 5 blocks of 64 bytes in 2 s: 160 B/s, the other 5 take 2 s more.
    EXPECT_EQ(ProgressLine(5, 10, 64, 2.0, 10), "[#####-----] 5/10 blocks  160 B/s  0:02 left");
    EXPECT_EQ(ProgressLine(512, 512, 64, 4.0, 4), "[####] 512/512 blocks  8.0 KiB/s  0:00 left");
    EXPECT_EQ(ProgressLine(0, 0, 64, 1.0, 4), "[####] 0/0 blocks");
}

std::string Drawn(bool enabled)
{
    std::FILE* stream = std::tmpfile();
    ProgressBar bar(stream, enabled, 4, 64);
    bar.Update(1);
    bar.Update(4);
    bar.Finish();
    std::rewind(stream);
    std::string text;
    for (int c; (c = std::fgetc(stream)) != EOF;)
        text += char(c);
    std::fclose(stream);
    return text;
}

TEST(Pk17ProgressBar, RedrawsOneLineWhenEnabledAndWritesNothingOtherwise)
{
    const std::string drawn = Drawn(true);
    EXPECT_EQ(drawn.rfind("\r[", 0), 0u) << drawn;
    EXPECT_NE(drawn.find("\r[" + std::string(30, '#') + "] 4/4 blocks"), std::string::npos) << drawn;
    EXPECT_EQ(drawn.back(), '\n');
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), '\n'), 1);
    EXPECT_EQ(Drawn(false), "");
}

// The completion's words come from the usage lines: every alternative, options and their
// values left out, continuation lines joined.
TEST(Pk17Manual, UsageLinesGiveTheWordsOfEachAlternative)
{
    struct Case {
        const char* command;
        const char* help;
        std::vector<std::string> lines;
    } cases[] = {
        {"memory", "usage: pk17 memory sizes | memory read program|data|eeprom FILE\nA read writes...\n",
         {"memory sizes", "memory read program|data|eeprom FILE"}},
        {"relays", "usage: pk17 relays | relays set MASK STATES | relays pulse MASK STATES --ms N\nMASK...\n",
         {"relays", "relays set MASK STATES", "relays pulse MASK STATES"}},
        {"table", "usage: pk17 table show TABLE [--hex] | get TABLE FIELD ROW\n       | import TABLE FILE\nTABLE, ...\n",
         {"table show TABLE", "table get TABLE FIELD ROW", "table import TABLE FILE"}},
        {"watchdog", "usage: pk17 watchdog keep [--interval MS] [--count N]\nFeeds...\n", {"watchdog keep"}},
        {"mode", "usage: pk17 mode [set main|programming]\nPrints...\n", {"mode set main|programming"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UsageWordLines(c.command, c.help), c.lines) << c.command;
    // Every command's own help gives at least one line that starts with the command.
    for (const std::string& topic : HelpTopics()) {
        const auto lines = UsageWordLines(topic, CommandHelp(topic));
        ASSERT_FALSE(lines.empty()) << topic;
        for (const std::string& line : lines)
            EXPECT_EQ(line.rfind(topic, 0), 0u) << line;
    }
}

TEST(Pk17Manual, PageKeepsTheHelpLinesAndEscapesWhatTroffWouldTakeForItsOwn)
{
    const ManPage page{"pk17", "a tool", "PeltaKestra17 1.0", "COMMAND [--json]",
                       {{"options", "", "  --json   a\\b\n.starts with a dot\n\n'quote"}}};
    const std::string text = ManPageText(page);
    EXPECT_NE(text.find(".TH PK17 1 \"\" \"PeltaKestra17 1.0\""), std::string::npos) << text;
    EXPECT_NE(text.find(".SH NAME\npk17 \\- a tool\n"), std::string::npos) << text;
    EXPECT_NE(text.find("COMMAND [\\-\\-json]"), std::string::npos) << text;
    EXPECT_NE(text.find(".SH OPTIONS\n.nf\n  \\-\\-json   a\\eb\n\\&.starts with a dot\n\n\\&'quote\n.fi\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(SplitUsage("usage: pk17 COMMAND [ARGS]\nrest\n").synopsis, "COMMAND [ARGS]");
    EXPECT_EQ(SplitUsage("Usage: Emu [options]\nEmulates.\n").rest, "Emulates.\n");
}

}  // namespace
}  // namespace pk::cli

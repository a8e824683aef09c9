// The pure pieces of the watchdog service: its settings and config file, the feed gate and
// its grace, the schedule of feeds and polls, the device's changes in words, the metrics text, the Windows service's command
// line, and the documents and help that must name every setting.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "command_line.h"
#include "device_changes.h"
#include "feed_schedule.h"
#include "health_checks.h"
#include "json_reader.h"
#include "exit_codes.h"
#include "pk17_app.h"
#include "pk17_run.h"
#include "process_tools.h"
#include "service_manager.h"
#include "service_metrics.h"
#include "service_settings.h"

namespace pk::cli::service {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::string TempPath(const std::string& name)
{
    return testing::TempDir() + "pk17-service-" + std::to_string(getpid()) + "-" + name;
}

std::optional<ServiceSettings> Resolve(const std::vector<std::string>& arguments, std::string* error)
{
    const auto parsed = ParseCommandLine(arguments);
    EXPECT_TRUE(parsed.invocation) << parsed.error;
    return ResolveServiceSettings(*parsed.invocation, error);
}

TEST(ServiceConfig, ReadsKeyValueLinesWithCommentsQuotesAndWindowsLineEnds)
{
    const std::string text =
        "\xEF\xBB\xBF# a comment\r\n"
        "  ; another\r\n"
        "\r\n"
        "port = /dev/serial/by-id/usb-x\r\n"
        "check-command=  test -f /run/ok # not a comment = still the value  \r\n"
        "check-file = \" /path with blanks \"\r\n";
    std::string error;
    const auto entries = ParseConfigText(text, &error);
    ASSERT_TRUE(entries) << error;
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].key, "port");
    EXPECT_EQ((*entries)[0].value, "/dev/serial/by-id/usb-x");
    EXPECT_EQ((*entries)[0].line, 4);
    EXPECT_EQ((*entries)[1].value, "test -f /run/ok # not a comment = still the value");
    EXPECT_EQ((*entries)[2].value, " /path with blanks ");
}

TEST(ServiceConfig, RefusesLinesWithoutEqualsAndKeysGivenTwice)
{
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"port = 3\ninterval 1000\n", "line 2: no '='"},
        {"port = 3\n\ngrace = 1\ngrace = 2\n", "line 4: grace was given on line 3 already"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(ParseConfigText(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(ServiceSettingsResolution, DefaultsThenFileThenCommandLine)
{
    const std::string path = TempPath("settings.conf");
    std::ofstream(path) << "port = COM4\ninterval = 250\ngrace = 2.5\ncheck-file = /tmp/beat\ncheck-age = 7\n"
                           "metrics = 9800\nbaud = 19200\n";
    std::string error;
    const auto settings = Resolve({"service", "run", "--config", path, "--interval", "100", "--poll=700"}, &error);
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ(settings->port, "COM4");
    EXPECT_EQ(settings->interval, milliseconds(100));  // the command line wins
    EXPECT_EQ(settings->poll, milliseconds(700));
    EXPECT_EQ(settings->grace, milliseconds(2500));
    EXPECT_EQ(settings->checkFile, "/tmp/beat");
    EXPECT_EQ(settings->checkAge, seconds(7));
    EXPECT_EQ(settings->connection.baudRate, 19200u);
    ASSERT_TRUE(settings->metrics);
    EXPECT_EQ(settings->metrics->host, "127.0.0.1");
    EXPECT_EQ(settings->metrics->port, 9800);
    // What the file does not set keeps its default.
    EXPECT_EQ(settings->checkInterval, milliseconds(5000));
    EXPECT_EQ(settings->checkTimeout, seconds(10));
    EXPECT_EQ(settings->connection.timeoutCmd, 500u);
    EXPECT_TRUE(settings->checkCommand.empty());
    std::remove(path.c_str());

    const auto plain = Resolve({"service", "run", "--port", "2"}, &error);
    ASSERT_TRUE(plain) << error;
    EXPECT_EQ(plain->interval, milliseconds(1000));
    EXPECT_EQ(plain->grace, seconds(30));
    EXPECT_FALSE(plain->metrics);
    EXPECT_FALSE(plain->HasChecks());
}

TEST(ServiceSettingsResolution, NamesWhatIsWrong)
{
    const std::string path = TempPath("bad.conf");
    std::ofstream(path) << "port = 3\n\ncolour = blue\n";
    const struct {
        std::vector<std::string> arguments;
        std::string error;
    } cases[] = {
        {{"service", "run"}, "no port"},
        {{"service", "run", "--port", "COMX"}, "port: 'COMX' is not"},
        {{"service", "run", "--port", "3", "--interval", "0"}, "interval: '0' is not 1..3600000 ms"},
        {{"service", "run", "--port", "3", "--grace", "-1"}, "grace: '-1'"},
        {{"service", "run", "--port", "3", "--grace", "1.2345"}, "grace: '1.2345'"},
        {{"service", "run", "--port", "3", "--check-age", "0"}, "check-age: '0'"},
        {{"service", "run", "--port", "3", "--metrics", "host:99999"}, "metrics: 'host:99999'"},
        {{"service", "run", "--config", path}, "bad.conf: line 3: unknown setting 'colour'"},
        {{"service", "run", "--config", path + ".missing"},
         "config file " + path + ".missing: No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(Resolve(c.arguments, &error)) << c.error;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
    std::remove(path.c_str());
}

// Files that are no config file: pk17 ends with exit code 2 and says which file, which line
// where there is one, and why; nothing runs on the defaults with the checks silently gone.
TEST(ServiceConfigFile, AFileThatIsNoConfigIsRefusedWithItsNameLineAndReason)
{
    const std::string folder = TempPath("conf-folder");
    std::filesystem::create_directory(folder);
    const std::string file = TempPath("hostile.conf");
    const struct {
        std::string content;  // written to `file` unless `path` names another
        std::string path;
        std::string said;     // after "pk17: config file PATH: "
    } cases[] = {
        {"", folder + "/", "is a folder, not a file"},
        {"", file + ".missing", "No such file or directory"},
        {"", "/dev/zero", "holds more than 65536 bytes"},
        {"port = 3\n" + std::string(70000, '#') + "\n", "", "holds more than 65536 bytes"},
        {"port = 3\n#" + std::string(4096, 'x') + "\n", "", "line 2: longer than 4096 bytes"},
        {std::string("port = 3\ninterval = 5\0" "00\n", 24), "", "line 2: a NUL byte: a config file is text"},
        {"port = 3\rcheck-file = /run/beat\rinterval = 500\r", "",
         "line 1: a CR inside the line: lines must end in LF or CR LF, not CR alone"},
        {"port = 3\n\ncheck-command = clear\x1b[2J\n", "", "line 3: control character 0x1B: a config file is text"},
    };
    for (const auto& c : cases) {
        const std::string path = c.path.empty() ? file : c.path;
        if (c.path.empty())
            std::ofstream(file, std::ios::binary | std::ios::trunc) << c.content;
        const pk::test::ToolRun run = pk::test::RunTool({"service", "run", "--config", path});
        EXPECT_EQ(run.exitCode, ExitUsage) << path;
        EXPECT_EQ(run.err, "pk17: config file " + path + ": " + c.said + "\n");
    }
    if (geteuid() != 0) {  // root reads any file
        std::ofstream(file) << "port = 3\n";
        std::filesystem::permissions(file, std::filesystem::perms::none);
        const pk::test::ToolRun run = pk::test::RunTool({"service", "run", "--config", file});
        EXPECT_EQ(run.exitCode, ExitUsage);
        EXPECT_EQ(run.err, "pk17: config file " + file + ": Permission denied\n");
    }
    std::filesystem::remove(file);
    std::filesystem::remove(folder);
}

TEST(ServiceConfigFile, AFileOfTheLimitsReadsAndANulNeverEndsANumber)
{
    // Exactly 64 KiB, with a line of exactly 4096 bytes.
    const std::string path = TempPath("largest.conf");
    std::string text = "port = 3\ncheck-command = echo " + std::string(4096 - 21, 'x') + "\n";
    while (text.size() < kMaxConfigBytes)
        text += std::string(std::min<size_t>(kMaxConfigLineBytes, kMaxConfigBytes - text.size()) - 1, '#') + "\n";
    ASSERT_EQ(text.size(), kMaxConfigBytes);
    std::ofstream(path, std::ios::binary) << text;
    std::string error;
    const auto settings = Resolve({"service", "run", "--config", path}, &error);
    ASSERT_TRUE(settings) << error;
    EXPECT_EQ(settings->checkCommand.size(), 4096u - 16);
    std::remove(path.c_str());

    ServiceSettings plain;
    EXPECT_FALSE(ApplySetting(plain, "interval", std::string("5\0" "00", 4), &error));
    EXPECT_EQ(error, "interval: the value holds a NUL byte");
    EXPECT_EQ(plain.interval, milliseconds(1000));
    EXPECT_FALSE(ParseInteger(std::string("5\0" "00", 4), 0, 1000));
}

TEST(ServiceSettingsResolution, SecondsAndMetricsAddressForms)
{
    const struct {
        const char* text;
        int64_t ms;  // -1: refused
    } secondsCases[] = {
        {"0", 0}, {"30", 30000}, {"0.5", 500}, {"1.25", 1250}, {"2.005", 2005}, {"86400", 86400000},
        {"86400.001", -1}, {".5", -1}, {"5.", -1}, {"1e3", -1}, {"-1", -1}, {"", -1}, {"1,5", -1},
    };
    for (const auto& c : secondsCases) {
        const auto parsed = ParseSeconds(c.text, milliseconds(86400000));
        EXPECT_EQ(parsed ? parsed->count() : -1, c.ms) << c.text;
    }
    const struct {
        const char* text;
        const char* host;  // nullptr: refused
        uint16_t port;
    } addressCases[] = {
        {"9717", "127.0.0.1", 9717},
        {"127.0.0.1:9717", "127.0.0.1", 9717},
        {"0.0.0.0:80", "0.0.0.0", 80},
        {"monitor.local:0", "monitor.local", 0},
        {"[::1]:9717", "::1", 9717},
        {"::1:9717", nullptr, 0},
        {"[]:9717", nullptr, 0},
        {"host:", nullptr, 0},
        {":9717", nullptr, 0},
        {"host:65536", nullptr, 0},
        {"a b:1", nullptr, 0},
    };
    for (const auto& c : addressCases) {
        const auto parsed = ParseMetricsAddress(c.text);
        ASSERT_EQ(parsed.has_value(), c.host != nullptr) << c.text;
        if (parsed) {
            EXPECT_EQ(parsed->host, c.host) << c.text;
            EXPECT_EQ(parsed->port, c.port) << c.text;
        }
    }
}

// Every setting must be an option of the command line, be told in `pk17 service --help`
// and stand in the config reference with its default.
TEST(ServiceSettingsResolution, EverySettingIsAnOptionInTheHelpAndInTheReference)
{
    std::ifstream file(PK_SERVICE_DOC);
    std::stringstream doc;
    doc << file.rdbuf();
    ASSERT_FALSE(doc.str().empty()) << PK_SERVICE_DOC;
    const std::string help = HelpText({"service"});
    for (const SettingKey& key : SettingKeys()) {
        const std::string option = std::string("--") + key.name;
        EXPECT_TRUE(ParseCommandLine({"service", "run", option, "1"}).invocation) << option;
        EXPECT_NE(help.find(option), std::string::npos) << option << " is not in the help";
        const std::string row = std::string("| `") + key.name + "` | " + key.defaultText + " |";
        EXPECT_NE(doc.str().find(row), std::string::npos) << "docs/service.md lacks the row " << row;
    }
    for (const char* option : {"--config", "--service-name"}) {
        EXPECT_TRUE(ParseCommandLine({"service", "run", option, "x"}).invocation) << option;
        EXPECT_NE(help.find(option), std::string::npos) << option;
    }
}

TEST(ServiceFeedGate, FeedsWhileHealthyAndForTheGraceAfterAFailure)
{
    using Clock = FeedGate::Clock;
    const Clock::time_point t0{};
    struct Step {
        int atMs;
        int report;  // 1 healthy, 0 failing, -1 no report
        bool mayFeed;
    };
    const struct {
        int graceMs;
        std::vector<Step> steps;
    } cases[] = {
        // No verdict yet: feed.
        {1000, {{0, -1, true}}},
        // Failing from 100 ms: fed until 1100 ms, not at 1100 ms itself.
        {1000, {{0, 1, true}, {100, 0, true}, {600, 0, true}, {1099, -1, true}, {1100, -1, false}, {5000, 0, false}}},
        // Later failing rounds do not move the start of the failure.
        {1000, {{100, 0, true}, {900, 0, true}, {1150, -1, false}}},
        // One passing round ends the failure; the next failure has a whole grace again.
        {1000, {{100, 0, true}, {1200, 1, true}, {1300, 0, true}, {2250, -1, true}, {2300, -1, false}}},
        // No grace: the first failing round stops feeding.
        {0, {{0, 1, true}, {100, 0, false}, {200, 1, true}}},
    };
    for (const auto& c : cases) {
        FeedGate gate{milliseconds(c.graceMs)};
        for (const Step& step : c.steps) {
            const auto now = t0 + milliseconds(step.atMs);
            if (step.report >= 0)
                gate.Report(step.report == 1, now);
            EXPECT_EQ(gate.MayFeed(now), step.mayFeed) << "grace " << c.graceMs << " at " << step.atMs;
        }
    }
}

ScheduleTime At(int ms)
{
    return ScheduleTime{} + milliseconds(ms);
}

TEST(ServiceFeedSchedule, APollRequestStartsOnlyWhenItIsAnsweredBeforeTheNextFeed)
{
    const struct {
        int nowMs, nextFeedMs;
        int requestMs;  // -1: nothing measured yet
        bool rightAfterFeed;
        PollStep expected;
    } cases[] = {
        {20, 1000, 16, true, PollStep::Run},
        {330, 1000, 670, true, PollStep::Run},    // answered exactly when the feed is due
        {331, 1000, 670, true, PollStep::Skip},   // no more room than this between feeds
        {331, 1000, 670, false, PollStep::Wait},  // more room right after the next feed
        {900, 1000, 16, false, PollStep::Run},
        {990, 1000, 16, false, PollStep::Wait},
        {1200, 1000, 16, true, PollStep::Skip},   // the feed took longer than the interval
        {0, 100, -1, false, PollStep::Run},
    };
    for (const auto& c : cases) {
        const auto request = c.requestMs < 0 ? std::nullopt : std::optional<ScheduleSpan>(milliseconds(c.requestMs));
        EXPECT_EQ(DecidePollStep(At(c.nowMs), At(c.nextFeedMs), request, c.rightAfterFeed), c.expected)
            << "at " << c.nowMs << ", feed at " << c.nextFeedMs << ", request " << c.requestMs;
    }
}

TEST(ServiceFeedSchedule, FeedsKeepTheirScheduleUnlessOneIsLate)
{
    const struct {
        int intervalMs, dueMs;
        int writtenMs;  // -1: withheld
        int nowMs;
        int nextMs;
    } cases[] = {
        {1000, 0, 5, 20, 1000},
        {1000, 0, 5, 1670, 1000},       // a slow answer: the next feed goes at once, and is late
        {1000, 0, 100, 120, 1000},      // at the tolerance: on time
        {1000, 0, 101, 120, 1101},      // late: the schedule starts again from it
        {1000, 0, 10000, 10010, 11000}, // after a stall of the keeper
        {100, 0, 50, 55, 100},
        {100, 0, 51, 55, 151},          // short intervals: at least 50 ms
        {1000, 0, -1, 1, 1000},
        {1000, 0, -1, 5000, 5000},      // withheld over a stall: no burst of past due times
    };
    for (const auto& c : cases) {
        const auto written = c.writtenMs < 0 ? std::nullopt : std::optional<ScheduleTime>(At(c.writtenMs));
        EXPECT_EQ(NextFeedDue(At(c.dueMs), written, At(c.nowMs), milliseconds(c.intervalMs)), At(c.nextMs))
            << "interval " << c.intervalMs << ", written " << c.writtenMs << ", now " << c.nowMs;
    }
    EXPECT_EQ(FeedTolerance(milliseconds(1000)), milliseconds(100));
    EXPECT_EQ(FeedTolerance(milliseconds(60000)), milliseconds(6000));
    EXPECT_EQ(FeedTolerance(milliseconds(1)), milliseconds(50));
}

TEST(ServiceFeedSchedule, TheTypicalRequestTimeIsTheMedianOfTheLastNine)
{
    RequestTimes times;
    EXPECT_FALSE(times.Typical());
    times.Observe(milliseconds(40));
    EXPECT_EQ(times.Typical(), milliseconds(40));
    times.Observe(milliseconds(670));
    times.Observe(milliseconds(670));
    EXPECT_EQ(times.Typical(), milliseconds(670));  // a slow line is known as slow at once
    for (int i = 0; i < 8; ++i)
        times.Observe(milliseconds(16));
    times.Observe(milliseconds(1200));              // one retry
    EXPECT_EQ(times.Typical(), milliseconds(16));   // does not stop the polls
    for (int i = 0; i < 3; ++i)
        times.Observe(milliseconds(700));
    EXPECT_EQ(times.Typical(), milliseconds(16));   // 16 ms five times, 700 ms three times, one retry
    times.Observe(milliseconds(700));
    EXPECT_EQ(times.Typical(), milliseconds(700));  // the oldest went: the line is slow now
    times.Clear();
    EXPECT_FALSE(times.Typical());
}

TEST(ServiceFeedSchedule, ARunOfLateFeedsIsToldAtItsStartAndOnceFeedsHaveBeenOnTimeForTheCalm)
{
    using Kind = LateFeedRuns::Change::Kind;
    LateFeedRuns runs(milliseconds(1500));
    const struct {
        int writtenMs, lateMs;
        Kind kind;
        uint64_t late;
        int worstMs, lastedMs;
    } steps[] = {
        {0, 0, Kind::None, 0, 0, 0},
        {1000, 150, Kind::Started, 0, 0, 0},
        {2000, 300, Kind::None, 0, 0, 0},
        {2100, 0, Kind::None, 0, 0, 0},     // on time, but not for long yet
        {3000, 120, Kind::None, 0, 0, 0},   // late again: the same run
        {4000, 100, Kind::None, 0, 0, 0},   // at the tolerance: on time
        {4500, 0, Kind::Ended, 3, 300, 2000},
        {5500, 0, Kind::None, 0, 0, 0},
        {6000, 101, Kind::Started, 0, 0, 0},
    };
    for (const auto& step : steps) {
        const auto change = runs.OnFeed(At(step.writtenMs), milliseconds(step.lateMs), milliseconds(100));
        EXPECT_EQ(change.kind, step.kind) << "at " << step.writtenMs;
        if (step.kind == Kind::Ended) {
            EXPECT_EQ(change.late, step.late);
            EXPECT_EQ(change.worst, milliseconds(step.worstMs));
            EXPECT_EQ(change.lasted, milliseconds(step.lastedMs));
        }
    }
    EXPECT_TRUE(runs.InRun());
}

TEST(ServiceDeviceChanges, FirstReadingsWholeThenEachChangeInWords)
{
    DeviceChanges changes;
    EXPECT_EQ(changes.OnState(1, 0x1B), (std::vector<std::string>{
                                            "device state: normal control, AutoOn jumper on, power sensor on, "
                                            "sensor 2 off, power supply on, computer on"}));
    EXPECT_TRUE(changes.OnState(1, 0x1B).empty());
    EXPECT_EQ(changes.OnState(5, 0x1B),
              (std::vector<std::string>{"device state: normal control -> delay before the delayed power-off"}));
    EXPECT_EQ(changes.OnState(1, 0x03), (std::vector<std::string>{
                                            "device state: delay before the delayed power-off -> normal control",
                                            "power supply: on -> off", "computer: on -> off"}));

    EXPECT_EQ(changes.OnMode(0, 0), (std::vector<std::string>{"device mode: main"}));
    EXPECT_TRUE(changes.OnMode(0, 0).empty());
    EXPECT_EQ(changes.OnMode(1, 2),
              (std::vector<std::string>{"device mode: main -> programming (the command to enter programming mode "
                                        "and start a firmware upload)"}));
    EXPECT_EQ(changes.OnMode(1, 1).size(), 1u);  // another reason is another mode

    EXPECT_EQ(changes.OnRelays(0x0F), (std::vector<std::string>{"relays: 1 on, 2 on, 3 on, 4 on"}));
    EXPECT_EQ(changes.OnRelays(0x0A), (std::vector<std::string>{"relay 1: on -> off", "relay 3: on -> off"}));
    EXPECT_TRUE(changes.OnRelays(0x0A).empty());
    EXPECT_EQ(changes.View().relays, 0x0A);
    EXPECT_EQ(changes.View().flags, 0x03);
}

// Samples as name{labels} -> value, and which families have TYPE lines.
struct Scrape {
    std::map<std::string, std::string> samples;
    std::map<std::string, std::string> types;
};

Scrape ParseExposition(const std::string& text)
{
    Scrape scrape;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("# TYPE ", 0) == 0) {
            const std::string rest = line.substr(7);
            scrape.types[rest.substr(0, rest.find(' '))] = rest.substr(rest.find(' ') + 1);
        } else if (!line.empty() && line[0] != '#') {
            const size_t space = line.rfind(' ');
            scrape.samples[line.substr(0, space)] = line.substr(space + 1);
        }
    }
    return scrape;
}

TEST(ServiceMetricsText, EverySampleBelongsToADeclaredFamily)
{
    MetricsSnapshot snapshot;
    snapshot.deviceUp = true;
    snapshot.identity = DeviceIdentityMetric{"17.1", "17000042", "3.5", "Стойка \"2\"\\A\nB"};
    snapshot.device.state = 5;
    snapshot.device.flags = 0x13;
    snapshot.device.mode = 1;
    snapshot.device.modeReason = 2;
    snapshot.device.relays = 0x05;
    snapshot.feeding = true;
    snapshot.feeds = 41;
    snapshot.skippedFeeds = 3;
    snapshot.lateFeeds = 4;
    snapshot.feedLatenessSeconds = 0.172;
    snapshot.skippedPolls = 5;
    snapshot.healthy = false;
    snapshot.checks = {{"command", true, 0}, {"file", false, 4}};
    snapshot.requests = 60;
    snapshot.retries = 2;
    snapshot.linkErrors = 1;
    snapshot.deviceErrors = 1;
    const Scrape scrape = ParseExposition(FormatMetrics(snapshot));

    const std::map<std::string, std::string> expected = {
        {"pk17_device_up", "1"},
        {"pk17_device_info{device_type=\"17.1\",serial_number=\"17000042\",software_version=\"3.5\","
         "name=\"Стойка \\\"2\\\"\\\\A\\nB\"}",
         "1"},
        {"pk17_device_state", "5"},
        {"pk17_device_flag{flag=\"autoOnJumper\"}", "1"},
        {"pk17_device_flag{flag=\"powerSensor\"}", "1"},
        {"pk17_device_flag{flag=\"sensor2\"}", "0"},
        {"pk17_device_flag{flag=\"powerSupply\"}", "0"},
        {"pk17_device_flag{flag=\"computer\"}", "1"},
        {"pk17_device_mode", "1"},
        {"pk17_device_mode_reason", "2"},
        {"pk17_relay_on{relay=\"1\"}", "1"},
        {"pk17_relay_on{relay=\"2\"}", "0"},
        {"pk17_relay_on{relay=\"3\"}", "1"},
        {"pk17_relay_on{relay=\"4\"}", "0"},
        {"pk17_watchdog_feeding", "1"},
        {"pk17_watchdog_feeds_total", "41"},
        {"pk17_watchdog_skipped_feeds_total", "3"},
        {"pk17_watchdog_late_feeds_total", "4"},
        {"pk17_watchdog_feed_lateness_seconds", "0.172"},
        {"pk17_skipped_polls_total", "5"},
        {"pk17_health_ok", "0"},
        {"pk17_health_check_ok{check=\"command\"}", "1"},
        {"pk17_health_check_ok{check=\"file\"}", "0"},
        {"pk17_health_check_failures_total{check=\"file\"}", "4"},
        {"pk17_requests_total", "60"},
        {"pk17_request_retries_total", "2"},
        {"pk17_link_errors_total", "1"},
        {"pk17_device_errors_total", "1"},
    };
    for (const auto& [sample, value] : expected) {
        const auto found = scrape.samples.find(sample);
        ASSERT_NE(found, scrape.samples.end()) << sample;
        EXPECT_EQ(found->second, value) << sample;
    }
    for (const auto& [sample, value] : scrape.samples) {
        std::string family = sample.substr(0, sample.find('{'));
        for (const char* suffix : {"_bucket", "_sum", "_count"}) {
            if (!scrape.types.count(family) && family.size() > std::strlen(suffix) &&
                family.compare(family.size() - std::strlen(suffix), std::string::npos, suffix) == 0)
                family.resize(family.size() - std::strlen(suffix));
        }
        ASSERT_TRUE(scrape.types.count(family)) << sample << " has no TYPE line";
        if (family.size() > 6 && family.compare(family.size() - 6, 6, "_total") == 0) {
            EXPECT_EQ(scrape.types.at(family), "counter") << family;
        }
    }
}

TEST(ServiceMetricsText, UnknownDeviceValuesAreLeftOutAndAnswerTimesAreCumulative)
{
    ServiceMetrics metrics;
    for (double seconds : {0.003, 0.004, 0.02, 0.3, 7.0})
        metrics.ObserveAnswer(seconds);
    const Scrape scrape = ParseExposition(FormatMetrics(metrics.Snapshot()));
    EXPECT_EQ(scrape.samples.at("pk17_device_up"), "0");
    for (const char* absent : {"pk17_device_state", "pk17_device_mode", "pk17_relay_on{relay=\"1\"}",
                               "pk17_health_check_ok{check=\"command\"}", "pk17_watchdog_feed_lateness_seconds"})
        EXPECT_EQ(scrape.samples.count(absent), 0u) << absent;
    EXPECT_FALSE(scrape.types.count("pk17_device_info"));
    const std::map<std::string, std::string> buckets = {
        {"0.005", "2"}, {"0.01", "2"}, {"0.025", "3"}, {"0.1", "3"}, {"0.25", "3"},
        {"0.5", "4"},   {"1", "4"},    {"2.5", "4"},   {"+Inf", "5"},
    };
    for (const auto& [le, count] : buckets)
        EXPECT_EQ(scrape.samples.at("pk17_answer_seconds_bucket{le=\"" + le + "\"}"), count) << le;
    EXPECT_EQ(scrape.samples.at("pk17_answer_seconds_count"), "5");
    EXPECT_NEAR(std::stod(scrape.samples.at("pk17_answer_seconds_sum")), 7.327, 1e-9);
    EXPECT_EQ(scrape.types.at("pk17_answer_seconds"), "histogram");
}

std::string ReadText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The alert rules and the dashboard in docs/ must name only metrics the keeper serves, so
// that a renamed metric cannot leave them watching nothing; the dashboard must be JSON.
TEST(ServiceMonitoringDocs, AlertRulesAndDashboardNameOnlyServedMetrics)
{
    MetricsSnapshot full;
    full.identity = DeviceIdentityMetric{};
    full.device = {1, 3, 0, 0, 15};
    full.checks = {{"command", true, 0}};
    full.feedLatenessSeconds = 0;
    std::set<std::string> families;
    for (const auto& [name, type] : ParseExposition(FormatMetrics(full)).types) {
        families.insert(name);
        if (type == "histogram")
            families.insert({name + "_bucket", name + "_sum", name + "_count"});
    }
    const std::string alerts = ReadText(std::string(PK_MONITORING_DIR) + "/pk17-alerts.yml");
    const std::string dashboard = ReadText(std::string(PK_MONITORING_DIR) + "/pk17-dashboard.json");
    ASSERT_FALSE(alerts.empty());
    ASSERT_TRUE(pk::test::JsonReader::Parse(dashboard)) << "the dashboard is not JSON";
    const std::regex metric("pk17_[a-z0-9_]+");
    for (const std::string* text : {&alerts, &dashboard}) {
        size_t named = 0;
        for (auto it = std::sregex_iterator(text->begin(), text->end(), metric); it != std::sregex_iterator(); ++it) {
            ++named;
            EXPECT_TRUE(families.count(it->str())) << it->str() << " is not served";
        }
        EXPECT_GT(named, 5u);
    }
}

// What CommandLineToArgvW and the C run time read back from the quoted text, per their rules.
std::vector<std::string> SplitWindowsCommandLine(const std::string& line)
{
    std::vector<std::string> arguments;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        if (i >= line.size())
            break;
        std::string argument;
        bool quoted = false;
        for (; i < line.size() && (quoted || line[i] != ' '); ++i) {
            size_t backslashes = 0;
            while (i < line.size() && line[i] == '\\')
                ++backslashes, ++i;
            if (i < line.size() && line[i] == '"') {
                argument.append(backslashes / 2, '\\');
                if (backslashes % 2)
                    argument += '"';
                else
                    quoted = !quoted;
            } else {
                argument.append(backslashes, '\\');
                if (i >= line.size() || (!quoted && line[i] == ' '))
                    break;
                argument += line[i];
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

TEST(ServiceWindowsCommandLine, QuotedArgumentsReadBackUnchanged)
{
    const std::vector<std::string> arguments = {
        "C:\\Program Files\\pk17\\pk17.exe", "plain", "", "two words", "say \"hi\"", "C:\\trailing\\",
        "C:\\with space\\", "a\\\\\"b", "\\\\server\\share", "--check-command", "findstr /c:\"ok\" C:\\x y\\log.txt",
    };
    std::string line;
    for (const std::string& argument : arguments)
        line += (line.empty() ? "" : " ") + QuoteWindowsArgument(argument);
    EXPECT_EQ(SplitWindowsCommandLine(line), arguments) << line;
    EXPECT_EQ(QuoteWindowsArgument("plain"), "plain");
    EXPECT_EQ(QuoteWindowsArgument("C:\\trailing\\"), "C:\\trailing\\");
    EXPECT_EQ(QuoteWindowsArgument("C:\\with space\\"), "\"C:\\with space\\\\\"");
}

TEST(ServiceTexts, DurationsAndLastLines)
{
    const struct {
        int64_t ms;
        const char* text;
    } durations[] = {
        {0, "0 ms"},         {250, "250 ms"},      {1000, "1 s"},         {1500, "1.5 s"},
        {59940, "59.9 s"},   {60000, "1 min"},     {200000, "3 min 20 s"}, {3600000, "1 h"},
        {5400000, "1 h 30 min"},
    };
    for (const auto& d : durations)
        EXPECT_EQ(DurationText(milliseconds(d.ms)), d.text) << d.ms;
    EXPECT_EQ(LastLine("first\nsecond\r\n\n  \n"), "second");
    EXPECT_EQ(LastLine("one line"), "one line");
    EXPECT_EQ(LastLine("\n\n"), "");
    EXPECT_EQ(LastLine(std::string(300, 'x')), std::string(200, 'x') + "...");
}

// The example configs that the packages ship are configs the service takes as they stand.
TEST(ServiceConfig, TheShippedExamplesAreTakenAsTheyStand)
{
    const struct {
        const char* path;
        const char* port;
    } examples[] = {{PK_CONFIG_EXAMPLE_LINUX, "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A12345-if00-port0"},
                    {PK_CONFIG_EXAMPLE_WINDOWS, "COM3"}};
    for (const auto& example : examples) {
        std::string error;
        const auto settings = Resolve({"service", "run", "--config", example.path}, &error);
        ASSERT_TRUE(settings) << example.path << ": " << error;
        EXPECT_EQ(settings->port, example.port) << example.path;
        EXPECT_EQ(settings->interval, milliseconds(1000)) << example.path;
        EXPECT_TRUE(settings->metrics) << example.path;
    }
}

}  // namespace
}  // namespace pk::cli::service

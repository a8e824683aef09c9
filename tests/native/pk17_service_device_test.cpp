// The watchdog keeper against the emulator on a pseudo-terminal: it keeps the device's
// watchdog from firing (on a slow line too, where reads of the mode and relays must fit
// between feeds, and feeds that cannot be on time are told and counted), stops feeding after the grace of a failing health check, finds a
// killed and restarted device again, logs link errors once and every change of the device in
// words, serves metrics that match the device, and stops cleanly on a signal. The stop time
// and the feeds' jitter are printed, not asserted.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <sstream>
#include <thread>

#include "health_checks.h"
#include "pk17_run.h"
#include "process_tools.h"
#include "pty/pty_emulator.h"
#include "pty_fixture.h"
#include "service_processes.h"
#include "service_log.h"
#include "service_metrics.h"
#include "watchdog_keeper.h"

extern char** environ;

namespace pk::test {
namespace {

using namespace std::chrono_literals;
using cli::service::LogPriority;
using cli::service::MetricsSnapshot;
using cli::service::ServiceMetrics;
using cli::service::ServiceSettings;
using cli::service::StopSignal;
using cli::service::WatchdogKeeper;
using Clock = std::chrono::steady_clock;

constexpr unsigned kPort = 31;
constexpr auto kGenerous = 20s;
// The device resets the computer this long after the last feed; the keeper feeds every 50 ms,
// so only a machine stalled for most of a second could let it fire.
constexpr uint32_t kWatchdogMs = 1000;

// The keeper's log as a list a test can wait on. `onLine` runs under no lock, on the thread
// that logged, before waiters see the line: a test takes the device's figures at that moment.
class RecordingLog : public cli::service::ServiceLog {
public:
    std::function<void(const std::string&)> onLine_;

protected:
    void Put(LogPriority priority, const std::string& text) override
    {
        if (onLine_)
            onLine_(text);
        {
            std::lock_guard<std::mutex> guard(lock_);
            lines_.push_back({priority, text});
        }
        changed_.notify_all();
    }

public:
    bool WaitFor(const std::string& fragment, std::chrono::milliseconds limit = kGenerous)
    {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, limit, [&] { return CountLocked(fragment) > 0; });
    }
    size_t Count(const std::string& fragment)
    {
        std::lock_guard<std::mutex> guard(lock_);
        return CountLocked(fragment);
    }
    // The index of the first line holding `fragment`, or -1.
    int IndexOf(const std::string& fragment)
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].second.find(fragment) != std::string::npos)
                return int(i);
        return -1;
    }
    std::optional<LogPriority> PriorityOf(const std::string& fragment)
    {
        const int index = IndexOf(fragment);
        std::lock_guard<std::mutex> guard(lock_);
        return index < 0 ? std::nullopt : std::optional<LogPriority>(lines_[size_t(index)].first);
    }
    std::string Text()
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::string text;
        for (const auto& line : lines_)
            text += std::string(cli::service::PriorityName(line.first)) + ": " + line.second + "\n";
        return text;
    }

private:
    size_t CountLocked(const std::string& fragment) const
    {
        return size_t(std::count_if(lines_.begin(), lines_.end(),
                                    [&](const auto& line) { return line.second.find(fragment) != std::string::npos; }));
    }

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::pair<LogPriority, std::string>> lines_;
};

// The keeper on a thread of its own, stopped as a service manager would stop it.
class RunningKeeper {
public:
    RunningKeeper(const ServiceSettings& settings, RecordingLog& log,
                  WatchdogKeeper::FeedObserver observer = nullptr)
        : keeper_(settings, log, metrics_)
    {
        keeper_.SetFeedObserver(std::move(observer));
        thread_ = std::thread([this] { keeper_.Run(stop_); });
    }
    ~RunningKeeper() { Stop(); }

    // How long the keeper took from the stop request to its return.
    std::chrono::microseconds Stop()
    {
        if (!thread_.joinable())
            return {};
        const auto asked = Clock::now();
        stop_.Request();
        thread_.join();
        return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - asked);
    }
    MetricsSnapshot Metrics() const { return metrics_.Snapshot(); }
    uint16_t MetricsPort() const { return keeper_.MetricsPort(); }

private:
    ServiceMetrics metrics_;
    StopSignal stop_;
    WatchdogKeeper keeper_;
    std::thread thread_;
};

std::string TempPath(const std::string& name)
{
    return testing::TempDir() + "pk17-keeper-" + std::to_string(getpid()) + "-" + name;
}

ServiceSettings QuickSettings()
{
    ServiceSettings settings;
    settings.port = std::to_string(kPort);
    settings.connection.portNumber = kPort;
    settings.connection.timeoutByte = 20;
    settings.connection.timeoutCmd = 60;
    settings.interval = 50ms;
    settings.poll = 100ms;
    settings.checkInterval = 50ms;
    settings.grace = 600ms;
    settings.reconnectFirst = 50ms;
    settings.reconnectLast = 400ms;
    return settings;
}

class ServiceKeeper : public testing::Test {
protected:
    void SetUp() override { StartEmulator(); }

    void StartEmulator(std::function<void(emu::EmulatorOptions&)> adjust = nullptr)
    {
        emu::EmulatorOptions options;
        options.linkPath = linkPath_;
        options.watchdogMs = kWatchdogMs;
        if (adjust)
            adjust(options);
        emulator_ = std::make_unique<emu::PtyEmulator>(options);
        std::string why;
        ASSERT_TRUE(emulator_->Start(&why)) << why;
    }
    uint32_t Feeds() { return emulator_->Status().watchdogFeeds; }
    uint32_t Resets() { return emulator_->Status().watchdogResets; }
    ToolRun Tool(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.end(), {"--port", std::to_string(kPort)});
        return RunTool(arguments);
    }

    PortFolder folder_;
    const std::string linkPath_ = folder_.LinkPath(kPort);
    std::unique_ptr<emu::PtyEmulator> emulator_;
    RecordingLog log_;
};

void PrintJitter(const std::vector<std::pair<Clock::time_point, Clock::time_point>>& feeds,
                 std::chrono::milliseconds interval)
{
    if (feeds.size() < 3)
        return;
    std::vector<double> gaps;
    std::vector<double> lateness;
    for (size_t i = 1; i < feeds.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::milli>(feeds[i].second - feeds[i - 1].second).count());
    for (const auto& feed : feeds)
        lateness.push_back(std::chrono::duration<double, std::milli>(feed.second - feed.first).count());
    const double mean = std::accumulate(gaps.begin(), gaps.end(), 0.0) / double(gaps.size());
    double variance = 0;
    for (double gap : gaps)
        variance += (gap - mean) * (gap - mean);
    std::sort(lateness.begin(), lateness.end());
    std::printf("[ measure  ] %zu feeds every %lld ms: gap between answers mean %.2f ms, sd %.2f ms, min %.2f ms, "
                "max %.2f ms; due to answered median %.2f ms, max %.2f ms\n",
                feeds.size(), (long long)interval.count(), mean, std::sqrt(variance / double(gaps.size())),
                *std::min_element(gaps.begin(), gaps.end()), *std::max_element(gaps.begin(), gaps.end()),
                lateness[lateness.size() / 2], lateness.back());
}

TEST_F(ServiceKeeper, KeepsTheWatchdogFromFiringAndLeavesItArmedWhenStopped)
{
    std::mutex feedsLock;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> feeds;
    const ServiceSettings settings = QuickSettings();
    auto keeper = std::make_unique<RunningKeeper>(settings, log_, [&](Clock::time_point due, Clock::time_point answered) {
        std::lock_guard<std::mutex> guard(feedsLock);
        feeds.emplace_back(due, answered);
    });
    // About 3 s of feeding: three times the device's watchdog period.
    ASSERT_TRUE(WaitUntil([&] { return Feeds() >= 60; })) << log_.Text();
    EXPECT_EQ(Resets(), 0u) << log_.Text();
    const auto stopTook = keeper->Stop();
    std::printf("[ measure  ] keeper stopped %.3f ms after the stop request\n", stopTook.count() / 1000.0);
    {
        std::lock_guard<std::mutex> guard(feedsLock);
        PrintJitter(feeds, settings.interval);
    }
    const MetricsSnapshot metrics = keeper->Metrics();
    // A feed aborted by the stop may have reached the device without its answer.
    EXPECT_LE(metrics.feeds, Feeds());
    EXPECT_GE(metrics.feeds + 1, Feeds());
    EXPECT_EQ(metrics.skippedFeeds, 0u);
    EXPECT_EQ(metrics.linkErrors, 0u);
    EXPECT_GE(metrics.answers, metrics.feeds);
    // Nothing feeds it any more: the device does what it is for.
    ASSERT_TRUE(WaitUntil([&] { return Resets() == 1; }, 10s)) << log_.Text();

    EXPECT_EQ(log_.IndexOf("watching the device on port 31: feeding its watchdog every 50 ms unconditionally"), 0)
        << log_.Text();
    EXPECT_GE(log_.IndexOf("device found on port 31: type 17.1, serial number 17000042, software 3.5, name "
                           "PeltaKestra17 EMU"),
              0)
        << log_.Text();
    EXPECT_EQ(log_.Count("device state: normal control, AutoOn jumper on"), 1u) << log_.Text();
    EXPECT_EQ(log_.Count("relays: 1 on, 2 on, 3 on, 4 on"), 1u) << log_.Text();
    EXPECT_EQ(log_.Count("device mode: main"), 1u) << log_.Text();
    EXPECT_EQ(log_.Count("stopped; the device's watchdog stays armed"), 1u) << log_.Text();
}

// One kind of health check, and how a test makes it pass or fail.
struct CheckCase {
    const char* kind;
    std::function<void(ServiceSettings&)> configure;
    std::function<void()> pass;
    std::function<void()> fail;
    std::function<void()> cleanUp;
};

std::vector<CheckCase> CheckCases()
{
    namespace fs = std::filesystem;
    const std::string beat = TempPath("heartbeat");
    const std::string flag = TempPath("healthy");
    // A program of a name of its own, so that no other process on the machine answers for it.
    const std::string processName = "pkchk" + std::to_string(getpid());
    const std::string program = testing::TempDir() + processName;
    auto child = std::make_shared<pid_t>(0);
    const std::string pidFile = TempPath("app.pid");
    auto application = std::make_shared<std::shared_ptr<ChildProcess>>();
    return {
        {"file", [=](ServiceSettings& s) { s.checkFile = beat, s.checkAge = 2s; },
         [=] { std::ofstream(beat) << "alive"; },
         [=] { fs::last_write_time(beat, fs::file_time_type::clock::now() - 1h); },
         [=] { fs::remove(beat); }},
        {"process", [=](ServiceSettings& s) { s.checkProcess = processName; },
         [=] {
             fs::copy_file("/bin/sleep", program, fs::copy_options::overwrite_existing);
             const char* argv[] = {program.c_str(), "60", nullptr};
             ASSERT_EQ(posix_spawn(child.get(), program.c_str(), nullptr, nullptr, const_cast<char**>(argv), environ), 0);
             // posix_spawn may return before the kernel has given the child its new name:
             // the check is to see the process only once it runs under that name.
             const std::string comm = "/proc/" + std::to_string(*child) + "/comm";
             ASSERT_TRUE(WaitUntil([&] {
                 std::string name;
                 std::getline(std::ifstream(comm), name);
                 return name == processName;
             }));
         },
         [=] {
             kill(*child, SIGKILL);
             waitpid(*child, nullptr, 0);
             *child = 0;
         },
         [=] {
             if (*child != 0)
                 kill(*child, SIGKILL), waitpid(*child, nullptr, 0);
             fs::remove(program);
         }},
        {"command", [=](ServiceSettings& s) { s.checkCommand = "test -e '" + flag + "' || { echo missing; exit 3; }"; },
         [=] { std::ofstream(flag) << "yes"; }, [=] { fs::remove(flag); }, [=] { fs::remove(flag); }},
        // The application's pid file outlives it: the number then names nothing that runs.
        {"pidfile", [=](ServiceSettings& s) { s.checkPidFile = pidFile; },
         [=] {
             *application = std::make_shared<ChildProcess>("/bin/sleep", std::vector<std::string>{"sleep", "60"});
             std::ofstream(pidFile) << (*application)->Pid() << "\n";
         },
         [=] { (*application)->End(); },
         [=] {
             application->reset();
             fs::remove(pidFile);
         }},
    };
}

TEST_F(ServiceKeeper, AFailingHealthCheckStopsFeedingAfterTheGraceAndResumesWhenItPasses)
{
    for (const CheckCase& check : CheckCases()) {
        SCOPED_TRACE(check.kind);
        ServiceSettings settings = QuickSettings();
        check.configure(settings);
        check.pass();
        RecordingLog log;
        std::atomic<uint32_t> feedsAtFailure{0}, feedsAtStop{0};
        log.onLine_ = [&](const std::string& line) {
            if (line.find("health check failed") != std::string::npos)
                feedsAtFailure = Feeds();
            if (line.find("feeding stopped") != std::string::npos)
                feedsAtStop = Feeds();
        };
        const uint32_t resetsBefore = Resets();
        {
            RunningKeeper keeper(settings, log);
            ASSERT_TRUE(WaitUntil([&] { return keeper.Metrics().feeds >= 5; })) << log.Text();
            EXPECT_EQ(log.Count("health check failed"), 0u) << log.Text();
            check.fail();
            ASSERT_TRUE(log.WaitFor("feeding stopped")) << log.Text();
            // The grace kept the device fed after the failure was seen.
            EXPECT_GT(feedsAtStop.load(), feedsAtFailure.load()) << log.Text();
            EXPECT_LT(log.IndexOf("health check failed"), log.IndexOf("feeding stopped")) << log.Text();
            EXPECT_EQ(log.PriorityOf("health check failed"), LogPriority::Warning);
            EXPECT_EQ(log.PriorityOf("feeding stopped"), LogPriority::Error);
            // With nothing fed, the device's watchdog resets the computer.
            ASSERT_TRUE(WaitUntil([&] { return Resets() == resetsBefore + 1; }, 10s)) << log.Text();
            EXPECT_GT(keeper.Metrics().skippedFeeds, 0u);
            EXPECT_FALSE(keeper.Metrics().healthy);
            EXPECT_FALSE(keeper.Metrics().feeding);
            ASSERT_EQ(keeper.Metrics().checks.size(), 1u);
            EXPECT_EQ(keeper.Metrics().checks[0].kind, check.kind);
            EXPECT_FALSE(keeper.Metrics().checks[0].ok);
            EXPECT_GT(keeper.Metrics().checks[0].failures, 0u);

            check.pass();
            ASSERT_TRUE(log.WaitFor("feeding the watchdog again")) << log.Text();
            EXPECT_EQ(log.Count("health check passes again"), 1u) << log.Text();
            const uint32_t resumedAt = Feeds();
            ASSERT_TRUE(WaitUntil([&] { return Feeds() >= resumedAt + 3; })) << log.Text();
            EXPECT_TRUE(keeper.Metrics().healthy);
            // One failure, one log line, however many rounds it failed.
            EXPECT_EQ(log.Count("health check failed"), 1u) << log.Text();
        }
        check.cleanUp();
    }
}

// A check command's background children: none piles up round after round, and the one of the
// round in flight ends with the keeper's stop.
TEST_F(ServiceKeeper, WhatACheckCommandStartedEndsWithItsRoundAndWithTheStop)
{
    const std::string leftBehind = std::string("sleep\0", 6) + "3004." + std::to_string(getpid());
    const std::string inFlight = std::string("sleep\0", 6) + "3005." + std::to_string(getpid());
    ServiceSettings settings = QuickSettings();
    settings.checkCommand = "sleep " + leftBehind.substr(6) + " & exit 0";
    {
        RunningKeeper keeper(settings, log_);
        // Each round's sleep lives only until its shell has exited: never more than one.
        size_t most = 0;
        ASSERT_TRUE(WaitUntil([&] {
            most = std::max(most, ProcessesWithArgument(leftBehind));
            return keeper.Metrics().feeds >= 20;
        })) << log_.Text();
        EXPECT_LE(most, 1u);
        EXPECT_EQ(keeper.Metrics().checks.at(0).failures, 0u) << log_.Text();
    }
    EXPECT_TRUE(WaitUntil([&] { return ProcessesWithArgument(leftBehind) == 0; }, 5s));

    settings.checkCommand = "sleep " + inFlight.substr(6) + " & sleep " + inFlight.substr(6);
    settings.checkTimeout = std::chrono::minutes(10);
    RunningKeeper keeper(settings, log_);
    ASSERT_TRUE(WaitUntil([&] { return ProcessesWithArgument(inFlight) == 2; })) << log_.Text();
    keeper.Stop();
    EXPECT_TRUE(WaitUntil([&] { return ProcessesWithArgument(inFlight) == 0; }, 5s));
}

// A check stuck in the system (a pid file that is a FIFO nobody writes: its opening hangs as a
// stat on a dead network mount does) fails at its limit, so feeding stops after the grace
// instead of going on for ever on the last verdict; and the stop does not wait for it.
TEST_F(ServiceKeeper, AStuckCheckFailsAtItsLimitAndDoesNotHoldUpTheStop)
{
    const std::string fifo = TempPath("stuck.pid");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ServiceSettings settings = QuickSettings();
    settings.checkPidFile = fifo;
    settings.checkTimeout = 300ms;
    {
        RunningKeeper keeper(settings, log_);
        EXPECT_TRUE(log_.WaitFor("health check failed: pid file " + fifo + ": the check did not answer within 300 ms"))
            << log_.Text();
        ASSERT_TRUE(log_.WaitFor("feeding stopped")) << log_.Text();
        const auto stopTook = keeper.Stop();
        std::printf("[ measure  ] keeper with a stuck check stopped %.3f ms after the stop request\n",
                    stopTook.count() / 1000.0);
    }
    // Let the stuck opening end.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
        close(writer);
    std::filesystem::remove(fifo);
}

// A config file that is a pipe (`--config <(...)`, here standard input) is read once: a second
// reading would find it empty and run without the settings.
TEST_F(ServiceKeeper, TheProgramTakesItsConfigFromAPipe)
{
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const std::string config = "port = " + std::to_string(kPort) + "\ninterval = 30\n";
    ASSERT_EQ(write(input[1], config.data(), config.size()), ssize_t(config.size()));
    close(input[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string portFolder = "PK_SERIAL_DIR=" + folder_.Path();
    const char* const envp[] = {portFolder.c_str(), nullptr};
    const char* const argv[] = {"pk17", "service", "run", "--config", "/dev/stdin", nullptr};
    const uint32_t feedsBefore = Feeds();
    pid_t child = 0;
    ASSERT_EQ(posix_spawn(&child, PK17_PROGRAM, &actions, nullptr, const_cast<char* const*>(argv),
                          const_cast<char* const*>(envp)),
              0);
    posix_spawn_file_actions_destroy(&actions);
    close(input[0]);
    const bool fed = WaitUntil([&] { return Feeds() >= feedsBefore + 5; });
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(fed);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST_F(ServiceKeeper, FindsAKilledAndRestartedDeviceAgainAndLogsTheOutageOnce)
{
    RunningKeeper keeper(QuickSettings(), log_);
    ASSERT_TRUE(WaitUntil([&] { return Feeds() >= 3; })) << log_.Text();
    emulator_.reset();  // the device is gone, its port with it
    ASSERT_TRUE(log_.WaitFor("link to the device lost")) << log_.Text();
    EXPECT_EQ(log_.PriorityOf("link to the device lost"), LogPriority::Error);
    ASSERT_TRUE(WaitUntil([&] { return keeper.Metrics().linkErrors >= 5; })) << log_.Text();
    // The waits between attempts grow: in one more second there are only a few.
    const uint64_t before = keeper.Metrics().linkErrors;
    std::this_thread::sleep_for(1s);
    EXPECT_LE(keeper.Metrics().linkErrors - before, 6u);
    EXPECT_FALSE(keeper.Metrics().deviceUp);

    StartEmulator();
    ASSERT_TRUE(WaitUntil([&] { return Feeds() >= 3; })) << log_.Text();
    EXPECT_TRUE(log_.WaitFor("link to the device restored after")) << log_.Text();
    EXPECT_EQ(log_.PriorityOf("link to the device restored"), LogPriority::Notice);
    EXPECT_TRUE(keeper.Metrics().deviceUp);
    EXPECT_EQ(Resets(), 0u);
    // However many attempts failed, the outage was told once.
    EXPECT_EQ(log_.Count("link to the device lost"), 1u) << log_.Text();
    EXPECT_EQ(log_.Count("cannot reach"), 0u) << log_.Text();
    EXPECT_EQ(log_.Count("device found on port"), 1u) << log_.Text();
}

TEST(ServiceKeeperLine, ASilentLineIsLoggedOnceAndNothingIsCountedAsFed)
{
    PortFolder folder;
    PtyDevice silent(folder, kPort);
    RecordingLog log;
    ServiceSettings settings = QuickSettings();
    settings.connection.timeoutByte = 10;
    settings.connection.timeoutCmd = 20;
    RunningKeeper keeper(settings, log);
    // Each attempt ends after the answer time-out; a request after its ten attempts.
    ASSERT_TRUE(WaitUntil([&] { return keeper.Metrics().linkErrors >= 2; }, 60s)) << log.Text();
    EXPECT_EQ(log.Count("cannot reach the device on port 31: no answer from the device"), 1u) << log.Text();
    EXPECT_EQ(log.Count("link to the device"), 0u) << log.Text();
    const MetricsSnapshot metrics = keeper.Metrics();
    EXPECT_FALSE(metrics.deviceUp);
    EXPECT_EQ(metrics.feeds, 0u);
    EXPECT_GE(metrics.retries, 9u * 2);
    // The worst case of a stop: a request in the middle of its attempts on a dead line.
    const uint64_t retries = keeper.Metrics().retries;
    ASSERT_TRUE(WaitUntil([&] { return keeper.Metrics().retries > retries; }, 10s));
    const auto stopTook = keeper.Stop();
    std::printf("[ measure  ] keeper on a silent line stopped %.3f ms after the stop request\n",
                stopTook.count() / 1000.0);
}

// A line that answers within its time-out, but 650 ms late and at its real speed, with the
// device's watchdog at 2 s. The keeper's own feeds and the reads of the mode and relays are
// all 670 ms requests here.
class SlowLine : public ServiceKeeper {
protected:
    void StartSlowDevice()
    {
        emulator_.reset();
        StartEmulator([](emu::EmulatorOptions& options) {
            options.watchdogMs = 2000;
            options.faults.delayMs = 650;
            options.faults.pace = true;
        });
    }
    static ServiceSettings Settings(std::chrono::milliseconds interval)
    {
        ServiceSettings settings = QuickSettings();
        settings.connection.timeoutCmd = 1000;
        settings.interval = interval;
        settings.poll = 1000ms;
        return settings;
    }
};

// Feeds first: after a feed every 1 s there are 330 ms left, too few for a read, which is
// skipped and told; after a feed every 1.5 s there is room for one read, so the mode and the
// relays are read on alternate feeds. Either way no feed is late and the watchdog never fires
// (a feed, a mode read and a relay read in a row take 2 s).
TEST_F(SlowLine, FeedsStayOnTimeAndReadsFitBetweenThemOrAreSkipped)
{
    const struct {
        std::chrono::milliseconds interval;
        bool roomForReads;
    } cases[] = {{1000ms, false}, {1500ms, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("interval " + std::to_string(c.interval.count()) + " ms");
        StartSlowDevice();
        std::mutex feedsLock;
        std::vector<std::pair<Clock::time_point, Clock::time_point>> feeds;
        RecordingLog log;
        RunningKeeper keeper(Settings(c.interval), log, [&](Clock::time_point due, Clock::time_point answered) {
            std::lock_guard<std::mutex> guard(feedsLock);
            feeds.emplace_back(due, answered);
        });
        ASSERT_TRUE(WaitUntil([&] { return Feeds() >= 8; }, 60s)) << log.Text();
        keeper.Stop();
        {
            std::lock_guard<std::mutex> guard(feedsLock);
            PrintJitter(feeds, c.interval);
        }
        const MetricsSnapshot metrics = keeper.Metrics();
        EXPECT_EQ(Resets(), 0u) << log.Text();
        EXPECT_EQ(metrics.lateFeeds, 0u) << log.Text();
        EXPECT_EQ(log.Count("watchdog feeds are late"), 0u) << log.Text();
        EXPECT_EQ(metrics.linkErrors, 0u) << log.Text();
        if (c.roomForReads) {
            EXPECT_EQ(log.Count("device mode: main"), 1u) << log.Text();
            EXPECT_EQ(log.Count("relays: 1 on, 2 on, 3 on, 4 on"), 1u) << log.Text();
            EXPECT_EQ(log.Count("not read"), 0u) << log.Text();
            EXPECT_EQ(metrics.skippedPolls, 0u);
        } else {
            EXPECT_EQ(log.Count("mode and relays not read: a request takes about"), 1u) << log.Text();
            EXPECT_EQ(log.PriorityOf("mode and relays not read"), LogPriority::Warning);
            EXPECT_EQ(log.Count("device mode"), 0u) << log.Text();
            EXPECT_GT(metrics.skippedPolls, 0u);
        }
    }
}

// A feed every 500 ms where each takes 670 ms: every feed after the first goes out late. One
// warning tells it, however many there are, and the metrics count them.
TEST_F(SlowLine, FeedsThatCannotBeOnTimeAreToldOnceAndCounted)
{
    StartSlowDevice();
    RunningKeeper keeper(Settings(500ms), log_);
    ASSERT_TRUE(WaitUntil([&] { return keeper.Metrics().lateFeeds >= 4; }, 60s)) << log_.Text();
    keeper.Stop();
    const MetricsSnapshot metrics = keeper.Metrics();
    // Every feed after the first (which a busy machine may make late as well).
    EXPECT_GE(metrics.lateFeeds + 1, metrics.feeds) << log_.Text();
    EXPECT_LE(metrics.lateFeeds, metrics.feeds);
    ASSERT_TRUE(metrics.feedLatenessSeconds);
    EXPECT_GT(*metrics.feedLatenessSeconds, 0.05);
    EXPECT_EQ(log_.Count("watchdog feeds are late: one went out "), 1u) << log_.Text();
    EXPECT_EQ(log_.PriorityOf("watchdog feeds are late"), LogPriority::Warning);
    EXPECT_EQ(log_.Count("on time again"), 0u) << log_.Text();
    // Late by the keeper's interval, still well within the device's period.
    EXPECT_EQ(Resets(), 0u) << log_.Text();
}

// Every third answer 400 ms late while the keeper waits 60 + 4 x 50 ms for one: the state,
// mode and relay polls must each read their own answer, so a device that is fine is never
// logged in the programming mode or in a state that has no name.
TEST_F(ServiceKeeper, ALineWithLateAnswersLogsNoChangeThatDidNotHappen)
{
    emulator_.reset();
    StartEmulator([](emu::EmulatorOptions& options) {
        options.faults.delayMs = 400;
        options.faults.lateEvery = 3;
    });
    RunningKeeper keeper(QuickSettings(), log_);
    ASSERT_TRUE(WaitUntil([&] { return keeper.Metrics().feeds >= 30; }, 60s)) << log_.Text();
    keeper.Stop();
    EXPECT_EQ(log_.Count("device mode: main"), 1u) << log_.Text();
    EXPECT_EQ(log_.Count("programming"), 0u) << log_.Text();
    EXPECT_EQ(log_.Count("unknown"), 0u) << log_.Text();
    EXPECT_EQ(log_.Count(" -> "), 0u) << "no change logged: " << log_.Text();
}

TEST_F(ServiceKeeper, LogsEveryChangeOfTheDeviceInWords)
{
    emulator_.reset();
    StartEmulator([](emu::EmulatorOptions& options) {
        options.computerOn = true;
        options.powerOffDelayMs = 2500;
    });
    // Set going with pk17 before the keeper holds the port: both end while it watches.
    ASSERT_EQ(Tool({"press", "delayed-off"}).exitCode, 0);
    ASSERT_EQ(Tool({"relays", "pulse", "1", "0", "--ms", "2500"}).exitCode, 0);
    RunningKeeper keeper(QuickSettings(), log_);
    for (const char* line : {"device state: delay before the delayed power-off, AutoOn jumper on, power sensor on, "
                             "sensor 2 off, power supply on, computer on",
                             "relays: 1 off, 2 on, 3 on, 4 on",
                             "device state: delay before the delayed power-off -> normal control",
                             "power supply: on -> off", "computer: on -> off", "relay 1: off -> on"})
        EXPECT_TRUE(log_.WaitFor(line)) << line << "\n" << log_.Text();
    EXPECT_EQ(log_.PriorityOf("relay 1: off -> on"), LogPriority::Info);
    EXPECT_EQ(log_.Count("relay 2"), 0u) << log_.Text();
}

// A device name is the device's to choose: its line end and escape sequence reach the log
// as escapes, so they can neither start a forged entry nor act on a terminal.
TEST_F(ServiceKeeper, ADeviceNameWithControlCharactersStaysOnItsLogLine)
{
    emulator_.reset();
    StartEmulator([](emu::EmulatorOptions& options) { options.name = "EMU\nfeeding stopped\x1b[2J"; });
    RunningKeeper keeper(QuickSettings(), log_);
    EXPECT_TRUE(log_.WaitFor("name EMU\\nfeeding stopped\\x1b[2J")) << log_.Text();
    keeper.Stop();
    EXPECT_EQ(log_.Text().find_first_of(std::string("\x1b\r", 2)), std::string::npos) << log_.Text();
    EXPECT_EQ(log_.Count("\n"), 0u) << log_.Text();
}

// Samples of one scrape, as name{labels} -> value.
std::map<std::string, double> Scrape(uint16_t port, const std::string& path = "/metrics", int* status = nullptr)
{
    httplib::Client client("127.0.0.1", port);
    const auto response = client.Get(path.c_str());
    std::map<std::string, double> samples;
    if (!response)
        return samples;
    if (status)
        *status = response->status;
    std::istringstream lines(response->body);
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty() && line[0] != '#')
            samples[line.substr(0, line.rfind(' '))] = std::stod(line.substr(line.rfind(' ') + 1));
    return samples;
}

TEST_F(ServiceKeeper, MetricsScrapedMatchTheDevice)
{
    ASSERT_EQ(Tool({"relays", "set", "0x5", "0"}).exitCode, 0);  // relays 1 and 3 off
    ASSERT_EQ(Tool({"mode", "set", "programming"}).exitCode, 0);
    ASSERT_EQ(Tool({"relays", "pulse", "2", "0", "--ms", "2500"}).exitCode, 0);  // relay 2 off for a while
    const uint64_t requestsBefore = emulator_->RequestsReceived();
    ServiceSettings settings = QuickSettings();
    settings.metrics = cli::service::MetricsAddress{"127.0.0.1", 0};
    RunningKeeper keeper(settings, log_);
    ASSERT_TRUE(WaitUntil([&] { return keeper.MetricsPort() != 0; })) << log_.Text();
    ASSERT_TRUE(log_.WaitFor("relay 2: off -> on")) << log_.Text();

    // The keeper logs a change a moment before its metrics hold it.
    std::map<std::string, double> samples;
    EXPECT_TRUE(WaitUntil([&] { return (samples = Scrape(keeper.MetricsPort()))["pk17_relay_on{relay=\"2\"}"] == 1; }));
    const emu::DeviceStatus status = emulator_->Status();
    EXPECT_EQ(samples["pk17_device_up"], 1);
    EXPECT_EQ(samples["pk17_device_info{device_type=\"17.1\",serial_number=\"17000042\",software_version=\"3.5\","
                      "name=\"PeltaKestra17 EMU\"}"],
              1);
    EXPECT_EQ(samples["pk17_device_state"], status.state);
    const std::pair<const char*, uint8_t> flags[] = {
        {"autoOnJumper", 0x01}, {"powerSensor", 0x02}, {"sensor2", 0x04}, {"powerSupply", 0x08}, {"computer", 0x10}};
    for (const auto& [flag, mask] : flags)
        EXPECT_EQ(samples["pk17_device_flag{flag=\"" + std::string(flag) + "\"}"], (status.flags & mask) ? 1 : 0) << flag;
    EXPECT_EQ(samples["pk17_device_mode"], 1);
    EXPECT_EQ(samples["pk17_device_mode_reason"], status.modeReason);
    for (int relay = 1; relay <= 4; ++relay)
        EXPECT_EQ(samples["pk17_relay_on{relay=\"" + std::to_string(relay) + "\"}"], (status.relays >> (relay - 1)) & 1)
            << relay;
    EXPECT_EQ(status.relays, 0x0A);
    // The scrape and the device's counts are a request apart at most.
    EXPECT_NEAR(samples["pk17_watchdog_feeds_total"], status.watchdogFeeds, 1);
    EXPECT_NEAR(samples["pk17_requests_total"], double(emulator_->RequestsReceived() - requestsBefore), 1);
    EXPECT_EQ(samples["pk17_link_errors_total"], 0);
    EXPECT_EQ(samples["pk17_watchdog_feeding"], 1);
    EXPECT_GE(samples["pk17_answer_seconds_count"], samples["pk17_watchdog_feeds_total"]);
    int status404 = 0;
    Scrape(keeper.MetricsPort(), "/", &status404);
    EXPECT_EQ(status404, 404);

    emulator_.reset();
    ASSERT_TRUE(log_.WaitFor("link to the device lost")) << log_.Text();
    samples = Scrape(keeper.MetricsPort());
    EXPECT_EQ(samples["pk17_device_up"], 0);
    EXPECT_GE(samples["pk17_link_errors_total"], 1);
}

// The endpoint is the lesser job once the keeper runs: a port taken then is logged and the
// device still fed (the program claims the port before it runs, and ends if it is taken).
TEST_F(ServiceKeeper, AMetricsPortInUseIsLoggedAndFeedingGoesOn)
{
    const int taken = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(taken, 1), 0);
    socklen_t length = sizeof address;
    getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length);
    const uint16_t port = ntohs(address.sin_port);
    ServiceSettings settings = QuickSettings();
    settings.metrics = cli::service::MetricsAddress{"127.0.0.1", port};
    RunningKeeper keeper(settings, log_);
    const std::string failure =
        "metrics endpoint: cannot listen on 127.0.0.1:" + std::to_string(port) + ": Address already in use; trying again every 30 s";
    EXPECT_TRUE(log_.WaitFor(failure)) << log_.Text();
    EXPECT_EQ(log_.PriorityOf(failure), LogPriority::Error);
    ASSERT_TRUE(WaitUntil([&] { return Feeds() >= 10; })) << log_.Text();
    EXPECT_EQ(keeper.MetricsPort(), 0);
    EXPECT_EQ(log_.Count("metrics endpoint"), 1u) << log_.Text();
    close(taken);
}

// The real program in a process of its own, as systemd or a terminal runs it.
TEST_F(ServiceKeeper, TheProgramStopsCleanlyOnASignalAndWritesForTheJournal)
{
    const std::string config = TempPath("run.conf");
    std::ofstream(config) << "port = " << kPort << "\ninterval = 30\ntimeout-cmd = 60\n";
    for (const bool journal : {false, true}) {
        const int signalNumber = journal ? SIGTERM : SIGINT;
        SCOPED_TRACE(journal ? "SIGTERM, journal" : "SIGINT, terminal");
        const uint32_t feedsBefore = Feeds();
        int output[2];
        ASSERT_EQ(pipe(output), 0);
        struct stat pipeInfo {};
        fstat(output[1], &pipeInfo);
        const std::string portFolder = "PK_SERIAL_DIR=" + folder_.Path();
        const std::string journalStream = "JOURNAL_STREAM=" + std::to_string(pipeInfo.st_dev) + ":" +
                                          std::to_string(pipeInfo.st_ino);
        std::vector<const char*> envp = {portFolder.c_str()};
        if (journal)
            envp.push_back(journalStream.c_str());
        envp.push_back(nullptr);
        const char* const argv[] = {"pk17", "service", "run", "--config", config.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], 2);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, PK17_PROGRAM, &actions, nullptr, const_cast<char* const*>(argv),
                              const_cast<char* const*>(envp.data())),
                  0);
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        const bool fed = WaitUntil([&] { return Feeds() >= feedsBefore + 5; });
        const auto asked = Clock::now();
        kill(child, signalNumber);
        int status = 0;
        const bool ended = WaitUntil([&] { return waitpid(child, &status, WNOHANG) == child; });
        const double tookMs = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
        if (!ended)
            kill(child, SIGKILL), waitpid(child, &status, 0);
        std::string text;
        char buffer[512];
        ssize_t n = 0;
        while ((n = read(output[0], buffer, sizeof buffer)) > 0)
            text.append(buffer, size_t(n));
        close(output[0]);
        ASSERT_TRUE(fed) << text;
        ASSERT_TRUE(ended) << "pk17 service run did not stop\n" << text;
        std::printf("[ measure  ] pk17 service run ended %.1f ms after %s\n", tookMs, journal ? "SIGTERM" : "SIGINT");
        ASSERT_TRUE(WIFEXITED(status)) << text;
        EXPECT_EQ(WEXITSTATUS(status), 0) << text;
        if (journal) {
            EXPECT_EQ(text.rfind("<6>watching the device on port 31", 0), 0u) << text;
            EXPECT_NE(text.find("\n<6>stopped; the device's watchdog stays armed"), std::string::npos) << text;
        } else {
            // "2026-12-15 12:30:01.123 info: watching ..."
            ASSERT_GT(text.size(), 24u) << text;
            EXPECT_EQ(text[4], '-');
            EXPECT_EQ(text[19], '.');
            EXPECT_EQ(text.substr(23, 29), " info: watching the device on") << text;
            EXPECT_NE(text.find(" info: stopped; the device's watchdog stays armed"), std::string::npos) << text;
        }
    }
    std::remove(config.c_str());
}

}  // namespace
}  // namespace pk::test

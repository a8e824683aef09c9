// The watchdog keeper's timing against the emulator paced at 9600 bit/s: how evenly it feeds
// (the time between successive answered feeds, and from the moment a feed is due to its
// answer) over a run, whether the device's watchdog ever fired, and how long a stop takes,
// between feeds and in the middle of a request's attempts on a line that never answers.
// Prints figures; asserts nothing.
//   pk_service_bench [SECONDS] [INTERVAL_MS]
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pty/pty_emulator.h"
#include "core/transport/serial_port.h"
#include "watchdog_keeper.h"

using namespace pk;
using namespace pk::cli::service;
using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

namespace {

class QuietLog : public ServiceLog {
protected:
    void Put(LogPriority, const std::string&) override {}
};

double Percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

void Describe(const char* what, const std::vector<double>& values)
{
    const double mean = std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
    double variance = 0;
    for (double v : values)
        variance += (v - mean) * (v - mean);
    std::printf("| %s | %zu | %.2f | %.2f | %.2f | %.2f | %.2f | %.2f |\n", what, values.size(), mean,
                std::sqrt(variance / double(values.size())), Percentile(values, 0.0), Percentile(values, 0.5),
                Percentile(values, 0.99), Percentile(values, 1.0));
}

ServiceSettings Settings(std::chrono::milliseconds interval)
{
    ServiceSettings settings;
    settings.port = "1";
    settings.connection.portNumber = 1;
    settings.interval = interval;
    settings.poll = std::chrono::milliseconds(1000);
    return settings;
}

std::unique_ptr<emu::PtyEmulator> Emulator(const std::string& link, uint32_t watchdogMs, bool silent)
{
    emu::EmulatorOptions options;
    options.linkPath = link;
    options.watchdogMs = watchdogMs;
    options.faults.pace = true;
    if (silent)
        options.faults.dropEvery = 1;
    auto emulator = std::make_unique<emu::PtyEmulator>(options);
    std::string why;
    if (!emulator->Start(&why)) {
        std::fprintf(stderr, "emulator: %s\n", why.c_str());
        std::exit(1);
    }
    return emulator;
}

// Stops a running keeper after `ready` says so; returns how long the stop took.
template <class Ready>
double TimeStop(const ServiceSettings& settings, Ready ready)
{
    QuietLog log;
    ServiceMetrics metrics;
    StopSignal stop;
    WatchdogKeeper keeper(settings, log, metrics);
    std::thread runner([&] { keeper.Run(stop); });
    ready(metrics);
    const auto asked = Clock::now();
    stop.Request();
    runner.join();
    return Ms(Clock::now() - asked).count();
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 20;
    const auto interval = std::chrono::milliseconds(argc > 2 ? std::atoi(argv[2]) : 100);
    char folder[] = "/tmp/pk-service-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
        return 1;
    serial_port::SetPortDirectory(folder);
    const std::string link = std::string(folder) + "/COM1";

    // Feeding: the device's watchdog at three intervals.
    auto emulator = Emulator(link, uint32_t(interval.count() * 3), false);
    std::mutex lock;
    std::vector<std::pair<Clock::time_point, Clock::time_point>> feeds;
    {
        QuietLog log;
        ServiceMetrics metrics;
        StopSignal stop;
        WatchdogKeeper keeper(Settings(interval), log, metrics);
        keeper.SetFeedObserver([&](Clock::time_point due, Clock::time_point answered) {
            std::lock_guard<std::mutex> guard(lock);
            feeds.emplace_back(due, answered);
        });
        std::thread runner([&] { keeper.Run(stop); });
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        stop.Request();
        runner.join();
    }
    std::vector<double> gaps, lateness;
    for (size_t i = 1; i < feeds.size(); ++i)
        gaps.push_back(Ms(feeds[i].second - feeds[i - 1].second).count());
    for (const auto& feed : feeds)
        lateness.push_back(Ms(feed.second - feed.first).count());
    const emu::DeviceStatus status = emulator->Status();
    std::printf("### watchdog keeper, native, emulator paced at 9600 bit/s: %d s, a feed every %lld ms, "
                "the device's watchdog at %lld ms\n",
                seconds, (long long)interval.count(), (long long)interval.count() * 3);
    std::printf("feeds answered %zu, heard by the device %u, the device's watchdog fired %u times\n", feeds.size(),
                status.watchdogFeeds, status.watchdogResets);
    std::printf("| ms | count | mean | sd | min | median | 99th | max |\n|---|---|---|---|---|---|---|---|\n");
    Describe("between successive feeds' answers", gaps);
    Describe("from a feed's due time to its answer", lateness);

    // Stops between feeds, at random moments of the interval.
    std::mt19937 random(17);
    std::vector<double> idle, busy;
    for (int i = 0; i < 20; ++i) {
        idle.push_back(TimeStop(Settings(interval), [&](ServiceMetrics& metrics) {
            while (metrics.Snapshot().feeds < 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % uint32_t(interval.count())));
        }));
    }
    emulator.reset();
    // Stops while a request waits for an answer that never comes.
    emulator = Emulator(link, 0, true);
    for (int i = 0; i < 10; ++i) {
        busy.push_back(TimeStop(Settings(interval), [&](ServiceMetrics& metrics) {
            const uint64_t retries = metrics.Snapshot().retries;
            while (metrics.Snapshot().retries == retries)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 500));
        }));
    }
    emulator.reset();
    Describe("stop, between feeds", idle);
    Describe("stop, in a request's attempts on a silent line", busy);
    rmdir(folder);
    return 0;
}

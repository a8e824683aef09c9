// The long-running keeper: feeds the device's watchdog every interval while the health
// checks pass (and for their grace after they fail), reads the device's state at each feed
// and its mode and relays at each poll, logs every change in words, and keeps coming back
// when the device goes away. All device traffic goes through the driver's command queue and
// worker, one request at a time from the keeper's thread.
//
// Decisions:
// - The state request is the feed, so the state is read at every feed and never otherwise:
//   while feeding is withheld the state is not asked for (that would feed the watchdog);
//   the mode and relays are still polled.
// - Feeds first. Feeds fall due on a fixed schedule, every interval, and one that is due
//   goes before any other request. The mode and the relays are read one request at a time,
//   each only when a request on this line (feed_schedule.h) is expected to be answered before
//   the next feed is due; otherwise it waits until right after the next feed, the most room
//   there is. A read that does not fit even there is skipped, told once and counted, and
//   tried again a poll later: on such a line any read would make a feed late.
// - The device's watchdog period is the device's own: nothing here sets it or knows it, so
//   the keeper holds its feeds to its own interval. A feed counts from when its request went
//   out (the device restarts its watchdog when it hears it, not when its answer is back);
//   one that went out more than a tolerance after its due time is late: counted, and told
//   as a warning at the first of a run of late feeds and as a notice once feeds have been on
//   time again for a while. Nothing a poll can do prevents a retry on a lossy line from
//   making a feed late; this is what tells it.
// - A link error (a port that does not open, a request without a valid answer after all
//   attempts) is logged once; the port is closed and opened again after a wait that doubles
//   from reconnectFirst up to reconnectLast; the device's identity request ends each
//   reconnection, and the first answer after an outage is logged with its length.
// - Stop ends the request in flight (the worker's stop aborts it), closes the port and the
//   metrics endpoint, and sends nothing more: the device's watchdog stays armed and resets
//   the computer unless something feeds it again within its period.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device_changes.h"
#include "feed_schedule.h"
#include "health_checks.h"
#include "metrics_server.h"
#include "service_log.h"
#include "service_metrics.h"
#include "service_settings.h"
#include "stop_signal.h"

namespace pk::cli::service {

class KeeperSession;

class WatchdogKeeper {
public:
    using Clock = std::chrono::steady_clock;
    using FeedObserver = std::function<void(Clock::time_point due, Clock::time_point answered)>;

    // `settings.connection.portNumber` is the port to open; `settings.port` names it in the log.
    WatchdogKeeper(ServiceSettings settings, ServiceLog& log, ServiceMetrics& metrics);
    ~WatchdogKeeper();
    WatchdogKeeper(const WatchdogKeeper&) = delete;
    WatchdogKeeper& operator=(const WatchdogKeeper&) = delete;

    // Starts the metrics endpoint before Run, so that an address another program holds (a
    // second keeper given the same one) ends the keeper at its start: false, with `error`.
    // Any other failure is left to Run, which logs it and tries again.
    bool ClaimMetricsAddress(std::string* error);
    // Runs on the calling thread until `stop` is requested.
    void Run(StopSignal& stop);

    // The metrics endpoint's port while it listens, else 0. Any thread.
    uint16_t MetricsPort() const;
    // Called on the keeper's thread for every answered feed; set before Run.
    void SetFeedObserver(FeedObserver observer) { feedObserver_ = std::move(observer); }

private:
    // Device traffic; each returns false when the link failed and the session is gone.
    bool Connect();
    bool FeedTick(Clock::time_point due, std::optional<Clock::time_point>& written);
    // One read of the mode or the relays, whichever is next in the round.
    bool PollOnce();
    void SkipPoll(Clock::duration room);
    void NoteFeedTime(Clock::time_point due, Clock::time_point written);
    std::optional<RequestOutcome> Ask(const std::vector<uint8_t>& message, bool urgent);
    bool Answered(const RequestOutcome& outcome, const std::string& what);
    void LinkFailed(const std::string& reason);
    void LinkUp(const std::string& identity);
    void LogDeviceLines(const std::vector<std::string>& lines);

    void StartMetricsIfDue(Clock::time_point now);
    ListenResult StartMetrics(std::string* error);
    void StartHealth();
    void StopHealth();
    void HealthLoop();
    std::string StartText() const;

    const ServiceSettings settings_;
    ServiceLog& log_;
    ServiceMetrics& metrics_;
    StopSignal* stop_ = nullptr;
    FeedObserver feedObserver_;

    std::unique_ptr<KeeperSession> session_;
    DeviceChanges changes_;
    bool everUp_ = false;
    bool linkDown_ = false;
    Clock::time_point downSince_{};
    bool feeding_ = true;
    bool everFed_ = false;
    RequestTimes requestTimes_;
    LateFeedRuns lateFeedRuns_;
    int pollStep_ = 0;  // 0: the mode is read next, 1: the relays
    Clock::time_point pollStarted_{};
    bool pollsSkipped_ = false;  // since the last round that was read whole
    std::map<uint8_t, uint8_t> deviceErrorsLogged_;  // command -> error byte, until it answers cleanly

    std::unique_ptr<MetricsServer> metricsServer_;
    bool metricsFailureLogged_ = false;
    Clock::time_point nextMetricsTry_{};
    mutable std::mutex metricsPortLock_;
    uint16_t metricsPort_ = 0;

    // The health checks run on a thread of their own, so that a slow check command never
    // delays a feed. Everything below is guarded by healthLock_.
    std::vector<std::unique_ptr<HealthCheck>> checks_;
    std::thread healthThread_;
    std::atomic<bool> healthStop_{false};
    std::mutex healthLock_;
    std::condition_variable healthWake_;
    FeedGate gate_;
    std::vector<std::string> failingReasons_;
};

}  // namespace pk::cli::service

/*
 * Runs the keeper as one loop on the thread that calls Run, with a second thread for the health
 * checks. Each pass connects if session_ is empty, sends a feed that is due, then makes at most
 * one poll request or sleeps until the next thing to do. Requests go through Ask, which drops
 * session_ when one gets no answer, so that the next pass reconnects. HealthLoop hands its results
 * to FeedTick through gate_ and failingReasons_ under healthLock_. The metrics are updated from
 * the keeper's thread, the session's worker and the health thread.
 */
#include "watchdog_keeper.h"

#include <algorithm>

#include "device_texts.h"
#include "core/device/request_builders.h"
#include "core/device/device_identity.h"

namespace pk::cli::service {

namespace {

using std::chrono::duration_cast;
using std::chrono::milliseconds;

constexpr milliseconds kMetricsRetry{30000};

double Seconds(WatchdogKeeper::Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

}  // namespace

// The keeper's connection: the driver's session, counting every attempt and timing every
// answer for the metrics.
class KeeperSession : public CDeviceSession {
public:
    explicit KeeperSession(ServiceMetrics& metrics) : metrics_(metrics) {}
    // The worker calls the overrides below, which use this class's members, so it has to stop
    // before those are destroyed; the base class's destructor runs too late for that.
    ~KeeperSession() override { Stop(); }

    // When the last attempt of the request just answered was written: what the device heard.
    WatchdogKeeper::Clock::time_point LastWritten() const { return lastSent_.load(); }

protected:
    // The counter goes from 0 to 1 at the first attempt, which is no retry: a request written
    // three times adds two. Both outcomes below set it back to 0 for the next request.
    void NotifyCommandSent(const CommandPacket&) override
    {
        if (attemptsOfRequest_++ > 0)
            metrics_.Update([](MetricsSnapshot& s) { ++s.retries; });
        // A retry overwrites the time, so a feed that got through at its second attempt is judged
        // by that later one.
        lastSent_ = WatchdogKeeper::Clock::now();
    }
    void OnAnswer(const CommandPacket& request, const uint8_t* answer, size_t length,
                  const DecodeResult& decoded) override
    {
        metrics_.ObserveAnswer(Seconds(WatchdogKeeper::Clock::now() - lastSent_.load()));
        attemptsOfRequest_ = 0;
        CDeviceSession::OnAnswer(request, answer, length, decoded);
    }
    void OnRequestFailed(const CommandPacket& request, const ErrorSnapshot& outcome) override
    {
        attemptsOfRequest_ = 0;
        CDeviceSession::OnRequestFailed(request, outcome);
    }

private:
    ServiceMetrics& metrics_;
    // Touched by the worker thread only.
    int attemptsOfRequest_ = 0;
    // Written by the worker; the keeper's thread reads it once the outcome has reached it.
    std::atomic<WatchdogKeeper::Clock::time_point> lastSent_{};
};

// settings_ is declared before gate_ and so is built first; the grace must come from settings_,
// since the parameter has been moved from by then.
WatchdogKeeper::WatchdogKeeper(ServiceSettings settings, ServiceLog& log, ServiceMetrics& metrics)
    : settings_(std::move(settings)), log_(log), metrics_(metrics), gate_(settings_.grace)
{
    checks_ = MakeHealthChecks(settings_);
    // Entries stand in the order of checks_, because HealthLoop updates them by index.
    metrics_.Update([this](MetricsSnapshot& s) {
        s.checks.clear();
        for (const auto& check : checks_)
            s.checks.push_back({check->Kind(), true, 0});
    });
}

WatchdogKeeper::~WatchdogKeeper()
{
    StopHealth();
}

uint16_t WatchdogKeeper::MetricsPort() const
{
    std::lock_guard<std::mutex> guard(metricsPortLock_);
    return metricsPort_;
}

std::string WatchdogKeeper::StartText() const
{
    std::string text = "watching the device on port " + settings_.port + ": feeding its watchdog every " +
                       DurationText(settings_.interval);
    if (checks_.empty()) {
        text += " unconditionally (no health checks)";
    } else {
        text += " while these pass:";
        for (size_t i = 0; i < checks_.size(); ++i)
            text += (i ? ", " : " ") + checks_[i]->Describe();
        if (!settings_.checkFile.empty())
            text += " (written within " + DurationText(settings_.checkAge) + ")";
        text += ", checked every " + DurationText(settings_.checkInterval) + ", grace " + DurationText(settings_.grace);
    }
    text += "; mode and relays read every " + DurationText(settings_.poll);
    if (settings_.metrics)
        text += "; metrics on " + settings_.metrics->host + ":" + std::to_string(settings_.metrics->port);
    return text;
}

// A FeedTick or PollOnce that returns false has lost the link and left session_ empty, so
// `continue` leads straight to Connect. Apart from the wait after a failed Connect, the loop
// sleeps only once it has no feed to send and no read to make.
void WatchdogKeeper::Run(StopSignal& stop)
{
    stop_ = &stop;
    log_.Write(LogPriority::Info, StartText());
    StartHealth();
    auto wait = settings_.reconnectFirst;
    Clock::time_point nextFeed{};
    Clock::time_point nextPoll{};
    while (!stop.Requested()) {
        StartMetricsIfDue(Clock::now());
        if (!session_) {
            if (!Connect()) {
                stop.WaitUntil(Clock::now() + wait);
                // With a first wait of 1 s and a last of 5 s, the waits run 1, 2, 4, 5, 5; a
                // successful Connect starts them over.
                wait = std::min(wait * 2, settings_.reconnectLast);
                continue;
            }
            wait = settings_.reconnectFirst;
            // Both are due at once on a new link, and a round broken off by the outage begins
            // again with the mode.
            nextFeed = nextPoll = Clock::now();
            pollStep_ = 0;
        }
        bool rightAfterFeed = false;
        if (Clock::now() >= nextFeed) {
            const Clock::time_point due = nextFeed;
            std::optional<Clock::time_point> written;
            if (!FeedTick(due, written))
                continue;
            // `written` is still empty here when the feed was withheld or the keeper is stopping.
            nextFeed = NextFeedDue(due, written, Clock::now(), settings_.interval);
            rightAfterFeed = true;
        }
        const auto now = Clock::now();
        // A round whose mode is read goes on to the relays without waiting for nextPoll, which is
        // still the time of the round now under way.
        if (pollStep_ > 0 || now >= nextPoll) {
            switch (DecidePollStep(now, nextFeed, requestTimes_.Typical(), rightAfterFeed)) {
            case PollStep::Run:
                if (pollStep_ == 0)
                    pollStarted_ = now;
                if (!PollOnce())
                    continue;
                // Back at step 0 the round is over. Counting from its start keeps the rhythm: with
                // a poll of 10 s, a round begun at 20 s and done at 21 s is followed by one at 30
                // s.
                if (pollStep_ == 0)
                    nextPoll = pollStarted_ + settings_.poll;
                continue;  // a feed that fell due meanwhile goes before the next read
            case PollStep::Skip:
                SkipPoll(nextFeed - now);
                pollStep_ = 0;
                nextPoll = now + settings_.poll;
                break;
            case PollStep::Wait:
                break;  // until after the next feed
            }
        }
        Clock::time_point wake = nextFeed;
        // A read that waits for the next feed has a nextPoll already past; counting it in would
        // make the wait return at once and the loop spin.
        if (pollStep_ == 0 && now < nextPoll)
            wake = std::min(wake, nextPoll);
        if (settings_.metrics && !metricsServer_)
            wake = std::min(wake, nextMetricsTry_);
        stop.WaitUntil(wake);
    }
    session_.reset();
    StopHealth();
    if (metricsServer_)
        metricsServer_->Stop();
    {
        std::lock_guard<std::mutex> guard(metricsPortLock_);
        metricsPort_ = 0;
    }
    log_.Write(LogPriority::Info, everFed_ ? "stopped; the device's watchdog stays armed and resets the computer "
                                             "unless it is fed again within its period"
                                           : "stopped");
}

// False means no usable link, or a stop during the identity request. LinkFailed is called here
// only for a port that does not open; a request without an answer is reported by Ask.
bool WatchdogKeeper::Connect()
{
    auto session = std::make_unique<KeeperSession>(metrics_);
    ConnectionSettings connection = settings_.connection;
    if (session->Connect(connection) != ErrorTypeNone) {
        LinkFailed(ErrorTripleText(session->error_.Load()));
        return false;
    }
    session_ = std::move(session);
    // Another port open may be another line: its times start afresh, from the identity
    // request, whose answer is longer than any poll's.
    requestTimes_.Clear();
    // The identity request proves the link without feeding the watchdog.
    const auto outcome = Ask({kCmdGetDeviceType}, false);
    if (!outcome || !outcome->answered)
        return false;
    // A device error is still an answer, so the link counts as up and feeding can begin; the
    // metrics just get no new identity.
    if (!Answered(*outcome, "device type")) {
        LinkUp("its identity request was refused");
        return true;
    }
    // Every device-type answer without a device error carries an identity.
    const IdentityText identity = DescribeIdentity(outcome->decoded.identity.value_or(DeviceIdentity{}));
    metrics_.Update([&](MetricsSnapshot& s) {
        s.identity = DeviceIdentityMetric{identity.deviceType, std::to_string(identity.serialNumber),
                                          identity.softwareVersion, identity.name};
    });
    LinkUp("type " + identity.deviceType + ", serial number " + std::to_string(identity.serialNumber) + ", software " +
           identity.softwareVersion + ", name " + identity.name);
    return true;
}

// Needs a session_. Returns nothing when a stop ends the wait; with an outcome that is not
// answered, session_ is already gone and the caller must not touch it.
std::optional<RequestOutcome> WatchdogKeeper::Ask(const std::vector<uint8_t>& message, bool urgent)
{
    const Clock::time_point asked = Clock::now();
    session_->Queue(message, urgent);
    const StopSignal& stop = *stop_;
    auto outcome = session_->NextUnless([&stop] { return stop.Requested(); });
    if (!outcome)
        return std::nullopt;
    metrics_.Update([](MetricsSnapshot& s) { ++s.requests; });
    if (outcome->answered) {
        // The time runs from queueing to the outcome, retries included; the choice between
        // reading, waiting and skipping a poll draws on it.
        requestTimes_.Observe(Clock::now() - asked);
    } else {
        LinkFailed(ErrorTripleText(outcome->error));
        session_.reset();
    }
    return outcome;
}

// True for a clean answer. A device error byte is counted and logged once per command
// until that command is answered cleanly again.
bool WatchdogKeeper::Answered(const RequestOutcome& outcome, const std::string& what)
{
    if (!outcome.answered)
        return false;
    if (!outcome.DeviceFailed()) {
        deviceErrorsLogged_.erase(outcome.Command());
        return true;
    }
    const uint8_t code = *outcome.decoded.deviceError;
    metrics_.Update([](MetricsSnapshot& s) { ++s.deviceErrors; });
    const auto logged = deviceErrorsLogged_.find(outcome.Command());
    // Codes 2, 2, 5 in answers to one command give two lines, for the first 2 and for the 5; after
    // a clean answer has erased the entry, another 5 is logged again.
    if (logged == deviceErrorsLogged_.end() || logged->second != code) {
        deviceErrorsLogged_[outcome.Command()] = code;
        log_.Write(LogPriority::Warning,
                   what + ": device error " + std::to_string(code) + ": " + DeviceErrorText(code));
    }
    return false;
}

void WatchdogKeeper::LinkFailed(const std::string& reason)
{
    metrics_.Update([](MetricsSnapshot& s) {
        ++s.linkErrors;
        s.deviceUp = false;
    });
    // The count above grows with every failed try, while the log and downSince_ keep to the first,
    // so that LinkUp can tell the length of the whole outage.
    if (linkDown_)
        return;
    linkDown_ = true;
    downSince_ = Clock::now();
    const std::string retry = "; trying again, at most every " + DurationText(settings_.reconnectLast);
    if (everUp_)
        log_.Write(LogPriority::Error, "link to the device lost: " + reason + retry);
    else
        log_.Write(LogPriority::Error, "cannot reach the device on port " + settings_.port + ": " + reason + retry);
}

void WatchdogKeeper::LinkUp(const std::string& identity)
{
    metrics_.Update([](MetricsSnapshot& s) { s.deviceUp = true; });
    // The flags are read before they are set below: down and once up is a restored link, down and
    // never up a device found after failed tries, at Notice, and a first success is logged at
    // Info.
    if (linkDown_ && everUp_)
        log_.Write(LogPriority::Notice, "link to the device restored after " +
                                            DurationText(duration_cast<milliseconds>(Clock::now() - downSince_)) +
                                            ": " + identity);
    else
        log_.Write(linkDown_ ? LogPriority::Notice : LogPriority::Info, "device found on port " + settings_.port + ": " + identity);
    linkDown_ = false;
    everUp_ = true;
}

// False only for a lost link. A withheld feed, a device error and a stop all return true, because
// the session is kept.
bool WatchdogKeeper::FeedTick(Clock::time_point due, std::optional<Clock::time_point>& written)
{
    bool mayFeed = true;
    std::vector<std::string> reasons;
    std::optional<Clock::time_point> failingSince;
    {
        // Copies are taken under the lock and used after it, so the health thread does not wait
        // for the log or for a device request.
        std::lock_guard<std::mutex> guard(healthLock_);
        mayFeed = gate_.MayFeed(Clock::now());
        reasons = failingReasons_;
        failingSince = gate_.FailingSince();
    }
    if (mayFeed != feeding_) {
        if (mayFeed) {
            log_.Write(LogPriority::Notice, "feeding the watchdog again: the health checks pass");
        } else {
            std::string why;
            for (const std::string& reason : reasons)
                why += (why.empty() ? "" : "; ") + reason;
            const auto failing = failingSince ? duration_cast<milliseconds>(Clock::now() - *failingSince) : milliseconds(0);
            log_.Write(LogPriority::Error, "feeding stopped: the health checks have failed for " + DurationText(failing) +
                                               " (grace " + DurationText(settings_.grace) + "): " + why +
                                               "; the device's watchdog will reset the computer");
        }
        feeding_ = mayFeed;
    }
    metrics_.Update([mayFeed](MetricsSnapshot& s) { s.feeding = mayFeed; });
    if (!mayFeed) {
        metrics_.Update([](MetricsSnapshot& s) { ++s.skippedFeeds; });
        return true;
    }
    const auto outcome = Ask({kCmdGetState}, true);
    if (!outcome)
        return true;  // stopping
    if (!outcome->answered)
        return false;
    // Read while session_ still exists, and before the device error is checked, so that Run gets
    // the time of a refused feed too: the device did hear it.
    written = session_->LastWritten();
    if (!Answered(*outcome, "watchdog feed"))
        return true;
    const Clock::time_point answered = Clock::now();
    everFed_ = true;
    metrics_.Update([](MetricsSnapshot& s) { ++s.feeds; });
    NoteFeedTime(due, *written);
    if (const auto& state = outcome->decoded.state) {
        LogDeviceLines(changes_.OnState(state->state, state->flags));
        metrics_.Update([this](MetricsSnapshot& s) { s.device = changes_.View(); });
    }
    if (feedObserver_)
        feedObserver_(due, answered);
    return true;
}

// Lateness runs from the due time to the writing of the last attempt, not to the answer: due at
// 10.0 s and written at 10.3 s is 0.3 s late. A feed late by exactly the tolerance is not counted
// as late.
void WatchdogKeeper::NoteFeedTime(Clock::time_point due, Clock::time_point written)
{
    const Clock::duration lateBy = std::max(written - due, Clock::duration::zero());
    const Clock::duration tolerance = FeedTolerance(settings_.interval);
    metrics_.Update([&](MetricsSnapshot& s) {
        s.feedLatenessSeconds = Seconds(lateBy);
        if (lateBy > tolerance)
            ++s.lateFeeds;
    });
    const LateFeedRuns::Change change = lateFeedRuns_.OnFeed(written, lateBy, tolerance);
    if (change.kind == LateFeedRuns::Change::Started) {
        std::string text = "watchdog feeds are late: one went out " + DurationText(duration_cast<milliseconds>(lateBy)) +
                           " after its time (feeding every " + DurationText(settings_.interval) + ", on time within " +
                           DurationText(duration_cast<milliseconds>(tolerance)) + ")";
        if (const auto typical = requestTimes_.Typical())
            text += "; a request takes about " + DurationText(duration_cast<milliseconds>(*typical)) + " on this line";
        log_.Write(LogPriority::Warning,
                   text + "; the device's watchdog resets the computer if feeds fall its period apart");
    } else if (change.kind == LateFeedRuns::Change::Ended) {
        log_.Write(LogPriority::Notice, "watchdog feeds on time again: " + std::to_string(change.late) +
                                            " were late within " + DurationText(duration_cast<milliseconds>(change.lasted)) +
                                            ", at worst by " + DurationText(duration_cast<milliseconds>(change.worst)));
    }
}

// Each call makes one request and moves pollStep_ on, 0 to 1 and 1 back to 0, also after a device
// error, so a refused mode does not hold up the relays. A lost link or a stop leaves the step as
// it is; Connect's success sets it to 0 in Run.
bool WatchdogKeeper::PollOnce()
{
    if (pollStep_ == 0) {
        const auto mode = Ask({kCmdGetDeviceMode}, false);
        if (!mode)
            return true;
        if (!mode->answered)
            return false;
        // The log tells the mode with its reason, so an answer that ends after the mode tells nothing.
        if (Answered(*mode, "device mode") && mode->decoded.mode && mode->decoded.mode->reason)
            LogDeviceLines(changes_.OnMode(mode->decoded.mode->mode, *mode->decoded.mode->reason));
        pollStep_ = 1;
    } else {
        const auto relays = Ask({kCmdGetRelayState}, false);
        if (!relays)
            return true;
        if (!relays->answered)
            return false;
        if (Answered(*relays, "relays") && relays->decoded.relays)
            LogDeviceLines(changes_.OnRelays(relays->decoded.relays->relays));
        pollStep_ = 0;
        // Cleared only after the relays, so one mode read that fits does not announce the reads as
        // back.
        if (pollsSkipped_) {
            log_.Write(LogPriority::Notice, "mode and relays read again: the line leaves room for them between feeds");
            pollsSkipped_ = false;
        }
    }
    metrics_.Update([this](MetricsSnapshot& s) { s.device = changes_.View(); });
    return true;
}

void WatchdogKeeper::SkipPoll(Clock::duration room)
{
    metrics_.Update([](MetricsSnapshot& s) { ++s.skippedPolls; });
    if (pollsSkipped_)
        return;
    pollsSkipped_ = true;
    const auto typical = duration_cast<milliseconds>(requestTimes_.Typical().value_or(Clock::duration::zero()));
    const std::string left = room > Clock::duration::zero()
                                 ? "leaves only " + DurationText(duration_cast<milliseconds>(room)) + " after a feed"
                                 : "leaves no time after a feed";
    log_.Write(LogPriority::Warning, "mode and relays not read: a request takes about " + DurationText(typical) +
                                         " on this line, and feeding every " + DurationText(settings_.interval) + " " +
                                         left + "; feeds come first, the reads are tried again every " +
                                         DurationText(settings_.poll));
}

void WatchdogKeeper::LogDeviceLines(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        log_.Write(LogPriority::Info, line);
}

bool WatchdogKeeper::ClaimMetricsAddress(std::string* error)
{
    if (!settings_.metrics || metricsServer_)
        return true;
    std::string reason;
    if (StartMetrics(&reason) != ListenResult::AddressInUse)
        return true;  // any other failure is logged and tried again by Run
    *error = "metrics endpoint: " + reason;
    return false;
}

void WatchdogKeeper::StartMetricsIfDue(Clock::time_point now)
{
    if (!settings_.metrics || metricsServer_ || now < nextMetricsTry_)
        return;
    std::string error;
    if (StartMetrics(&error) == ListenResult::Listening)
        return;
    nextMetricsTry_ = now + kMetricsRetry;
    // The flag is never set back, so an endpoint that keeps failing is logged once; it also makes
    // StartMetrics report a late success as a notice.
    if (!metricsFailureLogged_)
        log_.Write(LogPriority::Error,
                   "metrics endpoint: " + error + "; trying again every " + DurationText(kMetricsRetry));
    metricsFailureLogged_ = true;
}

ListenResult WatchdogKeeper::StartMetrics(std::string* error)
{
    auto server = MakeMetricsServer(*settings_.metrics, [this] { return FormatMetrics(metrics_.Snapshot()); });
    const ListenResult result = server->Start(error);
    // The server becomes metricsServer_ only once it listens: a non-null pointer is what the other
    // methods take as started.
    if (result != ListenResult::Listening)
        return result;
    metricsServer_ = std::move(server);
    {
        std::lock_guard<std::mutex> guard(metricsPortLock_);
        metricsPort_ = metricsServer_->Port();
    }
    log_.Write(metricsFailureLogged_ ? LogPriority::Notice : LogPriority::Info,
               "metrics endpoint listening on http://" + settings_.metrics->host + ":" +
                   std::to_string(metricsServer_->Port()) + kMetricsPath);
    return result;
}

void WatchdogKeeper::StartHealth()
{
    if (checks_.empty())
        return;
    healthStop_ = false;
    healthThread_ = std::thread([this] { HealthLoop(); });
}

void WatchdogKeeper::StopHealth()
{
    if (!healthThread_.joinable())
        return;
    {
        // Setting the flag under the lock closes a gap: otherwise the health thread could find it
        // false, miss the notify before it sleeps, and hold up the join for up to a whole check
        // interval.
        std::lock_guard<std::mutex> guard(healthLock_);
        healthStop_ = true;
    }
    healthWake_.notify_all();
    healthThread_.join();
}

void WatchdogKeeper::HealthLoop()
{
    // Empty until a check's first result, so a first failure is logged and a first pass is not.
    // Fail, fail, pass gives one warning and one notice.
    std::vector<std::optional<bool>> passed(checks_.size());
    while (!healthStop_) {
        const auto roundStart = Clock::now();
        std::vector<std::string> reasons;
        const std::vector<CheckResult> results = RunRound(checks_, healthStop_);
        if (healthStop_)
            return;  // a round cut short says nothing
        for (size_t i = 0; i < checks_.size(); ++i) {
            const CheckResult& result = results[i];
            if (!result.passed) {
                reasons.push_back(result.reason);
                if (passed[i].value_or(true)) {
                    const std::string next = settings_.grace.count() > 0
                                                 ? "; feeding goes on for at most " + DurationText(settings_.grace)
                                                 : "; feeding stops";
                    log_.Write(LogPriority::Warning, "health check failed: " + result.reason + next);
                }
            } else if (passed[i] && !*passed[i]) {
                log_.Write(LogPriority::Notice, "health check passes again: " + checks_[i]->Describe());
            }
            passed[i] = result.passed;
        }
        metrics_.Update([&](MetricsSnapshot& s) {
            for (size_t i = 0; i < results.size() && i < s.checks.size(); ++i) {
                s.checks[i].ok = results[i].passed;
                s.checks[i].failures += results[i].passed ? 0 : 1;
            }
            s.healthy = reasons.empty();
        });
        std::unique_lock<std::mutex> guard(healthLock_);
        // Gate and reasons change under one lock, so FeedTick cannot pair a stopped gate with an
        // older round's reasons.
        gate_.Report(reasons.empty(), Clock::now());
        failingReasons_ = reasons;
        // Measured from the round's start: checks every 10 s with a round of 3 s leave 7 s to
        // wait, and a round longer than the interval is followed by the next at once. The wait
        // gives up healthLock_, so FeedTick can read the gate meanwhile.
        healthWake_.wait_until(guard, roundStart + settings_.checkInterval, [this] { return healthStop_.load(); });
    }
}

}  // namespace pk::cli::service

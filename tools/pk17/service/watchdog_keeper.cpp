#include "watchdog_keeper.h"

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
    ~KeeperSession() override { Stop(); }

protected:
    void NotifyCommandSent(const CommandPacket&) override
    {
        if (attemptsOfRequest_++ > 0)
            metrics_.Update([](MetricsSnapshot& s) { ++s.retries; });
        lastSent_ = std::chrono::steady_clock::now();
    }
    void OnAnswer(const CommandPacket& request, const uint8_t* answer, size_t length,
                  const DecodeResult& decoded) override
    {
        metrics_.ObserveAnswer(Seconds(std::chrono::steady_clock::now() - lastSent_));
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
    std::chrono::steady_clock::time_point lastSent_{};
};

WatchdogKeeper::WatchdogKeeper(ServiceSettings settings, ServiceLog& log, ServiceMetrics& metrics)
    : settings_(std::move(settings)), log_(log), metrics_(metrics), gate_(settings_.grace)
{
    checks_ = MakeHealthChecks(settings_);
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
                wait = std::min(wait * 2, settings_.reconnectLast);
                continue;
            }
            wait = settings_.reconnectFirst;
            nextFeed = nextPoll = Clock::now();
        }
        const Clock::time_point due = nextFeed;
        if (Clock::now() >= due) {
            if (!FeedTick(due))
                continue;
            nextFeed = due + settings_.interval;
            const auto now = Clock::now();
            if (nextFeed <= now)
                nextFeed = now + settings_.interval;  // after a stall, from now on
            if (now >= nextPoll) {
                if (!Poll())
                    continue;
                nextPoll = now + settings_.poll;
            }
        }
        Clock::time_point wake = nextFeed;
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

bool WatchdogKeeper::Connect()
{
    auto session = std::make_unique<KeeperSession>(metrics_);
    ConnectionSettings connection = settings_.connection;
    if (session->Connect(connection) != ErrorTypeNone) {
        LinkFailed(ErrorTripleText(session->error.Load()));
        return false;
    }
    session_ = std::move(session);
    // The identity request proves the link without feeding the watchdog.
    const auto outcome = Ask({kCmdGetDeviceType}, false);
    if (!outcome || !outcome->answered)
        return false;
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

std::optional<RequestOutcome> WatchdogKeeper::Ask(const std::vector<uint8_t>& message, bool urgent)
{
    session_->Queue(message, urgent);
    const StopSignal& stop = *stop_;
    auto outcome = session_->NextUnless([&stop] { return stop.Requested(); });
    if (!outcome)
        return std::nullopt;
    metrics_.Update([](MetricsSnapshot& s) { ++s.requests; });
    if (!outcome->answered) {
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
    if (linkDown_ && everUp_)
        log_.Write(LogPriority::Notice, "link to the device restored after " +
                                            DurationText(duration_cast<milliseconds>(Clock::now() - downSince_)) +
                                            ": " + identity);
    else
        log_.Write(linkDown_ ? LogPriority::Notice : LogPriority::Info, "device found on port " + settings_.port + ": " + identity);
    linkDown_ = false;
    everUp_ = true;
}

bool WatchdogKeeper::FeedTick(Clock::time_point due)
{
    bool mayFeed = true;
    std::vector<std::string> reasons;
    std::optional<Clock::time_point> failingSince;
    {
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
    if (!Answered(*outcome, "watchdog feed"))
        return true;
    const Clock::time_point answered = Clock::now();
    everFed_ = true;
    metrics_.Update([](MetricsSnapshot& s) { ++s.feeds; });
    if (const auto& state = outcome->decoded.state) {
        LogDeviceLines(changes_.OnState(state->state, state->flags));
        metrics_.Update([this](MetricsSnapshot& s) { s.device = changes_.View(); });
    }
    if (feedObserver_)
        feedObserver_(due, answered);
    return true;
}

bool WatchdogKeeper::Poll()
{
    const auto mode = Ask({kCmdGetDeviceMode}, false);
    if (!mode)
        return true;
    if (!mode->answered)
        return false;
    // The log tells the mode with its reason, so an answer that ends after the mode tells nothing.
    if (Answered(*mode, "device mode") && mode->decoded.mode && mode->decoded.mode->reason)
        LogDeviceLines(changes_.OnMode(mode->decoded.mode->mode, *mode->decoded.mode->reason));
    const auto relays = Ask({kCmdGetRelayState}, false);
    if (!relays)
        return true;
    if (!relays->answered)
        return false;
    if (Answered(*relays, "relays") && relays->decoded.relays)
        LogDeviceLines(changes_.OnRelays(relays->decoded.relays->relays));
    metrics_.Update([this](MetricsSnapshot& s) { s.device = changes_.View(); });
    return true;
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
    if (!metricsFailureLogged_)
        log_.Write(LogPriority::Error,
                   "metrics endpoint: " + error + "; trying again every " + DurationText(kMetricsRetry));
    metricsFailureLogged_ = true;
}

ListenResult WatchdogKeeper::StartMetrics(std::string* error)
{
    auto server = MakeMetricsServer(*settings_.metrics, [this] { return FormatMetrics(metrics_.Snapshot()); });
    const ListenResult result = server->Start(error);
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
        std::lock_guard<std::mutex> guard(healthLock_);
        healthStop_ = true;
    }
    healthWake_.notify_all();
    healthThread_.join();
}

void WatchdogKeeper::HealthLoop()
{
    std::vector<std::optional<bool>> passed(checks_.size());
    while (!healthStop_) {
        const auto roundStart = Clock::now();
        std::vector<std::string> reasons;
        std::vector<CheckResult> results;
        for (const auto& check : checks_) {
            results.push_back(check->Run(healthStop_));
            if (healthStop_)
                return;  // a round cut short says nothing
        }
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
        gate_.Report(reasons.empty(), Clock::now());
        failingReasons_ = reasons;
        healthWake_.wait_until(guard, roundStart + settings_.checkInterval, [this] { return healthStop_.load(); });
    }
}

}  // namespace pk::cli::service

// The health checks that decide whether the watchdog is fed: a command that must exit 0 in
// time, a file that must have been written lately, a process that must run, a pid file that
// must name a running process. Each round runs every configured check, each within its time
// limit; the result says in words why a check failed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "service_settings.h"

namespace pk::cli::service {

struct CheckResult {
    bool passed = false;
    std::string reason;  // why it failed, in words; empty when it passed
};

// A check's work runs on a thread of its own, so that a check stuck in the system (a stat on a
// dead network mount, a read from /proc that waits for a lock) is left behind at its time
// limit and counts as failing, instead of keeping its last verdict for ever. While it stays
// stuck, each later round fails at once without starting another. One thread at a time
// calls Start, Finish and Run.
class HealthCheck {
public:
    explicit HealthCheck(std::chrono::milliseconds limit) : limit_(limit) {}
    virtual ~HealthCheck();
    HealthCheck(const HealthCheck&) = delete;
    HealthCheck& operator=(const HealthCheck&) = delete;

    // "command", "file", "process" or "pidfile": the check's label in metrics.
    virtual const char* Kind() const = 0;
    // The check as a person reads it in the log: "command 'systemctl is-active db'".
    virtual std::string Describe() const = 0;
    // How long the check may take before it counts as failing.
    std::chrono::milliseconds Limit() const { return limit_; }

    // Start sets the check going and Finish waits for its verdict, so that every check of a
    // round runs at once and a round lasts as long as its slowest check. `cancel` ends the
    // wait early (and a command with everything it started); the result then does not count.
    void Start();
    CheckResult Finish(const std::atomic<bool>& cancel);
    CheckResult Run(const std::atomic<bool>& cancel)
    {
        Start();
        return Finish(cancel);
    }

protected:
    // One round's work. It holds copies of everything it needs, since a stuck one outlives
    // its check; `abandoned` is set once nobody waits for its verdict any more.
    using Probe = std::function<CheckResult(const std::atomic<bool>& abandoned)>;
    virtual Probe MakeProbe() const = 0;

private:
    struct Attempt;
    std::chrono::milliseconds limit_;
    std::shared_ptr<Attempt> attempt_;  // the work in flight, or stuck since an earlier round
    bool stuck_ = false;                // this round found attempt_ still stuck from before
};

class CommandCheck : public HealthCheck {
public:
    // The command has `limit`; the check allows a little more for ending what it started.
    CommandCheck(std::string command, std::chrono::milliseconds limit);
    const char* Kind() const override { return "command"; }
    std::string Describe() const override { return "command '" + command_ + "'"; }

protected:
    Probe MakeProbe() const override;

private:
    std::string command_;
    std::chrono::milliseconds commandLimit_;
};

// Passes when the file was written within `maxAge` and is dated no more than
// kFileClockSkew ahead of this computer's clock.
class FileAgeCheck : public HealthCheck {
public:
    FileAgeCheck(std::string path, std::chrono::milliseconds maxAge, std::chrono::milliseconds limit)
        : HealthCheck(limit), path_(std::move(path)), maxAge_(maxAge) {}
    const char* Kind() const override { return "file"; }
    std::string Describe() const override { return "file " + path_; }

protected:
    Probe MakeProbe() const override;

private:
    std::string path_;
    std::chrono::milliseconds maxAge_;
};

// How far a check file may be dated ahead of now: the clocks of a file server and of this
// computer disagree a little. Further ahead, the file says nothing about when it was written
// (a clock set back, a skewed share), and would pass until the clock catches up.
constexpr std::chrono::milliseconds kFileClockSkew{5000};

// Passes when a process other than this one runs whose program file has that name (or that
// path): see ProcessRunning.
class ProcessCheck : public HealthCheck {
public:
    ProcessCheck(std::string name, std::chrono::milliseconds limit) : HealthCheck(limit), name_(std::move(name)) {}
    const char* Kind() const override { return "process"; }
    std::string Describe() const override { return "process " + name_; }

protected:
    Probe MakeProbe() const override;

private:
    std::string name_;
};

// Passes when the file holds the number of a process that runs (not a zombie, not this
// one). The application writes the file, so the name the process gives itself plays no part.
class PidFileCheck : public HealthCheck {
public:
    PidFileCheck(std::string path, std::chrono::milliseconds limit) : HealthCheck(limit), path_(std::move(path)) {}
    const char* Kind() const override { return "pidfile"; }
    std::string Describe() const override { return "pid file " + path_; }

protected:
    Probe MakeProbe() const override;

private:
    std::string path_;
};

// The process number in a pid file's text: decimal digits, with blanks and line ends around
// them; nothing for anything else, zero, or a number no process can have.
std::optional<int64_t> ParsePidFileText(const std::string& text);

// Starts every check, then collects every verdict, in the checks' order.
std::vector<CheckResult> RunRound(const std::vector<std::unique_ptr<HealthCheck>>& checks,
                                  const std::atomic<bool>& cancel);

// The checks the settings ask for, in the order command, file, process, pid file; each
// with the settings' check-timeout as its limit.
std::vector<std::unique_ptr<HealthCheck>> MakeHealthChecks(const ServiceSettings& settings);

// "1.5 s", "250 ms", "3 min 20 s": a duration in words for the log.
std::string DurationText(std::chrono::milliseconds duration);

// Whether the watchdog may be fed, from the verdicts of the checks: while they pass, and for
// `grace` after they started failing. Pure: the caller gives the time.
class FeedGate {
public:
    using Clock = std::chrono::steady_clock;

    explicit FeedGate(std::chrono::milliseconds grace) : grace_(grace) {}
    // The verdict of one round of checks, completed at `now`.
    void Report(bool healthy, Clock::time_point now);
    bool MayFeed(Clock::time_point now) const;
    bool Healthy() const { return !failingSince_; }
    // Since when the checks have failed without a passing round in between.
    std::optional<Clock::time_point> FailingSince() const { return failingSince_; }

private:
    std::chrono::milliseconds grace_;
    std::optional<Clock::time_point> failingSince_;
};

}  // namespace pk::cli::service

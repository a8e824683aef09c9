// The health checks that decide whether the watchdog is fed: a command that must exit 0 in
// time, a file that must have been written lately, a process that must run. Each round runs
// every configured check; the result says in words why a check failed.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "service_settings.h"

namespace pk::cli::service {

struct CheckResult {
    bool passed = false;
    std::string reason;  // why it failed, in words; empty when it passed
};

class HealthCheck {
public:
    virtual ~HealthCheck() = default;
    // "command", "file" or "process": the check's label in metrics.
    virtual const char* Kind() const = 0;
    // The check as a person reads it in the log: "command 'systemctl is-active db'".
    virtual std::string Describe() const = 0;
    // `cancel` ends a check that runs a command early; its result then does not count.
    virtual CheckResult Run(const std::atomic<bool>& cancel) = 0;
};

class CommandCheck : public HealthCheck {
public:
    CommandCheck(std::string command, std::chrono::milliseconds limit) : command_(std::move(command)), limit_(limit) {}
    const char* Kind() const override { return "command"; }
    std::string Describe() const override { return "command '" + command_ + "'"; }
    CheckResult Run(const std::atomic<bool>& cancel) override;

private:
    std::string command_;
    std::chrono::milliseconds limit_;
};

class FileAgeCheck : public HealthCheck {
public:
    FileAgeCheck(std::string path, std::chrono::milliseconds maxAge) : path_(std::move(path)), maxAge_(maxAge) {}
    const char* Kind() const override { return "file"; }
    std::string Describe() const override { return "file " + path_; }
    CheckResult Run(const std::atomic<bool>& cancel) override;

private:
    std::string path_;
    std::chrono::milliseconds maxAge_;
};

class ProcessCheck : public HealthCheck {
public:
    explicit ProcessCheck(std::string name) : name_(std::move(name)) {}
    const char* Kind() const override { return "process"; }
    std::string Describe() const override { return "process " + name_; }
    CheckResult Run(const std::atomic<bool>& cancel) override;

private:
    std::string name_;
};

// The checks the settings ask for, in the order command, file, process.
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

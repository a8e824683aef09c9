/*
 * Runs the configured checks side by side and turns their outcomes into verdicts with a reason.
 * MakeHealthChecks builds the list, RunRound starts and then collects it, and FeedGate turns the
 * health reported to it into permission to feed. A check's work runs on a detached thread that
 * shares an Attempt with the HealthCheck, so either may go away first. Start must come before
 * Finish, since Finish waits on the Attempt that Start left in attempt_.
 */
#include "health_checks.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include "file_names.h"
#include "process_tools.h"
#include "small_file.h"

namespace pk::cli::service {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::duration_cast;
using std::chrono::milliseconds;

// What a command check allows beyond the command's own limit: the command is killed at its
// limit with its group, which takes a moment.
constexpr milliseconds kCommandEndAllowance{2000};
// How long a cancelled check may go on to clean up (a command ending what it started) before
// the stop goes on without it.
constexpr milliseconds kCleanUpAllowance{1000};
// The longest sleep between two looks at the stop condition: setting the cancel flag does not wake
// done_, so it has to be polled.
constexpr milliseconds kLook{10};
// A pid file holds a number and a line end; anything much larger is not one.
constexpr size_t kPidFileCap = 64;

}  // namespace

// Shared by the check and its thread. lock_ guards result_ once the thread runs; started_ is
// written before the thread exists and not changed afterwards, so it is read without the lock.
struct HealthCheck::Attempt {
    std::mutex lock_;
    std::condition_variable done_;
    std::optional<CheckResult> result_;
    std::atomic<bool> abandoned_{false};
    Clock::time_point started_;

    // Waits for the result until `until` or until `stop` says so; false when there is none.
    template <class Stop>
    bool WaitUntil(Clock::time_point until, Stop stop)
    {
        std::unique_lock<std::mutex> guard(lock_);
        // A result that is already there wins over a passed deadline or a cancel, because both are
        // looked at only while result_ is empty.
        while (!result_) {
            const auto now = Clock::now();
            if (now >= until || stop())
                return false;
            done_.wait_for(guard, std::min<Clock::duration>(kLook, until - now));
        }
        return true;
    }
};

HealthCheck::~HealthCheck()
{
    // Tells a probe still running that its verdict is unwanted; the destructor does not wait for
    // it.
    if (attempt_)
        attempt_->abandoned_ = true;
}

void HealthCheck::Start()
{
    if (attempt_) {
        std::lock_guard<std::mutex> guard(attempt_->lock_);
        // An attempt left from an earlier round that has answered since then is not stuck: its
        // late result is dropped and a new attempt replaces it below.
        stuck_ = !attempt_->result_;
        if (stuck_)
            return;
    }
    auto attempt = std::make_shared<Attempt>();
    attempt->started_ = Clock::now();
    attempt_ = attempt;
    Probe probe = MakeProbe();
    try {
        // Detached: a check stuck in the system may never return, and nothing may wait for it.
        std::thread([attempt, probe = std::move(probe)] {
            // The thread's own copy of the shared pointer keeps the lock, the flag and the result
            // alive after the check has let go of them.
            CheckResult result = probe(attempt->abandoned_);
            {
                std::lock_guard<std::mutex> guard(attempt->lock_);
                attempt->result_ = std::move(result);
            }
            attempt->done_.notify_all();
        }).detach();
    } catch (const std::system_error& failure) {
        // No thread was started, so result_ can be set without the lock. Finish finds it at once
        // and reports it like any other failure.
        attempt->result_ = CheckResult{false, Describe() + " cannot be started: " + failure.what()};
    }
}

CheckResult HealthCheck::Finish(const std::atomic<bool>& cancel)
{
    const std::shared_ptr<Attempt> attempt = attempt_;
    if (!attempt)
        return {false, Describe() + " was not started"};
    // started_ is still that of the first stuck round, so the time reported grows from round to
    // round. attempt_ stays in place for the next Start to look at again.
    if (stuck_) {
        stuck_ = false;
        const auto stuckFor = duration_cast<milliseconds>(Clock::now() - attempt->started_);
        return {false, Describe() + ": the check has not answered for " + DurationText(stuckFor) + " (limit " +
                           DurationText(limit_) + ")"};
    }
    // The limit counts from Start, not from this call, so time spent collecting earlier checks is
    // not added to this one's allowance.
    if (attempt->WaitUntil(attempt->started_ + limit_, [&cancel] { return cancel.load(); })) {
        attempt_.reset();
        std::lock_guard<std::mutex> guard(attempt->lock_);
        return *attempt->result_;
    }
    // attempt_ is kept after a timeout: that is how the next Start can tell that the old work is
    // still running and refrain from adding a second thread.
    attempt->abandoned_ = true;
    if (cancel) {
        // A command ends what it started before the stop goes on.
        if (attempt->WaitUntil(Clock::now() + kCleanUpAllowance, [] { return false; }))
            attempt_.reset();
        return {false, Describe() + " was stopped"};
    }
    return {false, Describe() + ": the check did not answer within " + DurationText(limit_)};
}

std::vector<CheckResult> RunRound(const std::vector<std::unique_ptr<HealthCheck>>& checks,
                                  const std::atomic<bool>& cancel)
{
    for (const auto& check : checks)
        check->Start();
    std::vector<CheckResult> results;
    // Waits overlap: checks that take 1, 3 and 2 s are collected after about 3 s, the last without
    // waiting. After a cancel, each unfinished check is told to stop when its turn comes here and
    // may then use its own clean-up allowance.
    for (const auto& check : checks)
        results.push_back(check->Finish(cancel));
    return results;
}

// The base class gets the longer limit, so that the command's own timeout can be reported first:
// with a limit of 5 s the command has 5 s and Finish waits up to 7 s.
CommandCheck::CommandCheck(std::string command, std::chrono::milliseconds limit)
    : HealthCheck(limit + kCommandEndAllowance), command_(std::move(command)), commandLimit_(limit)
{
}

HealthCheck::Probe CommandCheck::MakeProbe() const
{
    // Everything is captured by value, the description included, because this may still run after
    // the check is destroyed. The exit code is looked at last, once a failed start, a stop and a
    // timeout are ruled out.
    return [command = command_, limit = commandLimit_, what = Describe()](const std::atomic<bool>& abandoned) {
        const CommandResult ran = RunCommandWithin(command, limit, abandoned);
        const std::string output = ran.lastLine.empty() ? "" : ": " + ran.lastLine;
        if (!ran.started)
            return CheckResult{false, what + " cannot be started: " + ran.error};
        if (ran.cancelled)
            return CheckResult{false, what + " was stopped"};
        if (ran.timedOut)
            return CheckResult{false, what + " did not end within " + DurationText(limit) + output};
        if (ran.exitCode != 0)
            return CheckResult{false, what + " exited with " + std::to_string(ran.exitCode) + output};
        return CheckResult{true, ""};
    };
}

HealthCheck::Probe FileAgeCheck::MakeProbe() const
{
    return [path = path_, maxAge = maxAge_, what = Describe()](const std::atomic<bool>&) {
        namespace fs = std::filesystem;
        std::error_code failure;
        const fs::file_time_type written = fs::last_write_time(FilePath(path), failure);
        if (failure)
            return CheckResult{false, what + " cannot be read: " + failure.message()};
        // Negative when the file is dated ahead of now. A small lead, down to -5 s inclusive,
        // passes the first test and is then below any positive maxAge.
        const auto age = duration_cast<milliseconds>(fs::file_time_type::clock::now() - written);
        // In whole seconds: a file dated an hour ahead is read a moment later, and is still
        // "1 h ahead", not "59 min 59 s".
        if (age < -kFileClockSkew)
            return CheckResult{false, what + " is dated " + DurationText(std::chrono::round<std::chrono::seconds>(-age)) +
                                          " ahead of this computer's clock (at most " + DurationText(kFileClockSkew) +
                                          " allowed): its time says nothing about when it was written"};
        if (age > maxAge)
            return CheckResult{false, what + " was last written " + DurationText(age) + " ago (limit " +
                                          DurationText(maxAge) + ")"};
        return CheckResult{true, ""};
    };
}

HealthCheck::Probe ProcessCheck::MakeProbe() const
{
    return [name = name_](const std::atomic<bool>&) {
        if (!ProcessRunning(name))
            return CheckResult{false, "no process named " + name + " runs"};
        return CheckResult{true, ""};
    };
}

HealthCheck::Probe PidFileCheck::MakeProbe() const
{
    return [path = path_, what = Describe()](const std::atomic<bool>&) {
        std::string error;
        const auto text = ReadSmallFile(path, kPidFileCap, &error);
        if (!text)
            return CheckResult{false, what + " cannot be read: " + error};
        const auto pid = ParsePidFileText(*text);
        if (!pid)
            return CheckResult{false, what + " does not hold a process number"};
        const std::string process = "process " + std::to_string(*pid);
        // Tested before the process state, since this service is itself running and its own number
        // would otherwise pass.
        if (*pid == OwnProcessId())
            return CheckResult{false, what + " names " + process + ", which is this service itself"};
        switch (ProcessStateOf(*pid)) {
        case ProcessState::Running:
            return CheckResult{true, ""};
        case ProcessState::Ended:
            return CheckResult{false, what + " names " + process + ", which has ended (a zombie)"};
        case ProcessState::Missing:
            // Leaves the switch for the shared return below, which reports a process that does not
            // run.
            break;
        }
        return CheckResult{false, what + " names " + process + ", which does not run"};
    };
}

std::optional<int64_t> ParsePidFileText(const std::string& text)
{
    const char* blanks = " \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return std::nullopt;
    const size_t last = text.find_last_not_of(blanks);
    const std::string digits = text.substr(first, last - first + 1);
    // Process numbers are 32-bit on Linux and Windows alike.
    if (digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    // The ten-digit cap keeps this conversion from overflowing, but ten digits can still exceed 32
    // bits: 4294967296 gets this far and is refused by the range test. Leading zeros count towards
    // the cap.
    const int64_t pid = std::stoll(digits);
    if (pid <= 0 || pid > int64_t(UINT32_MAX))
        return std::nullopt;
    return pid;
}

std::vector<std::unique_ptr<HealthCheck>> MakeHealthChecks(const ServiceSettings& settings)
{
    std::vector<std::unique_ptr<HealthCheck>> checks;
    const milliseconds limit = settings.checkTimeout;
    if (!settings.checkCommand.empty())
        checks.push_back(std::make_unique<CommandCheck>(settings.checkCommand, limit));
    if (!settings.checkFile.empty())
        checks.push_back(std::make_unique<FileAgeCheck>(settings.checkFile, settings.checkAge, limit));
    if (!settings.checkProcess.empty())
        checks.push_back(std::make_unique<ProcessCheck>(settings.checkProcess, limit));
    if (!settings.checkPidFile.empty())
        checks.push_back(std::make_unique<PidFileCheck>(settings.checkPidFile, limit));
    return checks;
}

std::string DurationText(std::chrono::milliseconds duration)
{
    const int64_t ms = duration.count();
    if (ms < 1000)
        return std::to_string(ms) + " ms";
    if (ms < 60000) {
        // Rounds to the nearest tenth and drops a zero tenth: 1450 ms becomes 15 tenths, "1.5 s",
        // and 2000 ms becomes 20, "2 s".
        const int64_t tenths = (ms + 50) / 100;
        return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " s";
    }
    const int64_t seconds = (ms + 500) / 1000;
    if (seconds < 3600)
        return std::to_string(seconds / 60) + " min" + (seconds % 60 ? " " + std::to_string(seconds % 60) + " s" : "");
    // From an hour up, seconds are rounded into minutes: 5400 s gives "1 h 30 min", and 3629 s
    // gives 60 minutes, "1 h".
    const int64_t minutes = (seconds + 30) / 60;
    return std::to_string(minutes / 60) + " h" + (minutes % 60 ? " " + std::to_string(minutes % 60) + " min" : "");
}

void FeedGate::Report(bool healthy, Clock::time_point now)
{
    // One passing round clears the start time, so a later failure gets the full grace again.
    // Further failing rounds leave it alone; moving it would keep extending the grace.
    if (healthy)
        failingSince_.reset();
    else if (!failingSince_)
        failingSince_ = now;
}

bool FeedGate::MayFeed(Clock::time_point now) const
{
    // The end of the grace is exclusive: with 30 s, feeding is allowed 29 s after the first
    // failing report and refused at 30 s. A grace of zero refuses from that report on.
    return !failingSince_ || now - *failingSince_ < grace_;
}

}  // namespace pk::cli::service

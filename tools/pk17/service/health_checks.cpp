#include "health_checks.h"

#include <filesystem>
#include <system_error>

#include "process_tools.h"

namespace pk::cli::service {

CheckResult CommandCheck::Run(const std::atomic<bool>& cancel)
{
    const CommandResult ran = RunCommandWithin(command_, limit_, cancel);
    const std::string output = ran.lastLine.empty() ? "" : ": " + ran.lastLine;
    if (!ran.started)
        return {false, Describe() + " cannot be started: " + ran.error};
    if (ran.cancelled)
        return {false, Describe() + " was stopped"};
    if (ran.timedOut)
        return {false, Describe() + " did not end within " + DurationText(limit_) + output};
    if (ran.exitCode != 0)
        return {false, Describe() + " exited with " + std::to_string(ran.exitCode) + output};
    return {true, ""};
}

CheckResult FileAgeCheck::Run(const std::atomic<bool>&)
{
    namespace fs = std::filesystem;
    std::error_code failure;
    const fs::file_time_type written = fs::last_write_time(fs::u8path(path_), failure);
    if (failure)
        return {false, Describe() + " cannot be read: " + failure.message()};
    const auto age = std::chrono::duration_cast<std::chrono::milliseconds>(fs::file_time_type::clock::now() - written);
    if (age > maxAge_)
        return {false, Describe() + " was last written " + DurationText(age) + " ago (limit " + DurationText(maxAge_) +
                           ")"};
    return {true, ""};
}

CheckResult ProcessCheck::Run(const std::atomic<bool>&)
{
    if (!ProcessRunning(name_))
        return {false, "no process named " + name_ + " runs"};
    return {true, ""};
}

std::vector<std::unique_ptr<HealthCheck>> MakeHealthChecks(const ServiceSettings& settings)
{
    std::vector<std::unique_ptr<HealthCheck>> checks;
    if (!settings.checkCommand.empty())
        checks.push_back(std::make_unique<CommandCheck>(settings.checkCommand, settings.checkTimeout));
    if (!settings.checkFile.empty())
        checks.push_back(std::make_unique<FileAgeCheck>(settings.checkFile, settings.checkAge));
    if (!settings.checkProcess.empty())
        checks.push_back(std::make_unique<ProcessCheck>(settings.checkProcess));
    return checks;
}

std::string DurationText(std::chrono::milliseconds duration)
{
    const int64_t ms = duration.count();
    if (ms < 1000)
        return std::to_string(ms) + " ms";
    if (ms < 60000) {
        const int64_t tenths = (ms + 50) / 100;
        return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") + " s";
    }
    const int64_t seconds = (ms + 500) / 1000;
    if (seconds < 3600)
        return std::to_string(seconds / 60) + " min" + (seconds % 60 ? " " + std::to_string(seconds % 60) + " s" : "");
    const int64_t minutes = (seconds + 30) / 60;
    return std::to_string(minutes / 60) + " h" + (minutes % 60 ? " " + std::to_string(minutes % 60) + " min" : "");
}

void FeedGate::Report(bool healthy, Clock::time_point now)
{
    if (healthy)
        failingSince_.reset();
    else if (!failingSince_)
        failingSince_ = now;
}

bool FeedGate::MayFeed(Clock::time_point now) const
{
    return !failingSince_ || now - *failingSince_ < grace_;
}

}  // namespace pk::cli::service

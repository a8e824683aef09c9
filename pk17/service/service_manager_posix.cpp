/*
 * Answers the service commands on Linux, where systemd does the managing: the four commands fail
 * with the same usage error, which names the unit to use instead, and nothing is changed on the
 * system.
 */
#include "service_manager.h"

#include "command_context.h"

namespace pk::cli::service {

namespace {

int OnlyOnWindows(const CommandContext& context)
{
    return context.Fail(ExitUsage,
                        "the service commands talk to the Windows Service Control Manager; on Linux the service "
                        "is the systemd unit pk17-watchdog.service (systemctl enable --now pk17-watchdog)");
}

}  // namespace

int InstallKeeperService(const CommandContext& context, const std::string&, const std::vector<std::string>&)
{
    return OnlyOnWindows(context);
}

int UninstallKeeperService(const CommandContext& context, const std::string&)
{
    return OnlyOnWindows(context);
}

int StartKeeperService(const CommandContext& context, const std::string&)
{
    return OnlyOnWindows(context);
}

int StopKeeperService(const CommandContext& context, const std::string&)
{
    return OnlyOnWindows(context);
}

std::optional<int> RunUnderServiceManager(const std::string&, const KeeperRun&)
{
    // Tells the caller that no service manager took over; `run` has not been called.
    return std::nullopt;
}

}  // namespace pk::cli::service

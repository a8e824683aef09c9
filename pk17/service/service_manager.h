// The keeper as a service of the system's service manager. On Windows, `pk17 service
// install|uninstall|start|stop` talk to the Service Control Manager, and a pk17 started by
// it runs the keeper under its control with the event log as its log. On Linux the service
// is the systemd unit shipped beside pk17; these commands only say so.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "service_log.h"
#include "stop_signal.h"

namespace pk::cli {
struct CommandContext;
}

namespace pk::cli::service {

constexpr char kDefaultServiceName[] = "pk17-watchdog";

// `runArguments` are the options of `service run` that the service is to be started with.
int InstallKeeperService(const CommandContext& context, const std::string& name, const std::vector<std::string>& runArguments);
int UninstallKeeperService(const CommandContext& context, const std::string& name);
int StartKeeperService(const CommandContext& context, const std::string& name);
int StopKeeperService(const CommandContext& context, const std::string& name);

using KeeperRun = std::function<int(StopSignal& stop, ServiceLog& log)>;
// Runs `run` under the control of the service manager that started this process, and
// returns its exit code; nothing when the manager did not start it (on Linux always).
std::optional<int> RunUnderServiceManager(const std::string& name, const KeeperRun& run);

// One argument quoted so that the Windows run time's command-line parser gives it back
// unchanged: in double quotes when it holds blanks or quotes, with the backslashes before a
// quote doubled.
std::string QuoteWindowsArgument(const std::string& argument);

}  // namespace pk::cli::service

// pk17 service: the watchdog keeper in the foreground (run), or as a service of the system.
#include <csignal>
#include <filesystem>

#include "command_context.h"
#include "file_names.h"
#include "port_argument.h"
#include "serial_port_link.h"
#include "service_manager.h"
#include "service_settings.h"
#include "watchdog_keeper.h"

namespace pk::cli {

namespace {

using namespace service;

StopSignal* signalledStop = nullptr;

extern "C" void StopOnSignal(int)
{
    if (signalledStop != nullptr)
        signalledStop->RequestFromSignal();
}

const char kUsage[] = "usage: pk17 service run|install|uninstall|start|stop (pk17 service --help)";

std::string FullPath(const std::string& path)
{
    return std::filesystem::absolute(FilePath(path)).u8string();
}

std::string ServiceName(const Invocation& invocation)
{
    const std::string* name = invocation.Value("service-name");
    return name ? *name : kDefaultServiceName;
}

// Resolves the port, and keeps the device fed until `stop`. Problems that end it before it
// starts go to `log`.
int KeepDevice(ServiceSettings settings, StopSignal& stop, ServiceLog& log)
{
    const auto port = ParsePortArgument(settings.port);
    SerialPortLink link;
    settings.connection.portNumber = port->number;
    if (!port->devicePath.empty()) {
        const auto number = link.Make(port->devicePath);
        if (!number) {
            log.Write(LogPriority::Error, "cannot use " + port->devicePath);
            return ExitPortFailed;
        }
        settings.connection.portNumber = *number;
    }
    ServiceMetrics metrics;
    WatchdogKeeper keeper(settings, log, metrics);
    std::string error;
    if (!keeper.ClaimMetricsAddress(&error)) {
        log.Write(LogPriority::Error, error);
        return ExitAddressInUse;
    }
    keeper.Run(stop);
    return ExitOk;
}

int RunKeeper(const Invocation& invocation, StopSignal& stop, ServiceLog& log)
{
    std::string error;
    auto settings = ResolveServiceSettings(invocation, &error);
    if (!settings) {
        log.Write(LogPriority::Error, error);
        return ExitUsage;
    }
    return KeepDevice(std::move(*settings), stop, log);
}

int RunInForeground(CommandContext& context)
{
    // Read once: a config file may be a pipe (--config <(...)), which reads empty the second time.
    std::string error;
    auto settings = ResolveServiceSettings(context.invocation, &error);
    if (!settings)
        return context.Fail(ExitUsage, error);
    StreamLog log(context.err, StreamIsJournal(context.err));
    StopSignal stop;
    signalledStop = &stop;
    std::signal(SIGINT, StopOnSignal);
    std::signal(SIGTERM, StopOnSignal);
    const int code = KeepDevice(std::move(*settings), stop, log);
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    signalledStop = nullptr;
    return code;
}

// The options of `service run` as they were given, for the service's own command line. A
// config file, a check file and a pid file are named by their full paths, since a service
// does not start in this folder.
std::vector<std::string> RunArguments(const Invocation& invocation)
{
    std::vector<std::string> arguments;
    for (const std::string& name : ServiceRunOptionNames()) {
        const std::string* value = invocation.Value(name);
        if (value == nullptr)
            continue;
        arguments.push_back("--" + name);
        const bool path = name == "config" || name == "check-file" || name == "check-pidfile";
        arguments.push_back(path ? FullPath(*value) : *value);
    }
    if (const std::string* serviceName = invocation.Value("service-name"))
        arguments.insert(arguments.end(), {"--service-name", *serviceName});
    // The service manager's own start: nothing else tells a process that it is a service
    // (a console program asking the manager would wait for it forever under Wine).
    arguments.push_back("--as-service");
    return arguments;
}

}  // namespace

int RunService(CommandContext& context)
{
    const auto& words = context.invocation.words;
    if (words.size() != 2)
        return context.Fail(ExitUsage, kUsage);
    const std::string& action = words[1];
    const std::string name = ServiceName(context.invocation);
    if (action == "run") {
        if (!context.invocation.Flag("as-service"))
            return RunInForeground(context);
        const KeeperRun run = [&context](StopSignal& stop, ServiceLog& log) {
            return RunKeeper(context.invocation, stop, log);
        };
        if (const auto code = RunUnderServiceManager(name, run))
            return *code;
        return context.Fail(ExitServiceFailed, "--as-service is for the service manager: it did not start this pk17");
    }
    if (action == "install") {
        std::string error;
        if (!ResolveServiceSettings(context.invocation, &error))
            return context.Fail(ExitUsage, error);
        return InstallKeeperService(context, name, RunArguments(context.invocation));
    }
    if (action == "uninstall")
        return UninstallKeeperService(context, name);
    if (action == "start")
        return StartKeeperService(context, name);
    if (action == "stop")
        return StopKeeperService(context, name);
    return context.Fail(ExitUsage, kUsage);
}

}  // namespace pk::cli

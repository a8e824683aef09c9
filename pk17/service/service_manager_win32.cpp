/*
 * Installs, removes, starts and stops the keeper through the Service Control Manager, and runs it
 * when that manager started the process. The command functions open the manager, then the service,
 * and report through the context. In a service process, RunUnderServiceManager publishes a
 * ServiceRun and enters the dispatcher, which calls ServiceMain on another thread; that runs the
 * keeper with an EventLog. ControlHandler passes a stop request to it through the shared
 * StopSignal, and the keeper's exit code travels back in the same ServiceRun.
 */
#include "service_manager.h"

#include <windows.h>

#include <chrono>
#include <thread>

#include "command_context.h"
#include "service_messages.h"
#include "service_text_win32.h"
#include "system_error_text.h"

namespace pk::cli::service {

namespace {

// Sent along with the stop-pending state: the manager is told to expect the stop to take up to
// about 10 seconds.
constexpr DWORD kStopWaitHintMs = 10000;
// How long the start, stop and uninstall commands wait for a state; longer than the stop hint
// above, so a stop that uses its whole hint still fits.
constexpr std::chrono::seconds kStateChangeLimit{30};
// Restarts after a failure: 5 s, 5 s, then 30 s; the count starts again after a day without one.
constexpr DWORD kRestartDelaysMs[] = {5000, 5000, 30000};
constexpr DWORD kFailureResetSeconds = 86400;
const wchar_t kEventLogKey[] = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\";

// Owns one manager or service handle and closes it on every return path. Copying is forbidden
// because two owners would close the same handle twice.
struct ServiceHandle {
    SC_HANDLE handle_ = nullptr;
    explicit ServiceHandle(SC_HANDLE h) : handle_(h) {}
    ~ServiceHandle()
    {
        if (handle_)
            CloseServiceHandle(handle_);
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    explicit operator bool() const { return handle_ != nullptr; }
};

// Reads the thread's last error, so it must be called directly after the call that failed, before
// another system call can replace the code.
int SystemFailure(const CommandContext& context, const std::string& what)
{
    return context.Fail(ExitServiceFailed, what + ": " + SystemErrorText(GetLastError()));
}

std::wstring OwnProgramPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
        // A path that does not fit is cut and the returned length equals the buffer size, so only
        // a smaller value proves that it is complete. The buffer grows from 260 to 520, 1040 and
        // so on.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Waits until the service reaches `wanted` or leaves the pending state it is in.
bool WaitForState(SC_HANDLE service, DWORD wanted, SERVICE_STATUS* status)
{
    const auto deadline = std::chrono::steady_clock::now() + kStateChangeLimit;
    // The state is read before the deadline is tested, so after a timeout `status` holds the last
    // state seen, which StartKeeperService prints.
    while (QueryServiceStatus(service, status)) {
        if (status->dwCurrentState == wanted)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool SetServiceValue(const std::wstring& name, const wchar_t* value, DWORD number)
{
    const std::wstring key = L"SYSTEM\\CurrentControlSet\\Services\\" + name;
    return RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), value, REG_DWORD, &number, sizeof number) == ERROR_SUCCESS;
}

// Registers this program as the file holding the message texts for the source, so the event viewer
// can render them. Failure is not reported: the service works without it.
void AddEventSource(const std::wstring& name, const std::wstring& program)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kEventLogKey + name).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
    // The size is in bytes and includes the terminating null: a path of 20 characters gives 42.
    RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
                   DWORD((program.size() + 1) * sizeof(wchar_t)));
    RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types), sizeof types);
    RegCloseKey(key);
}

// The keeper's log under the service manager: the Windows event log, source = service name.
class EventLog : public ServiceLog {
public:
    // The source name must equal the one AddEventSource registered; both are the service name. If
    // registration fails, source_ is null and Put drops the messages.
    explicit EventLog(const std::wstring& source) : source_(RegisterEventSourceW(nullptr, source.c_str())) {}
    ~EventLog() override
    {
        if (source_)
            DeregisterEventSource(source_);
    }
protected:
    void Put(LogPriority priority, const std::string& text) override
    {
        if (!source_)
            return;
        // The event log has no type for a notice, so Notice and Info share the information type.
        WORD type = EVENTLOG_INFORMATION_TYPE;
        DWORD id = PK17_MSG_INFO;
        if (priority == LogPriority::Error)
            type = EVENTLOG_ERROR_TYPE, id = PK17_MSG_ERROR;
        else if (priority == LogPriority::Warning)
            type = EVENTLOG_WARNING_TYPE, id = PK17_MSG_WARNING;
        const std::wstring wide = Utf8ToWide(text);
        // The whole text is the single insertion string of the message, which is why the same few
        // message numbers serve all texts.
        const wchar_t* strings[] = {wide.c_str()};
        ReportEventW(source_, type, 0, id, nullptr, 1, 0, strings, nullptr);
    }

private:
    HANDLE source_;
};

// What the service's threads share while the keeper runs under the service manager.
struct ServiceRun {
    std::wstring name;
    const KeeperRun* run = nullptr;
    SERVICE_STATUS_HANDLE statusHandle = nullptr;
    // Requested by ControlHandler on the dispatcher's thread and handed to the keeper on
    // ServiceMain's thread.
    StopSignal stop;
    // Written before SERVICE_STOPPED is reported, because Report reads it for that state;
    // RunUnderServiceManager returns it afterwards.
    int exitCode = 0;
};
// ServiceMain has a fixed signature without a context pointer, so it finds its run here. Set only
// while the dispatcher runs, which allows one run per process at a time.
ServiceRun* activeRun = nullptr;

void Report(ServiceRun& run, DWORD state, DWORD waitHint = 0)
{
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    // Stop and shutdown are accepted only in the running state, so once a stop is pending the
    // manager does not deliver a second one.
    status.dwControlsAccepted = state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    status.dwWaitHint = waitHint;
    // A keeper's own code is passed as service-specific: exit code 3 is reported as
    // ERROR_SERVICE_SPECIFIC_ERROR with 3 beside it. Together with the failure flag set at
    // installation, this makes the manager restart a keeper that ended with an error.
    if (state == SERVICE_STOPPED && run.exitCode != 0) {
        status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        status.dwServiceSpecificExitCode = DWORD(run.exitCode);
    }
    SetServiceStatus(run.statusHandle, &status);
}

// Called on the dispatcher's thread while the keeper works on its own, so it only reports and
// signals and does not wait for the keeper to end.
DWORD WINAPI ControlHandler(DWORD control, DWORD, LPVOID, LPVOID context)
{
    auto& run = *static_cast<ServiceRun*>(context);
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        // Reported before the request: in the other order the keeper could finish and report
        // SERVICE_STOPPED first, and a late pending state would follow it.
        Report(run, SERVICE_STOP_PENDING, kStopWaitHintMs);
        run.stop.Request();
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI ServiceMain(DWORD, LPWSTR*)
{
    ServiceRun& run = *activeRun;
    // &run comes back as the `context` of ControlHandler. The handle must exist before the first
    // Report, which needs it.
    run.statusHandle = RegisterServiceCtrlHandlerExW(run.name.c_str(), ControlHandler, &run);
    if (run.statusHandle == nullptr)
        return;
    // Reported before the keeper begins, so "running" means that the service is up, not that the
    // device has been reached.
    Report(run, SERVICE_RUNNING);
    EventLog log(run.name);
    // Blocks for the whole life of the service, until the keeper returns by itself or after a stop
    // request.
    run.exitCode = (*run.run)(run.stop, log);
    Report(run, SERVICE_STOPPED);
}

}  // namespace

int InstallKeeperService(const CommandContext& context, const std::string& name, const std::vector<std::string>& runArguments)
{
    const std::wstring program = OwnProgramPath();
    // Each part is quoted by itself, so a program under C:\Program Files stays one argument and
    // the options reach `service run` as they were given.
    std::string commandLine = QuoteWindowsArgument(WideToUtf8(program)) + " service run";
    for (const std::string& argument : runArguments)
        commandLine += " " + QuoteWindowsArgument(argument);
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!manager)
        return SystemFailure(context, "the Service Control Manager cannot be opened");
    const std::wstring wideName = Utf8ToWide(name);
    const std::wstring display = L"PeltaKestra17 watchdog keeper (" + wideName + L")";
    // From here on the service exists. The settings that follow are refinements: when one of them
    // fails, the installation stands and at most a warning is printed.
    ServiceHandle service(CreateServiceW(manager.handle_, wideName.c_str(), display.c_str(), SERVICE_ALL_ACCESS,
                                         SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                                         Utf8ToWide(commandLine).c_str(), nullptr, nullptr, nullptr, nullptr, nullptr));
    if (!service)
        return SystemFailure(context, "service " + name + " cannot be created");

    std::wstring about = L"Feeds the PeltaKestra17 controller's watchdog while this computer's health checks pass.";
    SERVICE_DESCRIPTIONW description{about.data()};
    ChangeServiceConfig2W(service.handle_, SERVICE_CONFIG_DESCRIPTION, &description);
    // Started after the automatic services of the boot, so that what the checks look at
    // has had its chance to start.
    SERVICE_DELAYED_AUTO_START_INFO delayed{TRUE};
    if (!ChangeServiceConfig2W(service.handle_, SERVICE_CONFIG_DELAYED_AUTO_START_INFO, &delayed)) {
        // A service manager that does not take this setting through its interface (Wine's)
        // finds it where Windows keeps it.
        const DWORD refused = GetLastError();
        if (!SetServiceValue(wideName, L"DelayedAutostart", 1))
            context.Print("warning: delayed start not set: " + SystemErrorText(refused) + "\n");
    }
    // One action per delay, in order; the manager repeats the last one, so from the third failure
    // on the restart comes after 30 seconds.
    SC_ACTION actions[std::size(kRestartDelaysMs)];
    for (size_t i = 0; i < std::size(kRestartDelaysMs); ++i)
        actions[i] = {SC_ACTION_RESTART, kRestartDelaysMs[i]};
    SERVICE_FAILURE_ACTIONSW failure{};
    failure.dwResetPeriod = kFailureResetSeconds;
    failure.cActions = DWORD(std::size(actions));
    failure.lpsaActions = actions;
    if (!ChangeServiceConfig2W(service.handle_, SERVICE_CONFIG_FAILURE_ACTIONS, &failure))
        context.Print("warning: restart on failure not set: " + SystemErrorText(GetLastError()) + "\n");
    // A keeper that ends with an error code (not only one that crashes) is restarted too.
    SERVICE_FAILURE_ACTIONS_FLAG onErrors{TRUE};
    ChangeServiceConfig2W(service.handle_, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onErrors);
    AddEventSource(wideName, program);
    context.Print("service " + name + " installed: " + commandLine + "\n");
    return ExitOk;
}

int UninstallKeeperService(const CommandContext& context, const std::string& name)
{
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return SystemFailure(context, "the Service Control Manager cannot be opened");
    const std::wstring wideName = Utf8ToWide(name);
    ServiceHandle service(OpenServiceW(manager.handle_, wideName.c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE));
    if (!service)
        return SystemFailure(context, "service " + name);
    SERVICE_STATUS status{};
    // The stop request fails when the service is not running, and removal then goes on at once.
    // Otherwise it gets time to stop, because a service marked for deletion stays until it has
    // stopped and its handles are closed.
    if (ControlService(service.handle_, SERVICE_CONTROL_STOP, &status))
        WaitForState(service.handle_, SERVICE_STOPPED, &status);
    if (!DeleteService(service.handle_))
        return SystemFailure(context, "service " + name + " cannot be removed");
    // Takes away the event source that the installation added; a missing key is no reason to fail.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kEventLogKey + wideName).c_str());
    context.Print("service " + name + " removed\n");
    return ExitOk;
}

int StartKeeperService(const CommandContext& context, const std::string& name)
{
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return SystemFailure(context, "the Service Control Manager cannot be opened");
    ServiceHandle service(OpenServiceW(manager.handle_, Utf8ToWide(name).c_str(), SERVICE_START | SERVICE_QUERY_STATUS));
    if (!service)
        return SystemFailure(context, "service " + name);
    if (!StartServiceW(service.handle_, 0, nullptr))
        return SystemFailure(context, "service " + name + " cannot be started");
    SERVICE_STATUS status{};
    // StartServiceW returns before the service is up, so success is announced only when the
    // manager shows it running.
    if (!WaitForState(service.handle_, SERVICE_RUNNING, &status))
        return context.Fail(ExitServiceFailed, "service " + name + " did not reach the running state (state " +
                                              std::to_string(status.dwCurrentState) + ")");
    context.Print("service " + name + " running\n");
    return ExitOk;
}

int StopKeeperService(const CommandContext& context, const std::string& name)
{
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager)
        return SystemFailure(context, "the Service Control Manager cannot be opened");
    ServiceHandle service(OpenServiceW(manager.handle_, Utf8ToWide(name).c_str(), SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service)
        return SystemFailure(context, "service " + name);
    SERVICE_STATUS status{};
    // Taken before the request, so the printed time covers the whole stop, from asking to the
    // stopped state, in steps of about 10 ms.
    const auto asked = std::chrono::steady_clock::now();
    if (!ControlService(service.handle_, SERVICE_CONTROL_STOP, &status))
        return SystemFailure(context, "service " + name + " cannot be stopped");
    if (!WaitForState(service.handle_, SERVICE_STOPPED, &status))
        return context.Fail(ExitServiceFailed, "service " + name + " did not stop");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
    context.Print("service " + name + " stopped in " + std::to_string(took.count()) + " ms\n");
    return ExitOk;
}

std::optional<int> RunUnderServiceManager(const std::string& name, const KeeperRun& run)
{
    ServiceRun state;
    state.name = Utf8ToWide(name);
    state.run = &run;
    // Must be set before the dispatcher starts, since ServiceMain reads it at once. `state` may
    // live on this stack because the dispatcher call returns only after the service has stopped.
    activeRun = &state;
    // The table ends with an empty entry, as the dispatcher requires.
    SERVICE_TABLE_ENTRYW table[] = {{state.name.data(), ServiceMain}, {nullptr, nullptr}};
    const BOOL dispatched = StartServiceCtrlDispatcherW(table);
    // Read directly after the dispatcher returns, before anything else can change it.
    const DWORD error = GetLastError();
    activeRun = nullptr;
    // This error means that the process was started by hand, for example from a console; the
    // keeper has not run, and the caller learns that from the empty result.
    if (!dispatched && error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT)
        return std::nullopt;
    // Other dispatcher failures give exit code 1, so they are not mistaken for a start by hand.
    return dispatched ? state.exitCode : 1;
}

}  // namespace pk::cli::service

// pk17's watchdog service under the Service Control Manager, driven as an administrator
// would: pk17 service install, sc query, sc start and stop, pk17 service start, stop and
// uninstall, against the emulator on COM14 whose watchdog resets the computer 2 s after the
// last feed (run-under-wine.sh --watchdog). The emulator's counters show the feeds; the
// service's metrics endpoint is scraped over the loopback. The time a stop takes is printed.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "emulator_counters.h"
#include "pk17_path.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct ProgramRun {
    int exitCode = -1;
    std::string output;  // standard output and error together
};

// Runs a command line to its end (at most a minute) with its output collected.
ProgramRun RunProgram(const std::wstring& commandLine)
{
    ProgramRun run;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0))
        return run;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    std::wstring line = commandLine;
    PROCESS_INFORMATION process{};
    const BOOL started =
        CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        run.output = "cannot start: error " + std::to_string(GetLastError());
        return run;
    }
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0)
        run.output.append(buffer, read);
    CloseHandle(readEnd);
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process.hProcess, &code);
        run.exitCode = int(code);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return run;
}

std::wstring Env(const wchar_t* name)
{
    wchar_t value[1024];
    const DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length > 0 && length < 1024 ? value : L"";
}

// What the emulator on the watchdog port has counted, as of the last request it served.
std::map<std::string, uint64_t> Counters()
{
    return pk::test::EmulatorCounters(Env(L"PK_EMU_PORT_WATCHDOG"));
}

uint64_t Feeds()
{
    return Counters()["watchdog_feeds"];
}

template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = 30s)
{
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// One request to the loopback; the response, or empty.
std::string HttpExchange(int port, const std::string& request)
{
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    std::string response;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(u_short(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s != INVALID_SOCKET && connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const DWORD limitMs = 5000;
        setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limitMs), sizeof limitMs);
        send(s, request.data(), int(request.size()), 0);
        // The server may keep the connection open: the answer ends with its Content-Length.
        char buffer[4096];
        int n = 0;
        while ((n = recv(s, buffer, sizeof buffer, 0)) > 0) {
            response.append(buffer, size_t(n));
            const size_t headerEnd = response.find("\r\n\r\n");
            const size_t length = response.find("Content-Length: ");
            if (headerEnd != std::string::npos && length != std::string::npos && length < headerEnd &&
                response.size() >= headerEnd + 4 + std::stoul(response.substr(length + 16)))
                break;
        }
    }
    if (s != INVALID_SOCKET)
        closesocket(s);
    WSACleanup();
    return response;
}

// The HTTP service routes by the Host header, port included.
std::string HostLine(int port)
{
    return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
}

// The response to GET /metrics from the loopback, or empty.
std::string ScrapeMetrics(int port)
{
    return HttpExchange(port, "GET /metrics HTTP/1.1\r\n" + HostLine(port) + "Connection: close\r\n\r\n");
}

class Pk17ServiceWin : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(Env(L"PK_EMU_PORT_WATCHDOG").empty()) << "run with run-under-wine.sh --watchdog";
    }
    void TearDown() override
    {
        // A test that failed half-way leaves no service behind.
        RunProgram(L"sc.exe stop " + name_);
        RunProgram(L"sc.exe delete " + name_);
    }

    ProgramRun Pk17(const std::wstring& arguments)
    {
        return RunProgram(L"\"" + std::wstring(PK17_EXE_PATH) + L"\" " + arguments + L" --service-name " + name_);
    }
    ProgramRun Sc(const std::wstring& action) { return RunProgram(L"sc.exe " + action + L" " + name_); }

    DWORD State()
    {
        SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE service = manager ? OpenServiceW(manager, name_.c_str(), SERVICE_QUERY_STATUS) : nullptr;
        SERVICE_STATUS status{};
        const DWORD state = service && QueryServiceStatus(service, &status) ? status.dwCurrentState : 0;
        if (service)
            CloseServiceHandle(service);
        if (manager)
            CloseServiceHandle(manager);
        return state;
    }

    // Feeding is seen in the device's counters; it has stopped when they stay still for
    // longer than three feed intervals.
    bool FeedsGrow(uint64_t by) { const uint64_t from = Feeds(); return WaitUntil([&] { return Feeds() >= from + by; }); }
    bool FeedsStill()
    {
        const uint64_t before = Feeds();
        std::this_thread::sleep_for(700ms);
        return Feeds() == before;
    }

    const std::wstring name_ = L"pk17-test-" + std::to_wstring(GetCurrentProcessId());
    const int metricsPort_ = 20000 + int(GetCurrentProcessId() % 20000);
};

TEST_F(Pk17ServiceWin, InstallStartStopUninstallWithScAndPk17)
{
    const std::wstring port = Env(L"PK_EMU_PORT_WATCHDOG");
    const ProgramRun installed = Pk17(L"service install --port " + port + L" --interval 200 --metrics 127.0.0.1:" +
                                      std::to_wstring(metricsPort_) + L" --check-process services");
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
    EXPECT_NE(installed.output.find(" installed: "), std::string::npos) << installed.output;
    EXPECT_EQ(installed.output.find("warning"), std::string::npos) << installed.output;
    ProgramRun query = Sc(L"query");
    EXPECT_NE(query.output.find("STOPPED"), std::string::npos) << query.output;

    // What was registered: the command line, automatic delayed start, restarts on failure,
    // the event source.
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    ASSERT_NE(manager, nullptr);
    SC_HANDLE service = OpenServiceW(manager, name_.c_str(), SERVICE_QUERY_CONFIG);
    ASSERT_NE(service, nullptr);
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    ASSERT_TRUE(QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data()), DWORD(buffer.size()),
                                    &needed));
    const auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    EXPECT_EQ(config->dwStartType, DWORD(SERVICE_AUTO_START));
    EXPECT_EQ(config->dwServiceType, DWORD(SERVICE_WIN32_OWN_PROCESS));
    const std::wstring commandLine = config->lpBinaryPathName;
    EXPECT_NE(commandLine.find(L"pk17.exe service run --port " + port + L" --interval 200"), std::wstring::npos)
        << std::string(commandLine.begin(), commandLine.end());
    EXPECT_NE(commandLine.find(L"--as-service"), std::wstring::npos);
    // Wine's service manager takes the restart actions but keeps and reports none of them;
    // Windows reports them.
    if (QueryServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, buffer.data(), DWORD(buffer.size()), &needed)) {
        const auto* failure = reinterpret_cast<SERVICE_FAILURE_ACTIONSW*>(buffer.data());
        ASSERT_EQ(failure->cActions, 3u);
        for (DWORD i = 0; i < failure->cActions; ++i)
            EXPECT_EQ(failure->lpsaActions[i].Type, SC_ACTION_RESTART) << i;
        EXPECT_EQ(failure->lpsaActions[0].Delay, 5000u);
        EXPECT_EQ(failure->dwResetPeriod, 86400u);
    } else {
        std::printf("[ note     ] restart actions not checked: this service manager does not report them (error %lu)\n",
                    GetLastError());
    }
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    DWORD delayed = 0, size = sizeof delayed;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, (L"SYSTEM\\CurrentControlSet\\Services\\" + name_).c_str(),
                           L"DelayedAutostart", RRF_RT_REG_DWORD, nullptr, &delayed, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(delayed, 1u);
    const std::wstring eventSource = L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + name_;
    wchar_t messageFile[MAX_PATH] = {};
    size = sizeof messageFile;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, eventSource.c_str(), L"EventMessageFile", RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND,
                           nullptr, messageFile, &size),
              ERROR_SUCCESS);
    EXPECT_NE(std::wstring(messageFile).find(L"pk17.exe"), std::wstring::npos);

    // sc starts it; the device is fed and never resets the computer.
    const uint64_t resetsBefore = Counters()["watchdog_resets"];
    ProgramRun started = Sc(L"start");
    ASSERT_TRUE(WaitUntil([&] { return State() == SERVICE_RUNNING; })) << started.output;
    ASSERT_TRUE(FeedsGrow(15)) << "3 s of feeding, past the device's 2 s watchdog";
    EXPECT_EQ(Counters()["watchdog_resets"], resetsBefore);
    std::string metrics;
    ASSERT_TRUE(WaitUntil([&] { return (metrics = ScrapeMetrics(metricsPort_)).find("pk17_device_up 1") != std::string::npos; }, 10s))
        << metrics;
    EXPECT_NE(metrics.find("Content-Type: text/plain; version=0.0.4"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("pk17_health_check_ok{check=\"process\"} 1"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("pk17_device_info{device_type=\"17.1\",serial_number=\"17000042\""), std::string::npos)
        << metrics;
    // A request with a body is refused from its head; a second keeper given the same address
    // ends at its start instead of sharing it.
    const std::string refused = HttpExchange(
        metricsPort_, "POST /metrics HTTP/1.1\r\n" + HostLine(metricsPort_) + "Content-Length: 16\r\n\r\n0123456789abcdef");
    EXPECT_EQ(refused.rfind("HTTP/1.1 413", 0), 0u) << refused;
    EXPECT_NE(ScrapeMetrics(metricsPort_).find("pk17_device_up 1"), std::string::npos);
    const ProgramRun second = RunProgram(L"\"" + std::wstring(PK17_EXE_PATH) + L"\" service run --port " + port +
                                         L" --metrics 127.0.0.1:" + std::to_wstring(metricsPort_));
    EXPECT_EQ(second.exitCode, 8) << second.output;
    EXPECT_NE(second.output.find("metrics endpoint: cannot listen on http://127.0.0.1:" + std::to_string(metricsPort_)),
              std::string::npos)
        << second.output;
    const bool answering = WaitUntil([&] { return ScrapeMetrics(metricsPort_).find("pk17_device_up 1") != std::string::npos; }, 5s);
    std::printf("[ note     ] after the second keeper failed the first one %s\n", answering ? "answers" : "no longer answers");

    // sc stops it: feeding ends.
    auto asked = Clock::now();
    Sc(L"stop");
    ASSERT_TRUE(WaitUntil([&] { return State() == SERVICE_STOPPED; }));
    std::printf("[ measure  ] sc stop: service stopped %.1f ms after the request\n",
                std::chrono::duration<double, std::milli>(Clock::now() - asked).count());
    EXPECT_TRUE(FeedsStill());

    // pk17 starts and stops it again, waiting for each state.
    const ProgramRun running = Pk17(L"service start");
    ASSERT_EQ(running.exitCode, 0) << running.output;
    EXPECT_EQ(State(), DWORD(SERVICE_RUNNING));
    ASSERT_TRUE(FeedsGrow(3));
    const ProgramRun stopped = Pk17(L"service stop");
    ASSERT_EQ(stopped.exitCode, 0) << stopped.output;
    std::printf("[ measure  ] pk17 service stop: %s", stopped.output.c_str());
    EXPECT_EQ(State(), DWORD(SERVICE_STOPPED));
    EXPECT_TRUE(FeedsStill());

    const ProgramRun removed = Pk17(L"service uninstall");
    ASSERT_EQ(removed.exitCode, 0) << removed.output;
    EXPECT_EQ(State(), 0u);
    query = Sc(L"query");
    EXPECT_EQ(query.output.find("SERVICE_NAME"), std::string::npos) << query.output;
    HKEY key = nullptr;
    EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, eventSource.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    const ProgramRun again = Pk17(L"service stop");
    EXPECT_EQ(again.exitCode, 7) << again.output;
    EXPECT_NE(again.output.find("1060"), std::string::npos) << again.output;

    // Nothing feeds the device any more: its watchdog resets the computer, as it is there to.
    std::this_thread::sleep_for(2500ms);
    RunProgram(L"\"" + std::wstring(PK17_EXE_PATH) + L"\" state --port " + port);  // the counters follow a request
    EXPECT_EQ(Counters()["watchdog_resets"], resetsBefore + 1);
}

TEST_F(Pk17ServiceWin, InstallRefusesBadSettingsAndRegistersNothing)
{
    const ProgramRun run = Pk17(L"service install --port 14 --interval 0");
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find("interval: '0'"), std::string::npos) << run.output;
    EXPECT_EQ(State(), 0u) << "a refused install registers nothing";
}

}  // namespace

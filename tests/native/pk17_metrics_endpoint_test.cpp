// The metrics endpoint of a running `pk17 service run` under clients that mean it harm:
// requests with bodies, compressed bodies, endless heads and many ranges are refused from
// their heads, with the keeper's memory flat and its feeding unbroken; clients that trickle a
// byte a second do not keep scrapes out; a stop with slow and idle clients connected ends at
// once; and a second keeper on a taken metrics port ends at its start. Memory and stop times
// are printed, not asserted beyond bounds that only a fault reaches.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "exit_codes.h"
#include "pty/pty_emulator.h"
#include "pty_fixture.h"

namespace pk::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr unsigned kPort = 32;
constexpr auto kGenerous = 20s;
// Far above what the keeper holds, far below what one hostile request used to make it hold.
constexpr long kMemoryGrowthLimitKb = 50 * 1024;

template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = kGenerous)
{
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// `pk17 service run` in a process of its own, its standard error collected as it comes.
class ServiceProcess {
public:
    ServiceProcess(const std::string& portFolder, const std::string& metrics)
    {
        config_ = testing::TempDir() + "pk17-endpoint-" + std::to_string(getpid()) + "-" +
                  std::to_string(counter_++) + ".conf";
        std::ofstream(config_) << "port = " << kPort << "\ninterval = 50\ntimeout-cmd = 60\nmetrics = " << metrics
                               << "\n";
        int output[2];
        if (pipe(output) != 0)
            return;
        const std::string folder = "PK_SERIAL_DIR=" + portFolder;
        const char* const envp[] = {folder.c_str(), nullptr};
        const char* const argv[] = {"pk17", "service", "run", "--config", config_.c_str(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], 2);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        if (posix_spawn(&pid_, Program(), &actions, nullptr, const_cast<char* const*>(argv),
                        const_cast<char* const*>(envp)) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        reader_ = std::thread([this, in = output[0]] {
            char buffer[512];
            ssize_t n = 0;
            while ((n = read(in, buffer, sizeof buffer)) > 0) {
                std::lock_guard<std::mutex> guard(lock_);
                text_.append(buffer, size_t(n));
            }
            close(in);
        });
    }
    ~ServiceProcess()
    {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (reader_.joinable())
            reader_.join();
        std::remove(config_.c_str());
    }

    // The program under test: the one built beside the tests, or another given to compare.
    static const char* Program()
    {
        const char* other = std::getenv("PK17_ENDPOINT_PROGRAM");
        return other != nullptr ? other : PK17_PROGRAM;
    }

    std::string Text()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return text_;
    }
    // The port the endpoint said it listens on, 0 until it did.
    uint16_t WaitForPort()
    {
        std::smatch match;
        const std::regex listening("metrics endpoint listening on http://[^:]+:([0-9]+)/metrics");
        uint16_t port = 0;
        WaitUntil([&] {
            const std::string text = Text();
            if (std::regex_search(text, match, listening))
                port = uint16_t(std::stoi(match[1]));
            return port != 0 || Exited();
        });
        return port;
    }
    // A line of /proc/<pid>/status in kB: VmRSS now, VmHWM its peak.
    long MemoryKb(const std::string& field) const
    {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind(field + ":", 0) == 0)
                return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
        return -1;
    }
    bool Exited()
    {
        if (!exited_ && pid_ > 0 && waitpid(pid_, &status_, WNOHANG) == pid_)
            exited_ = true;
        return exited_;
    }
    // The exit code once it ended within `limit`, else -1.
    int WaitForExit(std::chrono::milliseconds limit = kGenerous)
    {
        if (!WaitUntil([&] { return Exited(); }, limit))
            return -1;
        if (reader_.joinable())
            reader_.join();
        return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
    }
    pid_t Pid() const { return pid_; }

private:
    static inline int counter_ = 0;
    std::string config_;
    pid_t pid_ = 0;
    int status_ = 0;
    bool exited_ = false;
    std::thread reader_;
    std::mutex lock_;
    std::string text_;
};

int Connect(uint16_t port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const timeval limit{5, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(socket);
        return -1;
    }
    return socket;
}

// Sends `size` bytes made by `part` (called with the count sent so far) until all went or the
// server stopped taking them; the count sent.
size_t SendAll(int socket, size_t size, const std::function<std::string(size_t)>& part)
{
    size_t sent = 0;
    while (sent < size) {
        std::string piece = part(sent);
        if (piece.size() > size - sent)
            piece.resize(size - sent);
        const ssize_t n = send(socket, piece.data(), piece.size(), MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += size_t(n);
    }
    return sent;
}

// Everything the server sends until it closes the connection or goes quiet for `quiet`.
std::string ReceiveUntilClosed(int socket, std::chrono::milliseconds quiet = 3000ms)
{
    const timeval limit{long(quiet.count() / 1000), long(quiet.count() % 1000) * 1000};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = recv(socket, buffer, sizeof buffer, 0)) > 0)
        text.append(buffer, size_t(n));
    return text;
}

int StatusOf(const std::string& response)
{
    return response.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(response.c_str() + 9) : 0;
}

// One request on a connection of its own; the whole response.
std::string Exchange(uint16_t port, const std::string& request)
{
    const int socket = Connect(port);
    if (socket < 0)
        return "";
    send(socket, request.data(), request.size(), MSG_NOSIGNAL);
    std::string response = ReceiveUntilClosed(socket);
    close(socket);
    return response;
}

const char kScrape[] = "GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

class MetricsEndpoint : public testing::Test {
protected:
    void SetUp() override
    {
        emu::EmulatorOptions options;
        options.linkPath = linkPath_;
        options.watchdogMs = 1000;
        emulator_ = std::make_unique<emu::PtyEmulator>(options);
        std::string why;
        ASSERT_TRUE(emulator_->Start(&why)) << why;
    }
    uint32_t Feeds() { return emulator_->Status().watchdogFeeds; }
    uint32_t Resets() { return emulator_->Status().watchdogResets; }

    // A keeper that feeds and serves, or a failed assertion.
    std::unique_ptr<ServiceProcess> StartService(const std::string& metrics = "127.0.0.1:0")
    {
        auto service = std::make_unique<ServiceProcess>(folder_.Path(), metrics);
        port_ = service->WaitForPort();
        EXPECT_NE(port_, 0) << service->Text();
        const uint32_t before = Feeds();
        EXPECT_TRUE(WaitUntil([&] { return Feeds() >= before + 5; })) << service->Text();
        return service;
    }

    PortFolder folder_;
    const std::string linkPath_ = folder_.LinkPath(kPort);
    std::unique_ptr<emu::PtyEmulator> emulator_;
    uint16_t port_ = 0;
};

// Each kind of request that once made the keeper hold hundreds of megabytes or answer a
// thousandfold: the head alone decides, the connection ends, and nothing piles up.
TEST_F(MetricsEndpoint, HostileRequestsAreRefusedFromTheirHeadsWithMemoryFlatAndFeedingUnbroken)
{
    const auto service = StartService();
    ASSERT_NE(port_, 0);
    const std::string plain = Exchange(port_, kScrape);
    ASSERT_EQ(StatusOf(plain), 200) << plain;
    const size_t plainSize = plain.size();

    std::string ranges = "bytes=0-0";
    for (int i = 1; i < 1000; ++i)
        ranges += "," + std::to_string(i) + "-" + std::to_string(i);
    std::string tooManyRanges = "bytes=0-0";
    for (int i = 1; i < 2700; ++i)
        tooManyRanges += "," + std::to_string(i) + "-" + std::to_string(i);
    const std::string filler(4096, 'a');
    const std::string fields = [] {
        std::string text;
        for (int i = 0; i < 200; ++i)
            text += "X-Field-" + std::to_string(i) + ": v\r\n";
        return text;
    }();

    const struct {
        const char* name;
        std::string head;
        size_t bodySize;  // sent after the head for as long as the server takes it
        std::vector<int> statuses;  // a refusal may also be cut short by the connection's reset
    } cases[] = {
        {"400 MB POST", "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 419430400\r\n\r\n", 400u << 20, {413}},
        {"400 MB body on a GET", "GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 419430400\r\n\r\n", 400u << 20,
         {413}},
        {"chunked body", "POST /metrics HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 200u << 20, {413}},
        {"gzip body", "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\nContent-Length: 1048576\r\n\r\n",
         1u << 20, {413}},
        {"gzip without a body", "GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Encoding: gzip\r\n\r\n", 0, {415}},
        {"expect 100-continue", "PUT /metrics HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 10485760\r\n\r\n",
         0, {413}},
        {"200 header fields", "GET /metrics HTTP/1.1\r\nHost: x\r\n" + fields + "\r\n", 0, {431}},
        {"200,000 header fields", "GET /metrics HTTP/1.1\r\nHost: x\r\n", 200000u * 12, {431, 0}},
        {"a 64 MB header field", "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Huge: ", 64u << 20, {431, 0}},
        {"a 64 MB request line", "GET /metrics?", 64u << 20, {414, 0}},
        {"1,000 ranges", "GET /metrics HTTP/1.1\r\nHost: x\r\nRange: " + ranges + "\r\n\r\n", 0, {200}},
        {"2,700 ranges", "GET /metrics HTTP/1.1\r\nHost: x\r\nRange: " + tooManyRanges + "\r\n\r\n", 0, {431}},
        {"DELETE", "DELETE /metrics HTTP/1.1\r\nHost: x\r\n\r\n", 0, {405}},
        {"an unknown method", "BREW /metrics HTTP/1.1\r\nHost: x\r\nX-A: b\r\nX-B: c\r\n\r\n", 0, {400}},
        {"a malformed range", "GET /metrics HTTP/1.1\r\nHost: x\r\nRange: bytes=abc\r\nX-A: b\r\n\r\n", 0, {416}},
        {"another path", "GET /metrics/../etc HTTP/1.1\r\nHost: x\r\n\r\n", 0, {404}},
    };
    const long baseline = service->MemoryKb("VmRSS");
    ASSERT_GT(baseline, 0);
    const uint32_t feedsBefore = Feeds();
    const auto started = Clock::now();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int socket = Connect(port_);
        ASSERT_GE(socket, 0);
        const int small = 64 * 1024;
        setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
        std::string response;
        std::thread reader([&] { response = ReceiveUntilClosed(socket, 5000ms); });
        send(socket, c.head.data(), c.head.size(), MSG_NOSIGNAL);
        const bool fieldsCase = std::string(c.name) == "200,000 header fields";
        const size_t sent = SendAll(socket, c.bodySize, [&](size_t offset) {
            return fieldsCase ? "X-F" + std::to_string(offset % 100000 + 100000) + ": v\r\n" : filler;
        });
        reader.join();
        close(socket);
        const int status = StatusOf(response);
        EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), status), c.statuses.end())
            << "status " << status << ": " << response.substr(0, 200);
        // One answer, then the end: nothing left of the request is read as another one.
        size_t answers = 0;
        for (size_t at = response.find("HTTP/1.1 "); at != std::string::npos; at = response.find("HTTP/1.1 ", at + 1))
            ++answers;
        EXPECT_LE(answers, 1u) << response.substr(0, 400);
        if (c.bodySize >= (64u << 20)) {
            EXPECT_LT(sent, c.bodySize) << "the server took it all";
        }
        if (status == 200) {
            EXPECT_LT(response.size(), plainSize + 1024) << "a ranged answer is the whole text";
        }
        const long rss = service->MemoryKb("VmRSS");
        std::printf("[ measure  ] %-22s: status %d, %zu bytes sent, resident %ld kB (%+ld kB), %zu bytes answered\n",
                    c.name, status, sent, rss, rss - baseline, response.size());
    }
    const long peak = service->MemoryKb("VmHWM");
    std::printf("[ measure  ] resident at the start %ld kB, peak %ld kB\n", baseline, peak);
    EXPECT_LT(peak - baseline, kMemoryGrowthLimitKb);
    EXPECT_EQ(Resets(), 0u);
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    // A feed every 50 ms; half of them shows the keeper was never held up for long.
    EXPECT_GE(double(Feeds() - feedsBefore), seconds * 10) << service->Text();
    EXPECT_EQ(StatusOf(Exchange(port_, kScrape)), 200);
    EXPECT_EQ(StatusOf(Exchange(port_, "HEAD /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")), 200);
}

// A client that sends its head a byte a second: the connection it holds.
class SlowClient {
public:
    explicit SlowClient(uint16_t port) : socket_(Connect(port))
    {
        thread_ = std::thread([this] {
            const std::string head = "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n";
            for (size_t i = 0; i < head.size() && !stop_; ++i) {
                if (send(socket_, &head[i], 1, MSG_NOSIGNAL) != 1) {
                    closedAt_ = Clock::now();
                    closed_ = true;
                    return;
                }
                for (int tick = 0; tick < 20 && !stop_; ++tick)
                    std::this_thread::sleep_for(50ms);
            }
        });
    }
    ~SlowClient()
    {
        stop_ = true;
        thread_.join();
        close(socket_);
    }
    // Whether the server has closed the connection (a send fails, or a read sees its end).
    bool ClosedByServer()
    {
        char byte;
        const ssize_t n = recv(socket_, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return closed_ || n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
               (n > 0 && byte == 'H');
    }

private:
    int socket_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> closed_{false};
    Clock::time_point closedAt_{};
};

TEST_F(MetricsEndpoint, ClientsTricklingAByteASecondKeepNoScrapeOut)
{
    const auto service = StartService();
    ASSERT_NE(port_, 0);
    std::vector<std::unique_ptr<SlowClient>> slow;
    for (int i = 0; i < 8; ++i)
        slow.push_back(std::make_unique<SlowClient>(port_));
    std::this_thread::sleep_for(300ms);
    // Scrapes every 250 ms for 7 s: past the time the slow clients' heads were given.
    int answered = 0;
    int asked = 0;
    const auto until = Clock::now() + 7s;
    while (Clock::now() < until) {
        ++asked;
        const auto began = Clock::now();
        const std::string response = Exchange(port_, kScrape);
        if (StatusOf(response) == 200 && Clock::now() - began < 2s)
            ++answered;
        std::this_thread::sleep_for(250ms);
    }
    EXPECT_EQ(answered, asked);
    for (auto& client : slow)
        EXPECT_TRUE(client->ClosedByServer()) << "a slow client kept its connection past the head's time";
    EXPECT_EQ(Resets(), 0u);
}

// A client that scraped once and left its connection open, as a scraper does between scrapes.
int IdleKeepAlive(uint16_t port)
{
    const int socket = Connect(port);
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
    send(socket, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[65536];
    recv(socket, buffer, sizeof buffer, 0);
    return socket;
}

TEST_F(MetricsEndpoint, AStopEndsAtOnceWithSlowAndIdleClientsConnected)
{
    for (const bool slowClients : {false, true}) {
        SCOPED_TRACE(slowClients ? "slow and idle clients" : "idle keep-alive clients");
        const auto service = StartService();
        ASSERT_NE(port_, 0);
        std::vector<int> idle;
        for (int i = 0; i < 4; ++i)
            idle.push_back(IdleKeepAlive(port_));
        std::vector<std::unique_ptr<SlowClient>> slow;
        for (int i = 0; slowClients && i < 4; ++i)
            slow.push_back(std::make_unique<SlowClient>(port_));
        std::this_thread::sleep_for(1500ms);
        const auto asked = Clock::now();
        kill(service->Pid(), SIGTERM);
        const int exitCode = service->WaitForExit();
        const double tookMs = std::chrono::duration<double, std::milli>(Clock::now() - asked).count();
        std::printf("[ measure  ] SIGTERM with %s connected: ended after %.1f ms\n",
                    slowClients ? "4 slow and 4 idle clients" : "4 idle keep-alive clients", tookMs);
        EXPECT_EQ(exitCode, cli::ExitOk) << service->Text();
        // The keep-alive time-out and a slow client's head time are 5 s each: a stop that
        // waited for either would show here.
        EXPECT_LT(tookMs, 3000.0);
        for (const int socket : idle)
            close(socket);
    }
}

TEST_F(MetricsEndpoint, ASecondKeeperOnATakenMetricsPortEndsAtItsStart)
{
    const auto first = StartService();
    ASSERT_NE(port_, 0);
    const std::string address = "127.0.0.1:" + std::to_string(port_);
    ServiceProcess second(folder_.Path(), address);
    EXPECT_EQ(second.WaitForExit(), cli::ExitAddressInUse) << second.Text();
    EXPECT_NE(second.Text().find("metrics endpoint: cannot listen on " + address + ": Address already in use"),
              std::string::npos)
        << second.Text();
    EXPECT_EQ(second.Text().find("watching the device"), std::string::npos) << second.Text();
    // Every scrape reaches the first keeper, the only one listening.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(StatusOf(Exchange(port_, kScrape)), 200);
    EXPECT_FALSE(first->Exited()) << first->Text();
}

}  // namespace
}  // namespace pk::test

// The metrics endpoint on the distribution's HTTP library.
//
// The library is a compiled one: its limits that are macros were fixed when it was built, so
// only its setters count here. It reads a request line or a header line whole, however long,
// keeps every header field, times out a read only when nothing at all arrives for its read
// time-out, waits out its keep-alive time-out before it looks at a stop, and runs a fixed
// pool of threads, so a handful of clients that trickle a byte a second held every thread and
// a stop for as long as they liked. The server therefore takes each accepted connection
// itself (the library's per-connection step is a virtual it calls): the connection is read
// through a stream that keeps the request head within its size and time, the library parses
// and answers each request, and a stop shuts every connection down at once.
#include "metrics_server.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

namespace pk::cli::service {

namespace {

using Clock = std::chrono::steady_clock;

// Set by the accepting thread while it closes a connection beyond the limit unanswered.
thread_local bool refuseConnection = false;

int MillisecondsUntil(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : int(std::min<long long>(left, 1000 * 1000));
}

// Waits until `socket` has `events` or `deadline` passes; false on the deadline or an error.
bool WaitFor(int socket, short events, Clock::time_point deadline)
{
    for (;;) {
        pollfd entry{socket, events, 0};
        const int ready = poll(&entry, 1, MillisecondsUntil(deadline));
        if (ready > 0)
            return true;
        if (ready == 0 || errno != EINTR)
            return false;
    }
}

std::string AddressText(const sockaddr_storage& address)
{
    char text[INET6_ADDRSTRLEN] = "";
    if (address.ss_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
    else if (address.ss_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
    return text;
}

int PortOf(const sockaddr_storage& address)
{
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}

// One connection as the library reads and writes it. Everything the library reads is request
// head (bodies are never read), so the bytes it is handed and the time they take are the
// head's; beyond either the stream fails, and writes with it, so that the connection answers
// with the status of the overflow and closes.
class ConnectionStream : public httplib::Stream {
public:
    explicit ConnectionStream(int socket) : socket_(socket) {}

    // Waits for the next request on an idle connection: false when the client closed it, it
    // stayed idle too long, or the server is stopping (the stop shuts the socket down).
    bool NextRequest(std::chrono::seconds idle)
    {
        if (begin_ == end_) {
            if (!WaitFor(socket_, POLLIN, Clock::now() + idle) || !Fill())
                return false;
        }
        headBytes_ = 0;
        headEnded_ = false;
        lineEnded_ = false;
        overflow_ = 0;
        requestDeadline_ = Clock::now() + kMetricsRequestTime;
        return true;
    }
    // The status the request earned by its head alone (too long a line, too large a head,
    // too slow), or 0.
    int Overflow() const { return overflow_; }
    // The library has read the blank line that ends the head.
    void HeadEnded() { headEnded_ = true; }

    bool is_readable() const override { return begin_ != end_; }
    bool is_writable() const override { return overflow_ == 0; }

    ssize_t read(char* ptr, size_t size) override
    {
        if (overflow_ != 0 || size == 0)
            return -1;
        if (begin_ == end_ && !Fill())
            return -1;
        size_t count = std::min(size, end_ - begin_);
        if (!headEnded_ && headBytes_ + count > kMetricsMaxRequestHead) {
            overflow_ = lineEnded_ ? 431 : 414;
            return -1;
        }
        std::memcpy(ptr, buffer_ + begin_, count);
        if (!lineEnded_ && std::memchr(ptr, '\n', count) != nullptr)
            lineEnded_ = true;
        begin_ += count;
        headBytes_ += count;
        return ssize_t(count);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (overflow_ != 0)
            return -1;
        return WriteAll(ptr, size);
    }

    // Answers a request refused by its head alone, past the library.
    void Refuse(int status)
    {
        const char* reason = status == 408   ? "Request Timeout"
                             : status == 414 ? "URI Too Long"
                                             : "Request Header Fields Too Large";
        const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                                  "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        WriteAll(reply.data(), reply.size());
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            ip = AddressText(address), port = PortOf(address);
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        if (getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            ip = AddressText(address), port = PortOf(address);
    }
    socket_t socket() const override { return socket_; }

private:
    // Reads what has arrived, waiting no later than the request's deadline.
    bool Fill()
    {
        const Clock::time_point deadline = headEnded_ || requestDeadline_ == Clock::time_point{}
                                               ? Clock::now() + kMetricsRequestTime
                                               : requestDeadline_;
        for (;;) {
            if (!WaitFor(socket_, POLLIN, deadline)) {
                if (Clock::now() >= deadline && !headEnded_ && headBytes_ > 0)
                    overflow_ = 408;
                return false;
            }
            const ssize_t got = recv(socket_, buffer_, sizeof buffer_, 0);
            if (got > 0) {
                begin_ = 0;
                end_ = size_t(got);
                return true;
            }
            if (got == 0 || (errno != EINTR && errno != EAGAIN))
                return false;
        }
    }

    ssize_t WriteAll(const char* ptr, size_t size)
    {
        const Clock::time_point deadline = Clock::now() + kMetricsResponseTime;
        size_t sent = 0;
        while (sent < size) {
            if (!WaitFor(socket_, POLLOUT, deadline))
                return -1;
            const ssize_t n = send(socket_, ptr + sent, size - sent, MSG_NOSIGNAL);
            if (n < 0 && errno != EINTR && errno != EAGAIN)
                return -1;
            if (n > 0)
                sent += size_t(n);
        }
        return ssize_t(sent);
    }

    int socket_;
    char buffer_[4096];
    size_t begin_ = 0;
    size_t end_ = 0;
    size_t headBytes_ = 0;
    bool headEnded_ = false;
    bool lineEnded_ = false;
    int overflow_ = 0;
    Clock::time_point requestDeadline_{};
};

MetricsRequestHead HeadOf(const httplib::Request& request)
{
    MetricsRequestHead head;
    head.method = request.method;
    head.path = request.path;
    // The library adds the addresses of both ends as fields of its own.
    for (const auto& field : request.headers) {
        const std::string& name = field.first;
        if (name != "REMOTE_ADDR" && name != "REMOTE_PORT" && name != "LOCAL_ADDR" && name != "LOCAL_PORT")
            ++head.headerFields;
    }
    const std::string length = request.get_header_value("Content-Length");
    head.hasBody = request.has_header("Transfer-Encoding") || (!length.empty() && length != "0");
    head.contentEncoded = request.has_header("Content-Encoding");
    return head;
}

class MetricsHttpServer;

// The library's pool of threads, one connection each, with connections beyond the pool
// closed at once instead of waiting in its queue behind slow clients.
class ConnectionQueue : public httplib::TaskQueue {
public:
    ConnectionQueue() : pool_(kMetricsMaxConnections) {}

    void enqueue(std::function<void()> fn) override
    {
        if (busy_.fetch_add(1) >= kMetricsMaxConnections) {
            --busy_;
            refuseConnection = true;
            fn();
            refuseConnection = false;
            return;
        }
        pool_.enqueue([this, fn = std::move(fn)] {
            fn();
            --busy_;
        });
    }
    void shutdown() override { pool_.shutdown(); }

private:
    httplib::ThreadPool pool_;
    std::atomic<size_t> busy_{0};
};

class MetricsHttpServer : public httplib::Server {
public:
    explicit MetricsHttpServer(std::function<std::string()> render) : render_(std::move(render))
    {
        new_task_queue = [] { return new ConnectionQueue; };
        // The port is this keeper's alone: a second keeper given the same address must fail
        // at its start rather than share the scrapes (the library's default shares the port).
        // The address is still reusable over connections in TIME_WAIT, so a restart binds.
        set_socket_options([](socket_t socket) {
            const int yes = 1;
            setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
            fcntl(socket, F_SETFD, FD_CLOEXEC);  // health check commands must not inherit it
        });
        set_keep_alive_max_count(kMetricsKeepAliveRequests);
        set_keep_alive_timeout(kMetricsKeepAliveIdle.count());
        set_read_timeout(kMetricsRequestTime);
        set_write_timeout(kMetricsResponseTime);
        set_payload_max_length(0);  // bodies are refused before they are read; this is the fence behind
        set_expect_100_continue_handler([](const httplib::Request& request, httplib::Response& response) {
            const auto refusal = MetricsRefusal(HeadOf(request));
            if (!refusal)
                return 100;
            response.status = *refusal;
            return *refusal;
        });
        set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
            const auto refusal = MetricsRefusal(HeadOf(request));
            if (!refusal)
                return HandlerResponse::Unhandled;
            response.status = *refusal;
            if (*refusal == 405)
                response.set_header("Allow", "GET, HEAD");
            return HandlerResponse::Handled;
        });
        Get(kMetricsPath, [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(render_(), kMetricsContentType);
        });
    }

    // Shuts every connection down, which wakes its thread from any wait; the library's stop
    // then ends the accepting loop, and its pool's threads end with their connections.
    void StopAll()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
            for (const int socket : sockets_)
                shutdown(socket, SHUT_RDWR);
        }
        stop();
    }

private:
    bool process_and_close_socket(socket_t socket) override
    {
        fcntl(socket, F_SETFD, FD_CLOEXEC);
        bool served = false;
        if (!refuseConnection && Track(socket)) {
            served = Serve(socket);
            Untrack(socket);
        }
        shutdown(socket, SHUT_RDWR);
        close(socket);
        return served;
    }

    bool Serve(int socket)
    {
        ConnectionStream stream(socket);
        bool served = false;
        for (size_t left = keep_alive_max_count_; left > 0; --left) {
            if (!stream.NextRequest(std::chrono::seconds(keep_alive_timeout_sec_)))
                break;
            bool judged = false;
            bool refused = false;
            bool clientCloses = false;
            served = process_request(stream, left == 1, clientCloses, [&](httplib::Request& request) {
                judged = true;
                stream.HeadEnded();
                // A range of a few kilobytes of text saves nothing, and many ranges would
                // multiply the answer: every scrape gets the whole text.
                request.ranges.clear();
                refused = MetricsRefusal(HeadOf(request)).has_value();
                if (refused) {
                    request.headers.erase("Connection");
                    request.set_header("Connection", "close");
                }
            });
            if (stream.Overflow() != 0) {
                stream.Refuse(stream.Overflow());
                return false;
            }
            // A request the library answered before it was judged here (a request line it
            // cannot parse, a malformed range) may have left its header fields unread.
            if (!served || !judged || refused || clientCloses || Stopping())
                break;
        }
        return served;
    }

    bool Track(int socket)
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (stopping_)
            return false;
        sockets_.insert(socket);
        return true;
    }
    void Untrack(int socket)
    {
        std::lock_guard<std::mutex> guard(lock_);
        sockets_.erase(socket);
    }
    bool Stopping()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return stopping_;
    }

    std::function<std::string()> render_;
    std::mutex lock_;
    bool stopping_ = false;
    std::set<int> sockets_;
};

class HttplibMetricsServer : public MetricsServer {
public:
    HttplibMetricsServer(MetricsAddress address, std::function<std::string()> render)
        : address_(std::move(address)), server_(std::move(render))
    {
    }
    ~HttplibMetricsServer() override { Stop(); }

    ListenResult Start(std::string* error) override
    {
        errno = 0;
        const int port = address_.port == 0 ? server_.bind_to_any_port(address_.host)
                                            : (server_.bind_to_port(address_.host, address_.port) ? address_.port : -1);
        if (port <= 0) {
            const int reason = errno;
            *error = "cannot listen on " + address_.host + ":" + std::to_string(address_.port);
            if (reason != 0)
                *error += ": " + std::string(std::strerror(reason));
            return reason == EADDRINUSE ? ListenResult::AddressInUse : ListenResult::Failed;
        }
        port_ = uint16_t(port);
        thread_ = std::thread([this] {
            server_.listen_after_bind();
            loopEnded_ = true;
        });
        // A stop before the server's loop has begun would not reach it.
        while (!server_.is_running() && !loopEnded_)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return ListenResult::Listening;
    }

    uint16_t Port() const override { return port_; }

    void Stop() override
    {
        if (!thread_.joinable())
            return;
        server_.StopAll();
        thread_.join();
    }

private:
    MetricsAddress address_;
    MetricsHttpServer server_;
    std::thread thread_;
    std::atomic<bool> loopEnded_{false};
    uint16_t port_ = 0;
};

}  // namespace

std::unique_ptr<MetricsServer> MakeMetricsServer(const MetricsAddress& address, std::function<std::string()> render)
{
    return std::make_unique<HttplibMetricsServer>(address, std::move(render));
}

}  // namespace pk::cli::service

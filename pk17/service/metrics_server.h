// The metrics endpoint: GET /metrics answered with the text `render` gives, from threads of
// the server's own. On Linux it stands on the distribution's HTTP library; on Windows on the
// system's HTTP Server API, the same kernel HTTP service that Windows' own web services use.
//
// The endpoint serves a machine that must stay fed, so a client must not be able to cost it
// more than one connection's worth of memory and time: every request is judged from its head
// alone (a request with a body is refused before the body is read, and ends its connection),
// a request head has a size, a field count and a time it must arrive in, and a stop closes
// every connection at once.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "service_settings.h"

namespace pk::cli::service {

// The content type of the Prometheus text format.
constexpr char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";
constexpr char kMetricsPath[] = "/metrics";

// What a client may cost. A scrape's request head is a few hundred bytes, and it arrives in
// one packet.
constexpr size_t kMetricsMaxRequestHead = 16 * 1024;  // request line and header fields
constexpr size_t kMetricsMaxHeaderFields = 100;
constexpr size_t kMetricsMaxConnections = 32;  // one thread each; beyond, closed unanswered
constexpr size_t kMetricsKeepAliveRequests = 100;
constexpr std::chrono::seconds kMetricsRequestTime{5};    // from a request's first byte to its last
constexpr std::chrono::seconds kMetricsResponseTime{5};   // for the whole response to be taken
constexpr std::chrono::seconds kMetricsKeepAliveIdle{5};  // an idle connection is closed after this

// How a request's head is answered without looking further: the status of a refusal, or
// nothing for a scrape the endpoint serves. Every refusal ends its connection.
struct MetricsRequestHead {
    std::string method;
    std::string path;
    size_t headerFields = 0;
    bool hasBody = false;          // a Transfer-Encoding, or a Content-Length other than 0
    bool contentEncoded = false;   // a Content-Encoding
};
std::optional<int> MetricsRefusal(const MetricsRequestHead& head);

enum class ListenResult {
    Listening,
    AddressInUse,  // another program has the address: a second keeper, most likely
    Failed,        // anything else, such as an address not (yet) on this machine
};

class MetricsServer {
public:
    virtual ~MetricsServer() = default;
    // Binds and starts serving; when the address cannot be had, `error` says why in words.
    virtual ListenResult Start(std::string* error) = 0;
    // The port it listens on (the one the system chose for port 0).
    virtual uint16_t Port() const = 0;
    // Closes every connection, stops serving and waits for its threads.
    virtual void Stop() = 0;
};

std::unique_ptr<MetricsServer> MakeMetricsServer(const MetricsAddress& address, std::function<std::string()> render);

}  // namespace pk::cli::service

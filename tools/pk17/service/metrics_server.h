// The metrics endpoint: GET /metrics answered with the text `render` gives, from threads of
// the server's own. On Linux it stands on the distribution's HTTP library; on Windows on the
// system's HTTP Server API, the same kernel HTTP service that Windows' own web services use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "service_settings.h"

namespace pk::cli::service {

// The content type of the Prometheus text format.
constexpr char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";
constexpr char kMetricsPath[] = "/metrics";

class MetricsServer {
public:
    virtual ~MetricsServer() = default;
    // Binds and starts serving. False, with `error` in words, when the address cannot be had.
    virtual bool Start(std::string* error) = 0;
    // The port it listens on (the one the system chose for port 0).
    virtual uint16_t Port() const = 0;
    // Stops serving and waits for its threads.
    virtual void Stop() = 0;
};

std::unique_ptr<MetricsServer> MakeMetricsServer(const MetricsAddress& address, std::function<std::string()> render);

}  // namespace pk::cli::service

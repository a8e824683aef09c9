// Which requests the metrics endpoint answers, shared by the server of each system.
#include "metrics_server.h"

namespace pk::cli::service {

std::optional<int> MetricsRefusal(const MetricsRequestHead& head)
{
    if (head.headerFields > kMetricsMaxHeaderFields)
        return 431;
    // A body is refused unread: holding it, or unpacking a compressed one, is where a client
    // could make the keeper's memory grow, and a scrape never has one.
    if (head.hasBody)
        return 413;
    if (head.contentEncoded)
        return 415;
    if (head.method != "GET" && head.method != "HEAD")
        return 405;
    if (head.path != kMetricsPath)
        return 404;
    return std::nullopt;
}

}  // namespace pk::cli::service

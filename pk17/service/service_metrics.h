// What the keeper counts and knows, for monitoring: one snapshot that every thread of the
// keeper updates under a lock, and its text in the Prometheus exposition format (text
// format 0.0.4) that the metrics endpoint serves.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "device_changes.h"

namespace pk::cli::service {

// Upper bounds, in seconds, of the answer-time histogram's buckets; +Inf follows them.
constexpr std::array<double, 9> kAnswerBuckets = {0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1.0, 2.5};

struct CheckMetric {
    std::string kind;  // "command", "file", "process"
    bool ok = true;
    uint64_t failures = 0;  // rounds in which it failed
};

struct DeviceIdentityMetric {
    std::string deviceType;
    std::string serialNumber;
    std::string softwareVersion;
    std::string name;
};

struct MetricsSnapshot {
    bool deviceUp = false;
    std::optional<DeviceIdentityMetric> identity;
    DeviceView device;
    bool feeding = false;  // the last feed time came with the checks allowing it
    uint64_t feeds = 0;    // state requests answered: what the device counts as feeds
    uint64_t skippedFeeds = 0;
    uint64_t lateFeeds = 0;  // feeds whose request went out later than their due time allows
    std::optional<double> feedLatenessSeconds;  // the last feed's, from its due time to its request
    uint64_t skippedPolls = 0;  // reads of the mode and relays left out because a feed came first
    bool healthy = true;
    std::vector<CheckMetric> checks;
    uint64_t requests = 0;   // requests that ended, answered or not
    uint64_t retries = 0;    // attempts beyond the first of a request
    uint64_t linkErrors = 0; // failed opens of the port and requests without an answer
    uint64_t deviceErrors = 0;
    std::array<uint64_t, kAnswerBuckets.size()> answerBuckets{};  // not cumulative
    uint64_t answers = 0;
    double answerSeconds = 0;
};

class ServiceMetrics {
public:
    MetricsSnapshot Snapshot() const;
    // Runs `change` on the snapshot under the lock.
    template <class Change>
    void Update(Change&& change)
    {
        std::lock_guard<std::mutex> guard(lock_);
        change(data_);
    }
    void ObserveAnswer(double seconds);

private:
    mutable std::mutex lock_;
    MetricsSnapshot data_;
};

// The snapshot as the Prometheus text format: a HELP and a TYPE line per metric family, the
// histogram's buckets cumulative. Series whose value is not known yet (state before the
// first feed) are left out.
std::string FormatMetrics(const MetricsSnapshot& snapshot);

}  // namespace pk::cli::service

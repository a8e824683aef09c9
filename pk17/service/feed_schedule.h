// When the keeper feeds and when it may read the mode and relays in between, and how it
// tells a late feed. The device restarts its watchdog when it hears the state request, so a
// feed counts from the moment its request went out, not from its answer; a read of the mode
// or the relays that is still waiting for its answer holds every request behind it, the
// feed included. Pure: every call is given the time it is asked at.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace pk::cli::service {

using ScheduleClock = std::chrono::steady_clock;
using ScheduleTime = ScheduleClock::time_point;
using ScheduleSpan = ScheduleClock::duration;

// How long a request takes on this line, from the keeper's asking to its answer: the median
// of the last requests answered. A lone retry or a late answer does not move it, so it does
// not stop the polls for long; a line that is slow throughout is known as slow after a few
// requests.
class RequestTimes {
public:
    static constexpr size_t kKept = 9;

    void Observe(ScheduleSpan took);
    void Clear() { count_ = 0; }
    // Nothing before the first answer.
    std::optional<ScheduleSpan> Typical() const;

private:
    std::array<ScheduleSpan, kKept> kept_{};
    size_t count_ = 0;  // how many of kept_ hold a time
    size_t next_ = 0;   // where the next time goes
};

enum class PollStep {
    Run,   // expected to be answered before the next feed is due
    Wait,  // not here; right after the next feed there is more room
    Skip,  // not even right after a feed: this line has no room for it between feeds
};

// Whether one read of the mode or the relays may start at `now`. Right after a feed (or a
// withheld feed's time) is the most room there ever is before the next feed, so a read that
// does not fit there is skipped rather than made to wait for ever.
PollStep DecidePollStep(ScheduleTime now, ScheduleTime nextFeed, std::optional<ScheduleSpan> requestTime,
                        bool rightAfterFeed);

// How long after its due time a feed may go out and still be on time: a tenth of the
// interval, at least 50 ms (what a busy machine's scheduler may take to wake the keeper).
ScheduleSpan FeedTolerance(ScheduleSpan interval);

// When the feed after the one due at `due` falls due. `written`: when that one went out
// (nothing: it was withheld). The schedule is fixed: a feed on time, however slow its
// answer, leaves the next one an interval after its own due time, which may already have
// passed (it then goes out at once, late). A late feed starts the schedule again from
// itself, so that one late feed does not make the following ones late too. A withheld feed
// after a stall of the keeper does not make the next one due in the past.
ScheduleTime NextFeedDue(ScheduleTime due, std::optional<ScheduleTime> written, ScheduleTime now,
                         ScheduleSpan interval);

// Runs of late feeds, so that the log tells when feeds start coming late and when they are
// on time again rather than every late feed. A run ends with the first feed on time once no
// feed has been late for `calm`, so that a line that now and then holds a feed up is told
// once.
class LateFeedRuns {
public:
    struct Change {
        enum Kind { None, Started, Ended } kind = None;
        uint64_t late = 0;      // Ended: feeds late in the run
        ScheduleSpan worst{};   // Ended: the latest of them
        ScheduleSpan lasted{};  // Ended: from the run's first late feed to its last
    };

    explicit LateFeedRuns(ScheduleSpan calm = std::chrono::minutes(1)) : calm_(calm) {}
    // A feed that went out at `written`, `lateBy` after its due time.
    Change OnFeed(ScheduleTime written, ScheduleSpan lateBy, ScheduleSpan tolerance);
    bool InRun() const { return late_ > 0; }

private:
    ScheduleSpan calm_;
    uint64_t late_ = 0;
    ScheduleSpan worst_{};
    ScheduleTime first_{};
    ScheduleTime last_{};
};

}  // namespace pk::cli::service

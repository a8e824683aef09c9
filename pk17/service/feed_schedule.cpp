/*
 * Does the time arithmetic for feeds and the polls between them. RequestTimes supplies the typical
 * request time that DecidePollStep weighs against the next due time. NextFeedDue and LateFeedRuns
 * judge lateness by the same strict comparison, so a feed exactly at the tolerance is on time.
 */
#include "feed_schedule.h"

#include <algorithm>

namespace pk::cli::service {

void RequestTimes::Observe(ScheduleSpan took)
{
    kept_[next_] = took;
    next_ = (next_ + 1) % kKept;
    count_ = std::min(count_ + 1, kKept);
}

std::optional<ScheduleSpan> RequestTimes::Typical() const
{
    if (count_ == 0)
        return std::nullopt;
    // Until the ring is full its times sit at the front, whatever next_ says.
    std::array<ScheduleSpan, kKept> sorted = kept_;
    const auto end = sorted.begin() + std::ptrdiff_t(count_);
    // With an even count this is the upper of the two middle times: of 4 kept times, index 2, the
    // third smallest.
    const auto middle = sorted.begin() + std::ptrdiff_t(count_ / 2);
    std::nth_element(sorted.begin(), middle, end);
    return *middle;
}

PollStep DecidePollStep(ScheduleTime now, ScheduleTime nextFeed, std::optional<ScheduleSpan> requestTime,
                        bool rightAfterFeed)
{
    // With no time measured yet the request counts as taking zero, so a first poll can run and
    // provide a measurement.
    if (now + requestTime.value_or(ScheduleSpan::zero()) <= nextFeed)
        return PollStep::Run;
    return rightAfterFeed ? PollStep::Skip : PollStep::Wait;
}

ScheduleSpan FeedTolerance(ScheduleSpan interval)
{
    return std::max<ScheduleSpan>(interval / 10, std::chrono::milliseconds(50));
}

ScheduleTime NextFeedDue(ScheduleTime due, std::optional<ScheduleTime> written, ScheduleTime now,
                         ScheduleSpan interval)
{
    if (!written)
        return std::max(due + interval, now);
    // With a 1 s interval the tolerance is 100 ms: written 80 ms late, the next is due 1000 ms
    // after due; written 150 ms late, 1150 ms after.
    if (*written - due > FeedTolerance(interval))
        return *written + interval;
    return due + interval;
}

LateFeedRuns::Change LateFeedRuns::OnFeed(ScheduleTime written, ScheduleSpan lateBy, ScheduleSpan tolerance)
{
    Change change;
    if (lateBy > tolerance) {
        if (late_ == 0) {
            change.kind = Change::Started;
            first_ = written;
            worst_ = ScheduleSpan::zero();
        }
        ++late_;
        worst_ = std::max(worst_, lateBy);
        last_ = written;
        return change;
    }
    // A feed on time sooner than calm_ after the last late one leaves the run open, so another
    // late feed adds to the same count.
    if (late_ > 0 && written - last_ >= calm_) {
        change = {Change::Ended, late_, worst_, last_ - first_};
        late_ = 0;
    }
    return change;
}

}  // namespace pk::cli::service

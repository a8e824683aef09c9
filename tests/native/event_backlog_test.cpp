#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "driver/server/event_backlog.h"

namespace pk {
namespace {

std::vector<int> Drain(CEventBacklog<int>& backlog)
{
    std::vector<int> items;
    int item = 0;
    while (backlog.Size() > 0 && backlog.Pop(&item))
        items.push_back(item);
    return items;
}

TEST(EventBacklog, KeepsOrderAndDropsTheOldestWhenFull)
{
    CEventBacklog<int> backlog(3);
    std::vector<CEventBacklog<int>::PushOutcome> outcomes;
    for (int i = 1; i <= 6; ++i)
        outcomes.push_back(backlog.Push(i));
    for (const auto& outcome : outcomes)
        EXPECT_TRUE(outcome.accepted);
    EXPECT_FALSE(outcomes[2].overflowBegan);
    EXPECT_TRUE(outcomes[3].overflowBegan) << "the first drop begins an overflow";
    EXPECT_FALSE(outcomes[4].overflowBegan) << "and is told once";
    EXPECT_FALSE(outcomes[5].overflowBegan);
    EXPECT_EQ(backlog.Dropped(), 3u);
    EXPECT_EQ(Drain(backlog), (std::vector<int>{4, 5, 6})) << "the newest events, in order";

    const auto fitted = backlog.Push(7);
    EXPECT_EQ(fitted.overflowEnded, 3u) << "the overflow's drops, handed back when one fits again";
    EXPECT_EQ(backlog.Push(8).overflowEnded, 0u) << "only once";
    EXPECT_TRUE(backlog.Push(9).accepted);
    EXPECT_TRUE(backlog.Push(10).overflowBegan) << "a second overflow is told again";
    EXPECT_EQ(backlog.Dropped(), 4u) << "the count runs over every overflow";
    EXPECT_EQ(Drain(backlog), (std::vector<int>{8, 9, 10}));
}

TEST(EventBacklog, CloseDropsWhatWaitsAndWakesTheDispatcher)
{
    CEventBacklog<std::shared_ptr<int>> backlog(4);
    auto waiting = std::make_shared<int>(1);
    std::weak_ptr<int> waitingSeen = waiting;
    backlog.Push(std::move(waiting));
    backlog.Close();
    EXPECT_TRUE(waitingSeen.expired()) << "what waited is let go at the close";

    auto late = std::make_shared<int>(2);
    std::weak_ptr<int> lateSeen = late;
    EXPECT_FALSE(backlog.Push(std::move(late)).accepted);
    EXPECT_TRUE(lateSeen.expired()) << "an event refused after the close is not kept";
    std::shared_ptr<int> none;
    EXPECT_FALSE(backlog.Pop(&none));
}

TEST(EventBacklog, CloseWakesADispatcherWaitingForEvents)
{
    CEventBacklog<int> backlog(4);
    std::atomic<bool> ended{false};
    std::thread dispatcher([&] {
        int item = 0;
        while (backlog.Pop(&item)) {
        }
        ended = true;
    });
    backlog.Close();
    dispatcher.join();
    EXPECT_TRUE(ended);
}

// The worker pushes while a slow dispatcher takes: every event is either delivered or
// counted as dropped, and what is delivered keeps its order.
TEST(EventBacklog, AWorkerAndASlowDispatcherLoseNothingUncounted)
{
    constexpr int kEvents = 20000;
    CEventBacklog<int> backlog(64);
    std::vector<int> delivered;
    std::thread dispatcher([&] {
        int item = 0;
        while (backlog.Pop(&item)) {
            delivered.push_back(item);
            if (item == kEvents)
                break;
            if (item % 100 == 0)
                std::this_thread::yield();
        }
    });
    uint64_t toldDrops = 0;
    for (int i = 1; i <= kEvents; ++i)
        toldDrops += backlog.Push(i).overflowEnded;
    dispatcher.join();
    backlog.Close();

    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered.back(), kEvents) << "the newest event is never the one dropped";
    for (size_t i = 1; i < delivered.size(); ++i)
        ASSERT_LT(delivered[i - 1], delivered[i]) << "order at " << i;
    EXPECT_EQ(delivered.size() + backlog.Dropped(), size_t(kEvents));
    EXPECT_LE(toldDrops, backlog.Dropped()) << "overflows told are part of the count";
}

}  // namespace
}  // namespace pk

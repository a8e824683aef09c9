#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "driver/server/sink_list.h"

namespace pk {
namespace {

// A sink that counts its references and the firings it received.
struct FakeSink {
    std::atomic<int> references_{1};  // the test's own
    std::atomic<int> firings_{0};
    void AddRef() { ++references_; }
    void Release() { --references_; }
};

// Connects the way a connection point does: the list takes over one new reference.
uint32_t Connect(CSinkList<FakeSink>& list, FakeSink& sink)
{
    sink.AddRef();
    return list.Connect(&sink);
}

TEST(SinkList, CookiesArePositionsAndFreedOnesAreReused)
{
    CSinkList<FakeSink> list;
    FakeSink sinks[6];
    std::vector<uint32_t> cookies;
    for (FakeSink& sink : sinks)
        cookies.push_back(Connect(list, sink));
    EXPECT_EQ(cookies, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6})) << "room beyond the first 4";

    EXPECT_TRUE(list.Disconnect(2));
    EXPECT_EQ(sinks[1].references_, 1);
    EXPECT_FALSE(list.Disconnect(2)) << "already free";
    EXPECT_FALSE(list.Disconnect(0));
    EXPECT_FALSE(list.Disconnect(7));
    FakeSink late;
    EXPECT_EQ(Connect(list, late), 2u);

    const auto snapshot = list.Snapshot();
    ASSERT_EQ(snapshot.size(), 6u);
    EXPECT_EQ(snapshot[1], &late) << "position order";
    for (FakeSink* sink : snapshot)
        sink->Release();

    list.DisconnectAll();
    for (FakeSink& sink : sinks)
        EXPECT_EQ(sink.references_, 1);
    EXPECT_EQ(late.references_, 1);
    FakeSink next;
    EXPECT_EQ(Connect(list, next), 1u) << "positions start afresh";
    list.DisconnectAll();
}

// Clients connect and disconnect while the worker fires: every firing reaches only sinks
// that were connected when it began, no sink is released while a firing uses it, and every
// reference taken is given back. ThreadSanitizer watches the list itself.
TEST(SinkList, ConnectingAndDisconnectingDuringFiringsKeepsReferencesBalanced)
{
    CSinkList<FakeSink> list;
    constexpr int kSinksPerClient = 8;
    constexpr int kRounds = 300;
    FakeSink sinks[2][kSinksPerClient];
    std::atomic<bool> stop{false};
    std::atomic<int> firings{0};

    std::thread worker([&] {
        while (!stop) {
            for (FakeSink* sink : list.Snapshot()) {
                EXPECT_GE(sink->references_.load(), 2) << "a sink in a snapshot holds its own reference";
                ++sink->firings_;
                sink->Release();
            }
            ++firings;
        }
    });
    auto client = [&](FakeSink* mine) {
        while (firings.load() == 0)  // the clients start once the worker is firing
            std::this_thread::yield();
        for (int round = 0; round < kRounds; ++round) {
            uint32_t cookies[kSinksPerClient];
            for (int i = 0; i < kSinksPerClient; ++i)
                cookies[i] = Connect(list, mine[i]);
            for (int i = 0; i < kSinksPerClient; ++i)
                EXPECT_TRUE(list.Disconnect(cookies[i]));
        }
    };
    std::thread first(client, sinks[0]);
    std::thread second(client, sinks[1]);
    first.join();
    second.join();
    stop = true;
    worker.join();

    EXPECT_GT(firings.load(), 0);
    for (auto& group : sinks)
        for (FakeSink& sink : group)
            EXPECT_EQ(sink.references_, 1);
}

}  // namespace
}  // namespace pk

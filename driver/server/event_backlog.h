// The events waiting for a sink that must be called on a thread of its own apartment: the
// worker puts them in and goes on at once, a dispatcher takes them out in order and waits
// for the sink. An apartment that stops taking calls must not make the worker wait or the
// process grow without end, so the backlog is bounded: when it is full, the oldest event is
// dropped to make room for the new one. A client that comes back then sees what happened
// last (the outcome of the latest requests, the relays as they are now) rather than what
// happened first. Drops are counted; an overflow lasts from the first drop to the next event
// that fits without one, and its count is handed back then so that it can be logged once.
//
// `Item` is any movable type, so the backlog is tested without COM.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace pk {

template <class Item>
class CEventBacklog {
public:
    struct PushOutcome {
        bool accepted = false;       // false once closed: the item is dropped
        bool overflowBegan = false;  // this push dropped the oldest event, the first of an overflow
        uint64_t overflowEnded = 0;  // this push fitted after an overflow: the events it dropped
    };

    explicit CEventBacklog(size_t capacity) : capacity_(capacity > 0 ? capacity : 1) {}
    CEventBacklog(const CEventBacklog&) = delete;
    CEventBacklog& operator=(const CEventBacklog&) = delete;

    PushOutcome Push(Item item)
    {
        PushOutcome outcome;
        Item dropped{};  // destroyed outside the lock
        {
            std::lock_guard<std::mutex> lock(lock_);
            if (closed_)
                return outcome;
            outcome.accepted = true;
            if (items_.size() >= capacity_) {
                dropped = std::move(items_.front());
                items_.pop_front();
                ++dropped_;
                outcome.overflowBegan = overflowDrops_ == 0;
                ++overflowDrops_;
            } else if (overflowDrops_ > 0) {
                outcome.overflowEnded = overflowDrops_;
                overflowDrops_ = 0;
            }
            items_.push_back(std::move(item));
        }
        static_cast<void>(dropped);  // let go of here, after the lock
        ready_.notify_one();
        return outcome;
    }

    // Waits for the oldest event; false once the backlog is closed.
    bool Pop(Item* item)
    {
        std::unique_lock<std::mutex> lock(lock_);
        ready_.wait(lock, [this] { return closed_ || !items_.empty(); });
        if (closed_)
            return false;
        *item = std::move(items_.front());
        items_.pop_front();
        return true;
    }

    // No event is taken or handed out any more; those waiting are dropped, and a Pop that
    // waits returns false.
    void Close()
    {
        std::deque<Item> discarded;
        {
            std::lock_guard<std::mutex> lock(lock_);
            closed_ = true;
            discarded.swap(items_);
        }
        ready_.notify_all();
    }

    // Every event dropped for room since the backlog was made.
    uint64_t Dropped() const
    {
        std::lock_guard<std::mutex> lock(lock_);
        return dropped_;
    }

    size_t Size() const
    {
        std::lock_guard<std::mutex> lock(lock_);
        return items_.size();
    }

    size_t Capacity() const { return capacity_; }

private:
    const size_t capacity_;
    mutable std::mutex lock_;
    std::condition_variable ready_;
    std::deque<Item> items_;
    bool closed_ = false;
    uint64_t dropped_ = 0;
    uint64_t overflowDrops_ = 0;  // of the overflow going on; 0 when there is room
};

}  // namespace pk

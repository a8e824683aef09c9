// A request to stop that a signal handler, the service manager's control handler or a test
// can give, and that the keeper's waits are cut short by.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pk::cli::service {

class StopSignal {
public:
    using Clock = std::chrono::steady_clock;
    // A signal handler cannot wake a waiting thread; waits look at the flag this often.
    static constexpr std::chrono::milliseconds kSignalLatency{20};

    // From any thread: wakes every wait at once.
    void Request()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            flag_ = true;
        }
        changed_.notify_all();
    }
    // From a signal handler: only sets the flag, which the waits see within kSignalLatency.
    void RequestFromSignal() { flag_ = true; }
    bool Requested() const { return flag_; }
    const std::atomic<bool>& Flag() const { return flag_; }

    // Sleeps until `deadline` or a stop request; true when a stop was requested.
    bool WaitUntil(Clock::time_point deadline)
    {
        std::unique_lock<std::mutex> guard(lock_);
        while (!flag_) {
            const auto now = Clock::now();
            if (now >= deadline)
                return false;
            changed_.wait_until(guard, std::min(deadline, now + kSignalLatency));
        }
        return true;
    }

private:
    static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler sets the flag");
    std::atomic<bool> flag_{false};
    std::mutex lock_;
    std::condition_variable changed_;
};

}  // namespace pk::cli::service

// Measures the command worker against the device on one port, beside a bare
// write-then-read loop on the same line, and the delay from queuing a command into an idle
// worker to its frame being written. Prints a table; it asserts nothing.
//   pk_worker_bench PORT [ROUND_TRIPS] [BAUD]
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "core/protocol/queue_serial_device.h"

namespace {

using Clock = std::chrono::steady_clock;
const uint8_t kStateRequest[] = {0x75};

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void Configure(pk::CSerialDevice& port, uint32_t baud)
{
    port.lineSettings_ = {baud, 8, 0, 0};
    port.timeouts = {200, 50, 500, 50, 100};
}

class BenchDevice : public pk::CQueueSerialDevice {
public:
    ~BenchDevice() override { Stop(); }

    // The waiter is woken only when its goal is reached: a wake-up per exchange would
    // charge the bench's own thread switches to the worker it measures.
    void WaitForOutcomes(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        outcomesGoal_ = count;
        changed_.wait(lock, [&] { return outcomes_ >= count; });
    }
    Clock::time_point WaitForSend(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        sendsGoal_ = count;
        changed_.wait(lock, [&] { return sends_ >= count; });
        return lastSend_;
    }
    size_t Failures() const { return failures_; }

protected:
    void NotifyCommandSent(const pk::CommandPacket&) override
    {
        const Clock::time_point now = Clock::now();
        Bump([&] { ++sends_; lastSend_ = now; });
    }
    void ProcessResponse(const pk::CommandPacket&, const uint8_t*, size_t) override { Bump([&] { ++outcomes_; }); }
    void OnError(const pk::CommandPacket&, uint32_t, uint32_t, uint32_t) override { Bump([&] { ++outcomes_; ++failures_; }); }

private:
    template <class F>
    void Bump(F f)
    {
        bool goalReached = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            f();
            goalReached = outcomes_ == outcomesGoal_ || sends_ == sendsGoal_;
        }
        if (goalReached)
            changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t outcomes_ = 0, sends_ = 0, failures_ = 0;
    size_t outcomesGoal_ = 0, sendsGoal_ = 0;
    Clock::time_point lastSend_;
};

// Round trips per second of a plain loop: write the request, read the answer.
double BareLoop(unsigned port, uint32_t baud, int count, int* failures)
{
    pk::CSerialDevice line;
    Configure(line, baud);
    if (line.Open(port) != 0)
        return 0;
    std::vector<uint8_t> frame;
    pk::BuildRequestFrame(kStateRequest, 1, frame);
    std::vector<uint8_t> answer;
    auto readExact = [&](uint8_t* b, size_t n) { return line.Read(b, uint32_t(n)) == 0; };
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        pk::PrepareFrameForAttempt(frame.data(), frame.size(), uint8_t(i + 1));
        if (line.Write(frame.data(), uint32_t(frame.size())) != 0 ||
            pk::ReadAnswerFrame(readExact, answer) != pk::AnswerReadResult::Accepted)
            ++*failures;
    }
    return count / Seconds(Clock::now() - start);
}

// Round trips per second through the worker, all commands queued at once.
double WorkerBurst(unsigned port, uint32_t baud, int count, size_t* failures)
{
    BenchDevice device;
    Configure(device, baud);
    if (device.Start(port) != 0)
        return 0;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i)
        device.QueueMessage(kStateRequest, 1, false);
    device.WaitForOutcomes(count);
    *failures = device.Failures();
    return count / Seconds(Clock::now() - start);
}

// Delay from a put into an idle worker to the written frame, in milliseconds.
std::vector<double> IdleWakeDelays(unsigned port, uint32_t baud, int samples)
{
    BenchDevice device;
    Configure(device, baud);
    std::vector<double> delays;
    if (device.Start(port) != 0)
        return delays;
    for (int i = 1; i <= samples; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // let the worker go idle
        const Clock::time_point put = Clock::now();
        device.QueueMessage(kStateRequest, 1, false);
        const Clock::time_point sent = device.WaitForSend(size_t(i));
        delays.push_back(Seconds(sent - put) * 1000.0);
        device.WaitForOutcomes(size_t(i));
    }
    std::sort(delays.begin(), delays.end());
    return delays;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT [ROUND_TRIPS] [BAUD]\n", argv[0]);
        return 2;
    }
    const unsigned port = unsigned(std::atoi(argv[1]));
    const int count = argc > 2 ? std::atoi(argv[2]) : 500;
    const uint32_t baud = argc > 3 ? uint32_t(std::atoi(argv[3])) : 9600;

    int bareFailures = 0;
    size_t workerFailures = 0;
    const double bare = BareLoop(port, baud, count, &bareFailures);
    const double worker = WorkerBurst(port, baud, count, &workerFailures);
    const std::vector<double> wake = IdleWakeDelays(port, baud, 20);
    // A state request is 6 bytes and its answer 9, at 10 bits per byte. The emulator's
    // pacing delays only its answers, so both limits are shown.
    const double lineLimit = baud / (10.0 * (6 + 9));
    const double answerLimit = baud / (10.0 * 9);

    std::printf("| measure (COM%u, %u bit/s, %d round trips) | value | relative |\n", port, baud, count);
    std::printf("|---|---|---|\n");
    std::printf("| bare write-then-read loop | %.0f round trips/s | 1.00 |\n", bare);
    std::printf("| through the worker | %.0f round trips/s | %.2f |\n", worker, bare > 0 ? worker / bare : 0);
    std::printf("| line limit, request and answer | %.0f round trips/s | %.2f |\n", lineLimit, bare > 0 ? lineLimit / bare : 0);
    std::printf("| line limit, answer alone | %.0f round trips/s | %.2f |\n", answerLimit, bare > 0 ? answerLimit / bare : 0);
    if (!wake.empty())
        std::printf("| idle worker: put to frame written | median %.2f ms, max %.2f ms | |\n",
                    wake[wake.size() / 2], wake.back());
    if (bareFailures != 0 || workerFailures != 0)
        std::printf("| failed round trips | bare %d, worker %zu | |\n", bareFailures, workerFailures);
    return 0;
}

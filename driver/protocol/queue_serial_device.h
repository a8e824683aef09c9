// Turns the serial port into an asynchronous command channel: callers put requests into a
// queue and return; one worker thread per object sends them one at a time with up to ten
// attempts and hands each checked answer to the hooks of the derived driver object.
//
// Decisions that go beyond the plain polling design:
// - The worker sleeps on a condition variable: a put wakes it at once; 500 ms remains only
//   the upper bound of one wait.
// - Each object waits for its own worker to end; no other object's worker can end a Stop.
// - Stop closes the port under the port lock, so a worker still busy after the stop's wait
//   finishes its current transfer first and then sees a closed port, never a stale handle.
// - Start keeps a worker that has not yet ended and otherwise starts exactly one new one.
// - A derived class must call Stop() in its own destructor, before its hooks go away; the
//   base destructor stops a worker that is still running as a last resort.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "protocol/command_packet.h"
#include "transport/serial_device.h"

namespace pk {

class CQueueSerialDevice : public CSerialDevice {
public:
    static constexpr int kAttempts = 10;
    static constexpr std::chrono::milliseconds kIdlePoll{500};
    static constexpr std::chrono::milliseconds kStopWait{10000};

    CQueueSerialDevice() = default;
    ~CQueueSerialDevice() override;

    // Frames a message (command byte and data) and queues it. Returns false and queues
    // nothing when the message is empty or longer than 255 bytes.
    bool QueueMessage(const uint8_t* message, size_t count, bool urgent);
    // Queues client bytes as a whole frame. Returns false and queues nothing when they are
    // too short to hold a header, a command byte and a checksum.
    bool QueueWholeFrame(const uint8_t* frame, size_t count, bool urgent);
    // Urgent packets go to the front of the queue, all others to the back.
    virtual void PutPacket(std::unique_ptr<CommandPacket> packet, bool urgent);

    // Opens the port, purges it, empties the queue and makes sure one worker runs.
    // Returns the error type left in `error`.
    uint32_t Start(uint32_t portNumber);
    // Asks the worker to end, waits for it (at most kStopWait) and closes the port.
    void Stop();
    void ClearQueue();

    size_t QueuedCount() const;
    bool IsWorkerRunning() const;

protected:
    // Hooks, all called on the worker thread.
    virtual void QueueNextMemoryBlock(const CommandPacket& packet);
    virtual void NotifyCommandSent(const CommandPacket& packet);
    virtual void ProcessResponse(const CommandPacket& request, const uint8_t* answer, size_t length);
    virtual void OnError(uint32_t resultCode, uint32_t win32ErrorCode, uint32_t errorType, uint8_t command);
    // Called on the worker thread as its last act after a stop request.
    virtual void OnWorkerStopped();

    // Waits until the worker has ended or the time is up. A single-threaded-apartment
    // owner overrides it to keep dispatching sent messages while it waits.
    virtual bool WaitForWorkerEnd(std::chrono::milliseconds limit);

private:
    void RunWorker();
    void Transact(CommandPacket& packet, uint8_t sequence);

    mutable std::mutex queueLock;               // guards everything below up to stopRequested
    std::condition_variable queueChanged;       // a put, a clear or a stop request
    std::condition_variable workerEnded;
    std::deque<std::unique_ptr<CommandPacket>> commandQueue;
    bool workerRunning = false;
    std::atomic<bool> stopRequested{false};
    std::thread workerThread;                   // touched only by Start, Stop and the destructor
};

}  // namespace pk

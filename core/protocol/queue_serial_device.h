// Turns the serial port into an asynchronous command channel: callers put requests into a
// queue and return; one worker thread per object sends them one at a time with up to ten
// attempts and hands each checked answer to the hooks of the derived driver object.
//
// Decisions that go beyond the plain polling design:
// - The worker sleeps on a condition variable: a put wakes it at once; 500 ms remains only
//   the upper bound of one wait.
// - Each object waits for its own worker to end; no other object's worker can end a Stop.
// - Stop aborts the transfer in progress, so it ends at once instead of after the read's
//   time-outs, and the command in hand ends with its OnError without further attempts.
// - Stop closes the port under the port lock, so a worker still busy after the stop's wait
//   (a hook that blocks) sees a closed port afterwards, never a stale handle.
// - Stop called on the worker thread itself (from a hook) does not wait for itself: the
//   worker ends when the hook returns.
// - Start keeps a worker that has not yet ended and otherwise starts exactly one new one; a
//   failed Start leaves the port closed.
// - The last owner ends the object with Retire(), never with a plain delete while a worker
//   may run: the object is deleted once no thread runs in it any more, by the worker itself
//   when it is still busy or when Retire is called from one of its hooks.
// - A derived class must call Stop() in its own destructor, before its hooks go away; the
//   base destructor stops a worker that is still running as a last resort.
// - An answer is taken only by the request it answers (answer_match.h): a stale answer or
//   the line's echo is handed to OnIgnoredFrame and reading goes on for the real answer
//   while the attempt's time lasts. Before a retry, whatever is left on the line is purged,
//   so the rest of a broken or late frame is never read as the next answer's header. A
//   device shown to answer later than the time-outs allow gets longer to answer
//   (answer_patience.h) instead of retries that would keep it ever further behind.
// - How many attempts a request gets is the derived class's to say: a request whose
//   effect would happen twice when its lost answer made it go out again gets one.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/protocol/answer_match.h"
#include "core/protocol/answer_patience.h"
#include "core/protocol/command_packet.h"
#include "core/transport/serial_device.h"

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
    // Returns the error type left in `error_`; on failure the port is closed again.
    uint32_t Start(uint32_t portNumber);
    // Asks the worker to end, aborts its transfer, waits for it (at most stopWait_; not at
    // all on the worker thread) and closes the port.
    void Stop();
    void ClearQueue();
    // Takes every queued packet that `matches` out of the queue (the rest of a transfer that
    // has stopped); returns how many.
    size_t RemoveQueued(const std::function<bool(const CommandPacket&)>& matches);
    // Stops the worker and deletes the object once no thread runs in it: here, when the
    // worker has ended within the stop's bound, or else by the worker as its last act. The
    // object must have been made with new; nobody may use it after this call.
    void Retire();

    size_t QueuedCount() const;
    // What this connection has learned about the device's sequence byte (answer_match.h).
    SequenceEcho LearnedSequenceEcho() const;
    bool IsWorkerRunning() const;

protected:
    // Hooks, all called on the worker thread.
    // True for a request whose purpose has gone since it was queued (a block of a memory
    // read that was cancelled): it is dropped unsent, with no outcome.
    virtual bool IsCancelled(const CommandPacket& packet);
    // Before the first attempt at each request (a memory read queues its next block here, so
    // that the block overtakes whatever waits).
    virtual void OnFirstAttempt(const CommandPacket& packet);
    // How many times the request may be written when no answer comes (at least 1).
    virtual int AttemptsFor(const CommandPacket& packet);
    virtual void NotifyCommandSent(const CommandPacket& packet);
    // A frame that passed the envelope's checks may still not be this request's answer: the
    // request's own rules (a memory block's number, say) have the last word.
    virtual bool AnswerBelongsTo(const CommandPacket& request, const uint8_t* answer, size_t length);
    // A valid frame read while waiting for `request`'s answer that is not its answer.
    virtual void OnIgnoredFrame(const CommandPacket& request, const uint8_t* frame, size_t length, AnswerMatch why);
    virtual void ProcessResponse(const CommandPacket& request, const uint8_t* answer, size_t length);
    // The request got no valid answer in its attempts.
    virtual void OnError(const CommandPacket& request, uint32_t resultCode, uint32_t win32ErrorCode,
                         uint32_t errorType);
    // Called on the worker thread as its last act after a stop request.
    virtual void OnWorkerStopped();

    bool OnWorkerThread() const;

    // One attempt, on the worker thread: writes the packet as it stands (its sequence byte
    // and checksum already stamped), reports it sent and reads until its answer comes or the
    // attempt's time is up. True with the answer in `answer`.
    bool AttemptOnce(const CommandPacket& packet, std::vector<uint8_t>& answer);

    // Waits until the worker has ended or the time is up. A single-threaded-apartment
    // owner overrides it to keep dispatching sent messages while it waits.
    virtual bool WaitForWorkerEnd(std::chrono::milliseconds limit);

    // How long Stop waits for a busy worker; tests shorten it.
    std::chrono::milliseconds stopWait_ = kStopWait;

private:
    void RunWorker();
    void Transact(CommandPacket& packet, uint8_t sequence);
    bool ReadAnswerFor(const CommandPacket& packet, std::vector<uint8_t>& answer);
    std::chrono::milliseconds ConfiguredAnswerWait() const;

    mutable std::mutex queueLock;               // guards everything below up to stopRequested
    std::condition_variable queueChanged_;      // a put, a clear or a stop request
    std::condition_variable workerEnded_;
    std::deque<std::unique_ptr<CommandPacket>> commandQueue;
    bool workerRunning_ = false;
    bool deleteWhenWorkerEnds_ = false;         // set by Retire while the worker still runs
    std::thread::id workerId_;                  // of the running worker
    std::atomic<bool> stopRequested{false};
    std::thread workerThread;                   // touched only by Start, Stop and the destructor
    CAnswerMatcher answerMatcher_;              // the worker's; reset by Start before it runs
    CAnswerPatience patience_;                  // the same
};

}  // namespace pk

/*
 * Turns a connection that reports through callbacks into one a caller can wait on. A request goes
 * into the base class's queue; the callbacks pack its end, answered or not, into an outcome that
 * Deliver appends to a list under a lock, and Next or NextUnless takes the oldest from the front.
 * The list is not sorted by waiter, so a caller that queues several requests has to match the
 * outcomes to them itself.
 */
#include "device_session.h"

#include <memory>
#include <utility>

#include "core/protocol/frame.h"

namespace pk::cli {

// The callbacks use this class's list and lock, which are gone by the time the base destructor
// runs, so the stop has to be asked for here.
CDeviceSession::~CDeviceSession()
{
    CancelMemoryReads();
    Stop();
}

uint32_t CDeviceSession::Connect(const ConnectionSettings& settings)
{
    lineSettings_.baudRate = settings.baudRate;
    SetReadTimeouts(settings.timeoutByte, settings.timeoutCmd);
    ForgetDevice();
    return Start(settings.portNumber);
}

void CDeviceSession::Queue(const Message& message, bool urgent)
{
    QueueMessage(message.data(), message.size(), urgent);
}

// Returns the oldest outcome, which is this request's own only if those of earlier Queue calls
// have been taken.
RequestOutcome CDeviceSession::Ask(const Message& message, bool urgent)
{
    Queue(message, urgent);
    return Next();
}

std::optional<RequestOutcome> CDeviceSession::AskWholeFrame(const std::vector<uint8_t>& frame)
{
    if (!QueueWholeFrame(frame.data(), frame.size(), false))
        return std::nullopt;
    return Next();
}

RequestOutcome CDeviceSession::Next()
{
    // Every queued request ends in an answer, a failure or a stopped transfer within its
    // attempts, each bounded by the port's time-outs, so this wait always ends.
    std::unique_lock<std::mutex> guard(outcomesLock_);
    outcomeArrived_.wait(guard, [this] { return !outcomes_.empty(); });
    RequestOutcome outcome = std::move(outcomes_.front());
    outcomes_.pop_front();
    return outcome;
}

std::optional<RequestOutcome> CDeviceSession::NextUnless(const volatile std::sig_atomic_t& stop)
{
    return NextUnless([&stop] { return stop != 0; });
}

std::optional<RequestOutcome> CDeviceSession::NextUnless(const std::function<bool()>& stopping)
{
    std::unique_lock<std::mutex> guard(outcomesLock_);
    while (outcomes_.empty()) {
        // Asked only while the list is empty, so an outcome already there wins over a stop. The
        // lock is held during the call: `stopping` must not call Next or NextUnless on this
        // session.
        if (stopping())
            return std::nullopt;
        outcomeArrived_.wait_for(guard, std::chrono::milliseconds(50));
    }
    RequestOutcome outcome = std::move(outcomes_.front());
    outcomes_.pop_front();
    return outcome;
}

void CDeviceSession::Deliver(RequestOutcome outcome)
{
    {
        std::lock_guard<std::mutex> guard(outcomesLock_);
        outcomes_.push_back(std::move(outcome));
    }
    outcomeArrived_.notify_all();
}

void CDeviceSession::OnAnswer(const CommandPacket& request, const uint8_t* answer, size_t length,
                              const DecodeResult& decoded)
{
    RequestOutcome outcome;
    outcome.request = request.data;
    outcome.answered = true;
    outcome.answer.assign(answer, answer + length);
    outcome.decoded = decoded;
    // Reading the flag also clears it, so one confirmation marks only the next answer.
    outcome.confirmedAtNewSpeed = std::exchange(confirmedAtNewSpeed_, false);
    Deliver(std::move(outcome));
}

void CDeviceSession::OnRequestFailed(const CommandPacket& request, const ErrorSnapshot& error)
{
    RequestOutcome outcome;
    outcome.request = request.data;
    outcome.error = error;
    Deliver(std::move(outcome));
}

void CDeviceSession::OnTransferStopped(const CommandPacket& request, const TransferStop& stop)
{
    // An answered request that stopped its transfer has had its outcome already; the
    // requests behind it get none, since they are never sent.
    if (stop.reason != TransferStop::Reason::NoAnswer)
        return;
    RequestOutcome outcome;
    outcome.request = request.data;
    outcome.error = stop.error;
    outcome.stop = stop;
    Deliver(std::move(outcome));
}

void CDeviceSession::OnSettingsConfirmedAtNewSpeed(const CommandPacket&)
{
    confirmedAtNewSpeed_ = true;
}

}  // namespace pk::cli

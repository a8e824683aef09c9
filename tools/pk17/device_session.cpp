#include "device_session.h"

#include <memory>

#include "core/protocol/frame.h"

namespace pk::cli {

CDeviceSession::~CDeviceSession()
{
    memoryChain_.CancelReads();
    Stop();
}

uint32_t CDeviceSession::Connect(const ConnectionSettings& settings)
{
    lineSettings.baudRate = settings.baudRate;
    SetReadTimeouts(settings.timeoutByte, settings.timeoutCmd);
    memoryChain_.Reset();
    return Start(settings.portNumber);
}

void CDeviceSession::Queue(const Message& message, bool urgent)
{
    QueueMessage(message.data(), message.size(), urgent);
}

void CDeviceSession::QueueChain(const ChainRequest& request, bool urgent)
{
    if (auto packet = ChainPacket(request))
        PutPacket(std::move(packet), urgent);
}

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
    // Every queued request ends in ProcessResponse or OnError within its attempts, each
    // bounded by the port's time-outs, so this wait always ends.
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

bool CDeviceSession::IsCancelled(const CommandPacket& packet)
{
    return packet.fileName && memoryChain_.IsCancelled(packet.readGeneration);
}

void CDeviceSession::QueueNextMemoryBlock(const CommandPacket& packet)
{
    if (!packet.fileName)
        return;
    const auto address = MemoryBlockAddressOf(packet.data.data(), packet.data.size());
    if (!address)
        return;
    if (const auto next = memoryChain_.NextBlock(address->memType, address->block, *packet.fileName,
                                                 packet.readGeneration))
        QueueChain(*next, true);
}

void CDeviceSession::ProcessResponse(const CommandPacket& request, const uint8_t* answer, size_t length)
{
    RequestOutcome outcome;
    outcome.request = request.data;
    outcome.answered = true;
    outcome.answer.assign(answer, answer + length);
    outcome.decoded = DecodeAnswer(request.data.data(), request.data.size(), answer, length, true);
    if (outcome.decoded.deviceError && *outcome.decoded.deviceError != 0)
        error.DeviceRefused(*outcome.decoded.deviceError);
    if (outcome.decoded.portSettings) {
        SetLineSpeed(outcome.decoded.portSettings->baudRate);
        SetByteTimeout(outcome.decoded.portSettings->readIntervalTimeout);
        ApplyLineSettings();
        ApplyTimeouts();
    }
    // A read of a cancelled generation delivers no block, as the driver writes none.
    if (outcome.decoded.memoryBlock && request.fileName) {
        bool current = false;
        memoryChain_.WriteBlock(request.readGeneration, [&] { current = true; });
        if (!current)
            return;
    }
    Deliver(std::move(outcome));
}

void CDeviceSession::OnError(const CommandPacket& request, uint32_t resultCode, uint32_t win32ErrorCode,
                             uint32_t errorType)
{
    if (const auto memType = MemorySizeRequestTypeOf(request.data.data(), request.data.size()))
        memoryChain_.OnSizeRequestFailed(*memType);
    RequestOutcome outcome;
    outcome.request = request.data;
    outcome.error = {resultCode, win32ErrorCode, errorType};
    Deliver(std::move(outcome));
}

}  // namespace pk::cli

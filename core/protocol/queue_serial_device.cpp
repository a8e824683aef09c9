#include "core/protocol/queue_serial_device.h"

#include <algorithm>

namespace pk {

CQueueSerialDevice::~CQueueSerialDevice()
{
    Stop();
    {
        std::unique_lock<std::mutex> lock(queueLock);
        stopRequested = true;
    }
    queueChanged_.notify_all();
    if (workerThread.joinable()) {
        if (workerThread.get_id() == std::this_thread::get_id())
            workerThread.detach();  // destroyed from a hook: the thread ends on its own
        else
            workerThread.join();
    }
}

bool CQueueSerialDevice::QueueMessage(const uint8_t* message, size_t count, bool urgent)
{
    auto packet = std::make_unique<CommandPacket>();
    if (!BuildRequestFrame(message, count, packet->data))
        return false;
    PutPacket(std::move(packet), urgent);
    return true;
}

bool CQueueSerialDevice::QueueWholeFrame(const uint8_t* frame, size_t count, bool urgent)
{
    if (frame == nullptr || !IsSendableWholeFrame(count))
        return false;
    auto packet = std::make_unique<CommandPacket>();
    packet->data.assign(frame, frame + count);
    PutPacket(std::move(packet), urgent);
    return true;
}

void CQueueSerialDevice::PutPacket(std::unique_ptr<CommandPacket> packet, bool urgent)
{
    {
        std::lock_guard<std::mutex> lock(queueLock);
        if (urgent)
            commandQueue.push_front(std::move(packet));
        else
            commandQueue.push_back(std::move(packet));
    }
    queueChanged_.notify_one();
}

void CQueueSerialDevice::ClearQueue()
{
    std::deque<std::unique_ptr<CommandPacket>> dropped;
    {
        std::lock_guard<std::mutex> lock(queueLock);
        dropped.swap(commandQueue);
    }
}

size_t CQueueSerialDevice::RemoveQueued(const std::function<bool(const CommandPacket&)>& matches)
{
    std::lock_guard<std::mutex> lock(queueLock);
    const auto kept = std::remove_if(commandQueue.begin(), commandQueue.end(),
                                     [&](const std::unique_ptr<CommandPacket>& packet) { return matches(*packet); });
    const size_t removed = size_t(commandQueue.end() - kept);
    commandQueue.erase(kept, commandQueue.end());
    return removed;
}

size_t CQueueSerialDevice::QueuedCount() const
{
    std::lock_guard<std::mutex> lock(queueLock);
    return commandQueue.size();
}

bool CQueueSerialDevice::IsWorkerRunning() const
{
    std::lock_guard<std::mutex> lock(queueLock);
    return workerRunning_;
}

bool CQueueSerialDevice::OnWorkerThread() const
{
    std::lock_guard<std::mutex> lock(queueLock);
    return workerRunning_ && workerId_ == std::this_thread::get_id();
}

uint32_t CQueueSerialDevice::Start(uint32_t number)
{
    const uint32_t openResult = Open(number);
    if (openResult != ErrorTypeNone) {
        // A port that opened but refused its settings is not left half open: the caller
        // would otherwise hold it with no worker, and its next Start would fail with 273.
        if (error_.Load().resultCode != ResultAlreadyOpen)
            Close();
        return openResult;
    }
    if (Purge() != ErrorTypeNone) {
        const ErrorSnapshot purgeFailure = error_.Load();
        Close();
        error_.Set(purgeFailure);
        return purgeFailure.errorType;
    }

    answerMatcher_.Reset();  // another device may answer now
    patience_.Reset();
    bool needWorker = false;
    {
        std::lock_guard<std::mutex> lock(queueLock);
        stopRequested = false;
        commandQueue.clear();
        // A worker that has not ended yet goes on serving; it can no longer decide to end,
        // because that decision is taken under this lock with stopRequested set.
        if (!workerRunning_) {
            workerRunning_ = true;
            workerId_ = {};  // the new worker records its own
            needWorker = true;
        }
    }
    if (!needWorker)
        return error_.Type();

    if (workerThread.joinable())
        workerThread.join();  // a previous worker that has already said it ended
    try {
        workerThread = std::thread([this] { RunWorker(); });
    } catch (const std::system_error&) {
        {
            std::lock_guard<std::mutex> lock(queueLock);
            workerRunning_ = false;
        }
        Close();
        error_.DriverFailed(ResultThreadFailed);
    }
    return error_.Type();
}

void CQueueSerialDevice::Stop()
{
    if (!IsOpen())
        return;
    {
        std::lock_guard<std::mutex> lock(queueLock);
        stopRequested = true;
    }
    queueChanged_.notify_all();
    AbortTransfers();
    // On the worker thread (a hook that stops its own object) nobody waits: the worker
    // ends as soon as the hook returns.
    if (!OnWorkerThread() && WaitForWorkerEnd(stopWait_) && workerThread.joinable())
        workerThread.join();
    Close();
}

void CQueueSerialDevice::Retire()
{
    Stop();
    {
        std::lock_guard<std::mutex> lock(queueLock);
        stopRequested = true;
        if (workerRunning_) {
            // Still inside a hook (maybe this very call's caller): the worker deletes the
            // object when it leaves, so nothing it can reach is freed under it.
            deleteWhenWorkerEnds_ = true;
            queueChanged_.notify_all();
            return;
        }
    }
    if (workerThread.joinable())
        workerThread.join();
    delete this;
}

bool CQueueSerialDevice::WaitForWorkerEnd(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(queueLock);
    return workerEnded_.wait_for(lock, limit, [this] { return !workerRunning_; });
}

void CQueueSerialDevice::RunWorker()
{
    {
        std::lock_guard<std::mutex> lock(queueLock);
        workerId_ = std::this_thread::get_id();
    }
    bool deleteSelf = false;
    uint8_t sequence = 0;
    for (;;) {
        std::unique_ptr<CommandPacket> packet;
        {
            std::unique_lock<std::mutex> lock(queueLock);
            queueChanged_.wait_for(lock, kIdlePoll, [this] { return stopRequested || !commandQueue.empty(); });
            if (stopRequested) {
                workerRunning_ = false;
                deleteSelf = deleteWhenWorkerEnds_;
                break;
            }
            if (commandQueue.empty())
                continue;
            packet = std::move(commandQueue.front());
            commandQueue.pop_front();
        }
        if (IsCancelled(*packet))
            continue;
        ++sequence;  // wraps from 255 to 0
        Transact(*packet, sequence);
    }
    OnWorkerStopped();
    workerEnded_.notify_all();
    if (deleteSelf) {
        // The last owner has let go and nobody waits for this thread any more.
        workerThread.detach();
        delete this;
    }
}

void CQueueSerialDevice::Transact(CommandPacket& packet, uint8_t sequence)
{
    std::vector<uint8_t> answer;
    const int attempts = std::max(1, AttemptsFor(packet));
    PrepareFrameForAttempt(packet.data.data(), packet.data.size(), sequence);
    const auto firstWrite = std::chrono::steady_clock::now();
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        if (attempt == 1) {
            OnFirstAttempt(packet);
        } else {
            if (stopRequested)
                break;  // a stop ends the command in hand: its OnError follows at once
            // What the failed attempt left on the line (the rest of a cut frame, an answer
            // still on its way is another matter: it carries this request's number and is
            // taken) must not be read as the next answer's header.
            Purge();
        }
        if (AttemptOnce(packet, answer)) {
            patience_.OnAnswered(sequence,
                                 std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - firstWrite),
                                 ConfiguredAnswerWait());
            ProcessResponse(packet, answer.data(), answer.size());
            return;
        }
    }
    error_.NoAnswerKeepingOsError();
    const uint32_t osError = error_.Load().win32ErrorCode;
    OnError(packet, ResultNoLink, osError, ErrorTypeDriver);
}

bool CQueueSerialDevice::AttemptOnce(const CommandPacket& packet, std::vector<uint8_t>& answer)
{
    if (Write(packet.data.data(), static_cast<uint32_t>(packet.data.size())) != ErrorTypeNone)
        return false;
    NotifyCommandSent(packet);
    return ReadAnswerFor(packet, answer);
}

std::chrono::milliseconds CQueueSerialDevice::ConfiguredAnswerWait() const
{
    // The time a read of the answer's header may take by the port's time-outs.
    const PortTimeouts limits = CurrentTimeouts();
    return std::chrono::milliseconds(uint64_t(limits.readTotalTimeoutConstant) +
                                     uint64_t(limits.readTotalTimeoutMultiplier) * kFrameHeaderSize);
}

bool CQueueSerialDevice::ReadAnswerFor(const CommandPacket& packet, std::vector<uint8_t>& answer)
{
    uint32_t received = 0;
    auto readExact = [this, &received](uint8_t* buffer, size_t count) {
        return Read(buffer, static_cast<uint32_t>(count), &received) == ErrorTypeNone;
    };
    // Frames that are not the answer are skipped while the attempt's wait has not run out
    // since the request went out; each skip costs at most one more frame's read, so an
    // attempt never waits much beyond that. Without a total read time-out there is no such
    // wait: a frame that is not the answer ends the attempt. A device known to be slow gets
    // a longer wait than one header read: a read that times out with nothing is repeated.
    const auto configured = ConfiguredAnswerWait();
    const auto wait = patience_.AttemptWait(configured);
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const AnswerReadResult read = ReadAnswerFrame(readExact, answer);
        if (read == AnswerReadResult::HeaderIncomplete && received == 0 && wait > configured &&
            std::chrono::steady_clock::now() < deadline && !stopRequested)
            continue;
        if (read != AnswerReadResult::Accepted)
            return false;
        const AnswerMatch match =
            answerMatcher_.Classify(packet.data.data(), packet.data.size(), answer.data(), answer.size(),
                                    AnswerBelongsTo(packet, answer.data(), answer.size()));
        if (match == AnswerMatch::Answer)
            return true;
        if (match == AnswerMatch::Stale && answerMatcher_.Echo() == SequenceEcho::Echoed)
            patience_.OnStaleAnswer(answer[kFrameOffsetSequence], configured, kAttempts);
        OnIgnoredFrame(packet, answer.data(), answer.size(), match);
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
}

SequenceEcho CQueueSerialDevice::LearnedSequenceEcho() const
{
    return answerMatcher_.Echo();
}

bool CQueueSerialDevice::IsCancelled(const CommandPacket&) { return false; }
void CQueueSerialDevice::OnFirstAttempt(const CommandPacket&) {}
int CQueueSerialDevice::AttemptsFor(const CommandPacket&) { return kAttempts; }
void CQueueSerialDevice::NotifyCommandSent(const CommandPacket&) {}
bool CQueueSerialDevice::AnswerBelongsTo(const CommandPacket&, const uint8_t*, size_t) { return true; }
void CQueueSerialDevice::OnIgnoredFrame(const CommandPacket&, const uint8_t*, size_t, AnswerMatch) {}
void CQueueSerialDevice::ProcessResponse(const CommandPacket&, const uint8_t*, size_t) {}
void CQueueSerialDevice::OnError(const CommandPacket&, uint32_t, uint32_t, uint32_t) {}
void CQueueSerialDevice::OnWorkerStopped() {}

}  // namespace pk

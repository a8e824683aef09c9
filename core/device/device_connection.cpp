/*
 * Decides what follows each answer, or the lack of one, and tells the shell about it through
 * virtual hooks. The client's calls put packets on the queue marked with a read generation or an
 * upload id, and the worker checks these marks before it sends. A memory read feeds itself:
 * sending one block queues the next, so ending a read means taking that successor back out. A
 * firmware upload is queued whole, so ending it means marking its id as stopped. Both threads use
 * memoryChain_ and the upload ids, the latter under uploadsLock_.
 */
#include "core/device/device_connection.h"

#include <algorithm>

#include "core/device/command_codes.h"
#include "core/device/firmware_blocks.h"
#include "core/protocol/frame.h"

namespace pk {

namespace {

// The result points into `decoded` and must not outlive it; null means the answer held no size.
const GetMemorySizeEvent* SizeOf(const DecodeResult& decoded)
{
    for (const DecodedEvent& event : decoded.events)
        if (const auto* size = std::get_if<GetMemorySizeEvent>(&event))
            return size;
    return nullptr;
}

}  // namespace

CDeviceConnection::~CDeviceConnection()
{
    // Both calls belong here, not in the base destructor: the worker's hooks use memoryChain_ and
    // uploadsLock_, which are already destroyed when the base destructor runs.
    memoryChain_.CancelReads();
    Stop();
}

// ---- transfers, on the client's thread -------------------------------------------------------

CMemoryReadChain::Start CDeviceConnection::StartMemoryRead(uint8_t memType, const std::wstring& fileName)
{
    CMemoryReadChain::Start start = memoryChain_.StartRead(memType, fileName);
    if (start.request)
        QueueChainRequest(*start.request, false);
    return start;
}

void CDeviceConnection::CancelMemoryReads()
{
    memoryChain_.CancelReads();
}

void CDeviceConnection::ForgetDevice()
{
    memoryChain_.Reset();
}

bool CDeviceConnection::QueueFirmwareUpload(const std::vector<uint8_t>& image, bool changeMode)
{
    // All messages are made before the first is queued, so an image that is too large leaves the
    // queue untouched.
    const auto messages = FirmwareImageMessages(image, changeMode);
    if (!messages)
        return false;
    uint32_t uploadId = 0;
    {
        std::lock_guard<std::mutex> guard(uploadsLock_);
        // Ids start at 1. After 4294967295 the increment wraps to 0, and the second one gives 1.
        uploadId = ++lastUploadId_;
        if (uploadId == 0)
            uploadId = ++lastUploadId_;  // 0 marks requests of no upload
    }
    for (const Message& message : *messages) {
        auto packet = std::make_unique<CommandPacket>();
        if (!BuildRequestFrame(message.data(), message.size(), packet->data))
            continue;
        // The mode switches and the blocks share one id, so a refusal of any of them stops all
        // that follow.
        packet->uploadId = uploadId;
        PutPacket(std::move(packet), false);
    }
    return true;
}

void CDeviceConnection::QueueChainRequest(const ChainRequest& request, bool urgent)
{
    if (auto packet = ChainPacket(request))
        PutPacket(std::move(packet), urgent);
}

// ---- the worker's hooks ----------------------------------------------------------------------

bool CDeviceConnection::IsCancelled(const CommandPacket& packet)
{
    // Requests that a stopped upload queued behind the one it stopped at are dropped when
    // the worker reaches them: they may have been queued after the stop.
    if (packet.uploadId != 0 && UploadStopped(packet.uploadId))
        return true;
    // The generation is compared rather than the file name, because a later read may use the same
    // file.
    return packet.fileName && memoryChain_.IsCancelled(packet.readGeneration);
}

void CDeviceConnection::OnFirstAttempt(const CommandPacket& packet)
{
    // The next block is queued before this one goes out, at the front, so that the blocks of
    // a read follow each other; a block request a client sent raw carries no file and reads
    // that one block.
    if (!packet.fileName)
        return;
    const auto address = MemoryBlockAddressOf(packet.data.data(), packet.data.size());
    if (!address)
        return;
    // Nothing comes back after the last block, which is how the chain of requests ends.
    if (const auto next =
            memoryChain_.NextBlock(address->memType, address->block, *packet.fileName, packet.readGeneration))
        QueueChainRequest(*next, true);
}

int CDeviceConnection::AttemptsFor(const CommandPacket& packet)
{
    // Silence does not prove that the device did nothing, so a command that may not be repeated is
    // sent only once.
    return RequestMayBeRepeated(packet.Command()) ? kAttempts : kSingleAttempt;
}

bool CDeviceConnection::AnswerBelongsTo(const CommandPacket& request, const uint8_t* answer, size_t length)
{
    const auto address = MemoryBlockAddressOf(request.data.data(), request.data.size());
    if (!address)
        return true;
    // A refusal carries no block; anything else must be the block asked for, whole, or its
    // bytes would land at another block's place in the dump.
    if (length > kFrameOffsetError + 1 && answer[kFrameOffsetError] != 0)
        return true;
    // With block 8 asked for, a late answer that carries block 7 gives false here.
    return MemoryBlockAnswerNumber(answer, length) == address->block;
}

void CDeviceConnection::ProcessResponse(const CommandPacket& request, const uint8_t* answer, size_t length)
{
    const DecodeResult decoded =
        DecodeAnswer(request.data.data(), request.data.size(), answer, length, EventsWanted());
    if (decoded.deviceError)
        error_.DeviceRefused(*decoded.deviceError);
    if (decoded.portSettings) {
        // Line settings first, time-outs last: the triple keeps the outcome of the last.
        SetLineSpeed(decoded.portSettings->baudRate);
        SetByteTimeout(decoded.portSettings->readIntervalTimeout);
        ApplyLineSettings();
        ApplyTimeouts();
    }

    // The size is recorded before the client hears of it, so that a read asked for from the
    // event, or right after it, finds the size known; reads that waited for it start after
    // the events, behind what is already queued. A size answer without a size ends the read
    // waiting for it.
    std::vector<ChainRequest> started;
    if (const auto sizeType = MemorySizeRequestTypeOf(request.data.data(), request.data.size())) {
        if (const GetMemorySizeEvent* size = SizeOf(decoded))
            started = memoryChain_.OnMemorySize(size->memType, size->size);
        else
            memoryChain_.OnSizeRequestFailed(*sizeType);
    }

    std::optional<TransferStop> stop;
    // A file name marks a block of a read into a file. This step may end the read, so it runs
    // before the hooks below report anything.
    if (request.fileName)
        stop = TakeMemoryBlock(request, decoded);
    if (request.uploadId != 0 && decoded.deviceError) {
        StopUpload(request.uploadId);
        // An error byte of 7 gives the triple (7, 0, 4): the device's code, no system error, the
        // device type.
        stop = StopAt(request, TransferStop::Reason::Refused, {*decoded.deviceError, 0, ErrorTypeDevice});
    }

    OnAnswer(request, answer, length, decoded);
    if (stop)
        OnTransferStopped(request, *stop);
    for (const ChainRequest& start : started)
        QueueChainRequest(start, false);
}

std::optional<TransferStop> CDeviceConnection::TakeMemoryBlock(const CommandPacket& request,
                                                               const DecodeResult& decoded)
{
    // A read cancelled while its request was out ends quietly: its block is not written and no
    // stop is reported.
    if (memoryChain_.IsCancelled(request.readGeneration))
        return std::nullopt;
    std::optional<TransferStop> stop;
    if (decoded.deviceError) {
        stop = StopAt(request, TransferStop::Reason::Refused, {*decoded.deviceError, 0, ErrorTypeDevice});
    } else if (decoded.memoryBlock) {
        // Stays 0 unless the append itself fails, so a callback that is not run does not count as
        // a file error.
        uint32_t osError = 0;
        memoryChain_.WriteBlock(request.readGeneration, [&] {
            osError = AppendDumpBlock(*request.fileName, decoded.memoryBlock->data(), decoded.memoryBlock->size());
        });
        // The device did its part, so the result code is ResultOk and the system's code tells what
        // went wrong.
        if (osError != 0)
            stop = StopAt(request, TransferStop::Reason::FileNotWritten, {ResultOk, osError, ErrorTypeSystem});
    }
    // The next block was queued when this one was first sent, so a stop must remove it. Otherwise
    // the file is let go only if no block follows.
    if (stop)
        EndMemoryReadAt(request);
    else
        EndDumpAfterLastBlock(request);
    return stop;
}

void CDeviceConnection::OnError(const CommandPacket& request, uint32_t resultCode, uint32_t win32ErrorCode,
                                uint32_t errorType)
{
    const ErrorSnapshot outcome{resultCode, win32ErrorCode, errorType};
    // On success ProcessResponse has already handled the late answer, so nothing may be reported
    // as failed.
    if (request.Command() == kCmdSetPortSettings && ConfirmAtNewSpeed(request))
        return;
    // Frees the read that waits for this size. There is no return here, so the failure of the size
    // request itself is still reported below.
    if (const auto sizeType = MemorySizeRequestTypeOf(request.data.data(), request.data.size()))
        memoryChain_.OnSizeRequestFailed(*sizeType);

    // A block of a cancelled read does not enter this branch, since its read has already ended.
    if (request.fileName && !memoryChain_.IsCancelled(request.readGeneration)) {
        EndMemoryReadAt(request);
        OnTransferStopped(request, StopAt(request, TransferStop::Reason::NoAnswer, outcome));
        return;
    }
    if (request.uploadId != 0 && !UploadStopped(request.uploadId)) {
        StopUpload(request.uploadId);
        OnTransferStopped(request, StopAt(request, TransferStop::Reason::NoAnswer, outcome));
        return;
    }
    OnRequestFailed(request, outcome);
}

bool CDeviceConnection::ConfirmAtNewSpeed(const CommandPacket& request)
{
    const auto wanted = RequestedPortSettings(request.data.data(), request.data.size());
    const LineSettings before = CurrentLineSettings();
    // A second try makes sense only when the speed really changes; at the same speed the device
    // has already had its chance to answer.
    if (!wanted || wanted->baudRate == before.baudRate || !IsOpen())
        return false;
    // The attempt below can overwrite the triple, so the original failure is kept and put back if
    // the new speed brings no answer either.
    const ErrorSnapshot failure = error_.Load();
    SetLineSpeed(wanted->baudRate);
    std::vector<uint8_t> answer;
    // The purge discards bytes left from the old speed, which could otherwise be read as the start
    // of the answer. For a change from 9600 to 19200, one attempt is made at 19200, and silence
    // there brings back 9600.
    if (ApplyLineSettings() == ErrorTypeNone && Purge() == ErrorTypeNone && AttemptOnce(request, answer)) {
        OnSettingsConfirmedAtNewSpeed(request);
        ProcessResponse(request, answer.data(), answer.size());
        return true;
    }
    SetLineSpeed(before.baudRate);
    ApplyLineSettings();
    error_.Set(failure);
    return false;
}

// ---- transfers that end early ------------------------------------------------------------------

void CDeviceConnection::EndMemoryReadAt(const CommandPacket& request)
{
    const auto address = MemoryBlockAddressOf(request.data.data(), request.data.size());
    if (!address)
        return;
    // If the read ends at block 5, the message for block 6 is rebuilt here to find its packet in
    // the queue.
    const auto next = MemoryBlockMessage(address->memType, uint16_t(address->block + 1));
    RemoveQueued([&](const CommandPacket& queued) {
        // File and generation keep other reads' packets in place. The size is compared first so
        // that std::equal stays inside the packet, and the comparison starts at the command, so
        // header and checksum play no part.
        return queued.fileName == request.fileName && queued.readGeneration == request.readGeneration &&
               queued.data.size() == next.size() + kFrameOverhead &&
               std::equal(next.begin(), next.end(), queued.data.begin() + kFrameOffsetCommand);
    });
    EndDump(*request.fileName);
}

void CDeviceConnection::EndDumpAfterLastBlock(const CommandPacket& request)
{
    const auto address = MemoryBlockAddressOf(request.data.data(), request.data.size());
    // Asks the same question as OnFirstAttempt, so both agree on which block is the last.
    if (address && !memoryChain_.NextBlock(address->memType, address->block, *request.fileName, request.readGeneration))
        EndDump(*request.fileName);
}

void CDeviceConnection::StopUpload(uint32_t uploadId)
{
    std::lock_guard<std::mutex> guard(uploadsLock_);
    stoppedUploads_.insert(uploadId);
}

bool CDeviceConnection::UploadStopped(uint32_t uploadId) const
{
    std::lock_guard<std::mutex> guard(uploadsLock_);
    return stoppedUploads_.count(uploadId) != 0;
}

TransferStop CDeviceConnection::StopAt(const CommandPacket& request, TransferStop::Reason reason,
                                       const ErrorSnapshot& error) const
{
    TransferStop stop;
    stop.reason = reason;
    stop.command = request.Command();
    stop.error = error;
    // The request's bytes decide the kind: whatever is not a block request counts as an upload, so
    // call this only for requests that belong to a transfer.
    if (const auto address = MemoryBlockAddressOf(request.data.data(), request.data.size())) {
        stop.kind = TransferStop::Kind::MemoryRead;
        stop.block = address->block;
        stop.memType = address->memType;
        stop.fileName = request.fileName.value_or(std::wstring());
    } else {
        stop.kind = TransferStop::Kind::FirmwareUpload;
        stop.block = FirmwareBlockNumberOf(request.data.data(), request.data.size()).value_or(0);
    }
    return stop;
}

// ---- what the shells do by default: nothing ------------------------------------------------

void CDeviceConnection::OnAnswer(const CommandPacket&, const uint8_t*, size_t, const DecodeResult&) {}
void CDeviceConnection::OnRequestFailed(const CommandPacket&, const ErrorSnapshot&) {}
void CDeviceConnection::OnTransferStopped(const CommandPacket&, const TransferStop&) {}
void CDeviceConnection::OnSettingsConfirmedAtNewSpeed(const CommandPacket&) {}
// Returning 0 means the block was taken, so a shell without dump files still lets a read run to
// its end.
uint32_t CDeviceConnection::AppendDumpBlock(const std::wstring&, const uint8_t*, size_t) { return 0; }
void CDeviceConnection::EndDump(const std::wstring&) {}

}  // namespace pk

// The device behind the command worker: what follows each answer and each request that got
// none, decided once for every shell (the COM driver, pk17 and its service). The shells only
// turn the outcomes into events, lines or files through the hooks below.
//
// What follows an answer, in this order:
// - a device error byte is recorded in the error triple (type 4);
// - a confirmed port-settings request changes the port's speed and byte time-out;
// - a memory size is recorded; reads waiting for it are queued after the answer's events;
// - a memory block is appended to its read's file; a refused block, or one the file does not
//   take, ends the read there, and the read's file is let go before the answer's events;
// - a refused request of a firmware upload ends the upload: nothing behind it is sent.
// What follows a request that every attempt left unanswered:
// - a port-settings request is tried once more at the speed it asked for, since the device
//   switches after its answer whether the host heard it or not; an answer there counts as
//   the confirmation, otherwise the old speed is set again;
// - a memory read or a firmware upload ends at that request.
// A transfer that ends early is reported once, by OnTransferStopped, instead of the plain
// OnRequestFailed; either carries the error triple that the client's OnError shows.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/device/answer_decoder.h"
#include "core/device/memory_read_chain.h"
#include "core/protocol/queue_serial_device.h"

namespace pk {

// Where and why a firmware upload or a memory read ended before its end.
struct TransferStop {
    enum class Kind { FirmwareUpload, MemoryRead };
    enum class Reason {
        NoAnswer,        // every attempt of the request went unanswered
        Refused,         // the device answered with an error byte
        FileNotWritten,  // the read's file did not take the block
    };
    Kind kind = Kind::FirmwareUpload;
    Reason reason = Reason::NoAnswer;
    uint8_t command = 0;     // of the request it ended at
    uint32_t block = 0;      // a firmware block's number (from 1) or a memory block's (from 0); 0 for a mode switch
    uint8_t memType = 0;     // memory reads
    std::wstring fileName;   // memory reads
    ErrorSnapshot error;     // the triple the client is told
};

class CDeviceConnection : public CQueueSerialDevice {
public:
    static constexpr int kSingleAttempt = 1;

    CDeviceConnection() = default;
    ~CDeviceConnection() override;

    // Starts a read of a memory into a file: block 0 is queued when the memory's size is
    // known, else the size request, and the read starts from its answer. Refused when a
    // read of that memory already waits for its size.
    CMemoryReadChain::Start StartMemoryRead(uint8_t memType, const std::wstring& fileName);
    // Ends every memory read, waiting or running (ClearQueue, Uninitialize). A block written
    // meanwhile on the worker thread is the last one.
    void CancelMemoryReads();
    // Forgets what is known of the device (its memory sizes): another device may answer now.
    void ForgetDevice();

    // Queues a whole firmware image: the switch to the programming mode when asked, its
    // blocks, and the switch back. Nothing is queued, and false returned, for an image of
    // more than 65535 blocks.
    bool QueueFirmwareUpload(const std::vector<uint8_t>& image, bool changeMode);

protected:
    // ---- what the shells are told, all on the worker thread ----
    // Whether the events that only an initialised client wants (values, modes, raw answers)
    // are decoded at all.
    virtual bool EventsWanted() const { return true; }
    // An answer, after the connection has acted on it.
    virtual void OnAnswer(const CommandPacket& request, const uint8_t* answer, size_t length,
                          const DecodeResult& decoded);
    // A request that got no answer and belonged to no transfer.
    virtual void OnRequestFailed(const CommandPacket& request, const ErrorSnapshot& outcome);
    // A transfer ended at `request` (after that request's OnAnswer when it was answered).
    virtual void OnTransferStopped(const CommandPacket& request, const TransferStop& stop);
    // The device did not confirm a port-settings request at the old speed but answered it
    // at the new one; its OnAnswer follows.
    virtual void OnSettingsConfirmedAtNewSpeed(const CommandPacket& request);
    // The dump files of memory reads belong to the shell. Append returns 0, or the system's
    // error code when the file did not take the bytes.
    virtual uint32_t AppendDumpBlock(const std::wstring& fileName, const uint8_t* bytes, size_t count);
    // The read into that file has ended, whole or not.
    virtual void EndDump(const std::wstring& fileName);

    // ---- the worker's hooks, decided here ----
    bool IsCancelled(const CommandPacket& packet) override;
    void OnFirstAttempt(const CommandPacket& packet) override;
    int AttemptsFor(const CommandPacket& packet) override;
    bool AnswerBelongsTo(const CommandPacket& request, const uint8_t* answer, size_t length) override;
    void ProcessResponse(const CommandPacket& request, const uint8_t* answer, size_t length) final;
    void OnError(const CommandPacket& request, uint32_t resultCode, uint32_t win32ErrorCode,
                 uint32_t errorType) final;

    void QueueChainRequest(const ChainRequest& request, bool urgent);

private:
    // Memory reads: the block's fate after its answer; a stop when the read ends here.
    std::optional<TransferStop> TakeMemoryBlock(const CommandPacket& request, const DecodeResult& decoded);
    // Ends the read that `request` belongs to: its next block, already queued, is taken out.
    void EndMemoryReadAt(const CommandPacket& request);
    // The file of a read whose last block this was is let go.
    void EndDumpAfterLastBlock(const CommandPacket& request);
    void StopUpload(uint32_t uploadId);
    bool UploadStopped(uint32_t uploadId) const;
    bool ConfirmAtNewSpeed(const CommandPacket& request);
    TransferStop StopAt(const CommandPacket& request, TransferStop::Reason reason, const ErrorSnapshot& error) const;

    CMemoryReadChain memoryChain_;
    mutable std::mutex uploadsLock_;
    uint32_t lastUploadId_ = 0;
    std::set<uint32_t> stoppedUploads_;
};

}  // namespace pk

// The device behind the driver's own connection (queue, worker and the rules after each
// answer), used synchronously: a request is queued and its outcome (the decoded answer, or
// the worker's error after all attempts) is awaited on the calling thread. Memory reads and
// firmware uploads follow the connection's rules exactly as the driver does; outcomes of
// every request are handed over in arrival order.
#pragma once

#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/device/answer_decoder.h"
#include "core/device/device_connection.h"
#include "core/device/line_speeds.h"
#include "core/device/request_builders.h"

namespace pk::cli {

struct ConnectionSettings {
    unsigned portNumber = 1;
    uint32_t baudRate = static_cast<uint32_t>(kDefaultLineSpeed);
    uint32_t timeoutByte = kDefaultByteTimeoutMs;    // read interval time-out, ms
    uint32_t timeoutCmd = kDefaultCommandTimeoutMs;  // read total constant, ms
};

struct RequestOutcome {
    std::vector<uint8_t> request;  // the frame as queued
    bool answered = false;
    std::vector<uint8_t> answer;   // the whole answer frame
    DecodeResult decoded;
    ErrorSnapshot error;           // of the worker, when not answered
    bool confirmedAtNewSpeed = false;  // a port-settings request answered only at its new speed
    std::optional<TransferStop> stop;  // a transfer that ended at this request without its answer

    uint8_t Command() const { return request.size() > 4 ? request[4] : 0; }
    bool DeviceFailed() const { return answered && decoded.deviceError && *decoded.deviceError != 0; }
};

class CDeviceSession : public CDeviceConnection {
public:
    CDeviceSession() = default;
    ~CDeviceSession() override;

    // Opens the port with the driver's line format (8 data bits, no parity, one stop bit).
    // Returns the error type; the details stay in `error_`.
    uint32_t Connect(const ConnectionSettings& settings);

    // Queues one message (command byte and data) and waits for its outcome.
    RequestOutcome Ask(const Message& message, bool urgent = false);
    // Queues client bytes as a whole frame and waits for its outcome; nothing when the
    // frame is too short to be sent.
    std::optional<RequestOutcome> AskWholeFrame(const std::vector<uint8_t>& frame);

    // Queues without waiting; Next() hands the outcomes over in the order they arrive.
    void Queue(const Message& message, bool urgent = false);
    RequestOutcome Next();
    // As Next, but gives up (nothing) once `stop` is set; looked at every 50 ms, so that a
    // signal handler that only sets a flag ends the wait.
    std::optional<RequestOutcome> NextUnless(const volatile std::sig_atomic_t& stop);
    // The same for a stop that is asked for otherwise: `stopping` is called every 50 ms.
    std::optional<RequestOutcome> NextUnless(const std::function<bool()>& stopping);

protected:
    void OnAnswer(const CommandPacket& request, const uint8_t* answer, size_t length,
                  const DecodeResult& decoded) override;
    void OnRequestFailed(const CommandPacket& request, const ErrorSnapshot& outcome) override;
    void OnTransferStopped(const CommandPacket& request, const TransferStop& stop) override;
    void OnSettingsConfirmedAtNewSpeed(const CommandPacket& request) override;

private:
    void Deliver(RequestOutcome outcome);

    bool confirmedAtNewSpeed_ = false;  // worker thread only
    std::mutex outcomesLock_;
    std::condition_variable outcomeArrived_;
    std::deque<RequestOutcome> outcomes_;
};

}  // namespace pk::cli

#include "core/device/device_probe.h"

#include <chrono>
#include <vector>

#include "core/protocol/answer_match.h"
#include "core/protocol/frame.h"

namespace pk {

namespace {

constexpr uint32_t kProbeQueueBytes = 1024;
constexpr uint8_t kDeviceTypeRequest[] = {0x02, 0x00, 0x00, 0x01, 0x01, 0x00};

// Callers give only read limits. A write that never completes (a line held by hardware flow
// control left on by another program) would otherwise freeze the dialog that probes, so the
// six request bytes get a bound of their own: 10 ms a byte is more than four byte times at
// 2400 bit/s, and 500 ms more covers a slow driver.
constexpr uint32_t kProbeWriteMultiplierMs = 10;
constexpr uint32_t kProbeWriteConstantMs = 500;

class PortHandle {
public:
    explicit PortHandle(serial_port::Port* port) : port_(port) {}
    ~PortHandle() { serial_port::Close(port_); }
    PortHandle(const PortHandle&) = delete;
    PortHandle& operator=(const PortHandle&) = delete;
    serial_port::Port* get() const { return port_; }

private:
    serial_port::Port* port_;
};

bool PreparePort(serial_port::Port* port, const LineSettings& settings, const PortTimeouts& timeouts)
{
    PortTimeouts applied = timeouts;
    applied.writeTotalTimeoutMultiplier = kProbeWriteMultiplierMs;
    applied.writeTotalTimeoutConstant = kProbeWriteConstantMs;
    return serial_port::SetLineSettings(port, settings) && serial_port::SetTimeouts(port, applied) &&
           serial_port::Purge(port) && serial_port::SetQueueSizes(port, kProbeQueueBytes, kProbeQueueBytes);
}

}  // namespace

bool ProbeDeviceOnPort(unsigned portNumber, const LineSettings& settings, const PortTimeouts& timeouts,
                       DeviceIdentity* identity, ErrorTriple& error)
{
    uint32_t osError = 0;
    PortHandle port(serial_port::Open(portNumber, &osError));
    if (port.get() == nullptr) {
        // win32ErrorCode keeps what the object's own port last left there: a probe of some
        // other port must not blur it.
        error.OpenFailedKeepingOsError();
        return false;
    }
    if (!PreparePort(port.get(), settings, timeouts))
        return false;

    uint32_t written = 0;
    if (!serial_port::Write(port.get(), kDeviceTypeRequest, sizeof kDeviceTypeRequest, &written) ||
        written != sizeof kDeviceTypeRequest)
        return false;

    std::vector<uint8_t> answer;
    const auto readExact = [&](uint8_t* buffer, size_t count) {
        uint32_t received = 0;
        return serial_port::Read(port.get(), buffer, static_cast<uint32_t>(count), &received) &&
               received == count;
    };
    // A line that echoes (a loopback plug, a half-duplex adapter) hands back the request
    // itself, and a valid frame of another command is no device-type answer: both are read
    // past while the wait for the answer lasts, so neither is taken for a device.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(uint64_t(timeouts.readTotalTimeoutConstant) +
                                                    uint64_t(timeouts.readTotalTimeoutMultiplier) * kFrameHeaderSize);
    CAnswerMatcher matcher;
    for (;;) {
        if (ReadAnswerFrame(readExact, answer) != AnswerReadResult::Accepted)
            return false;
        if (matcher.Classify(kDeviceTypeRequest, sizeof kDeviceTypeRequest, answer.data(), answer.size()) ==
            AnswerMatch::Answer)
            break;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
    }
    // The whole record is replaced, so a record reused across probes never keeps an older
    // device's name next to a short answer's bytes.
    if (identity != nullptr)
        *identity = DecodeDeviceIdentity(answer.data(), answer.size());
    return true;
}

}  // namespace pk

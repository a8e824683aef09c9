#include "core/transport/serial_device.h"

namespace pk {

namespace {
constexpr uint32_t kDriverQueueBytes = 1024;
}

CSerialDevice::~CSerialDevice()
{
    Close();
}

bool CSerialDevice::IsOpen() const
{
    // Not under the port lock: a stop asks this while a transfer holds that lock.
    std::lock_guard<std::mutex> lock(handleLock_);
    return port_ != nullptr;
}

void CSerialDevice::SetLineSpeed(uint32_t baudRate)
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    lineSettings_.baudRate = baudRate;
}

void CSerialDevice::SetReadTimeouts(uint32_t interval, uint32_t totalConstant)
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    timeouts.readIntervalTimeout = interval;
    timeouts.readTotalTimeoutConstant = totalConstant;
}

void CSerialDevice::SetByteTimeout(uint32_t interval)
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    timeouts.readIntervalTimeout = interval;
}

PortTimeouts CSerialDevice::CurrentTimeouts() const
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    return timeouts;
}

LineSettings CSerialDevice::CurrentLineSettings() const
{
    std::lock_guard<std::mutex> lock(settingsLock_);
    return lineSettings_;
}

uint32_t CSerialDevice::PortClosedResult()
{
    error_.DriverFailed(ResultPortClosed);
    return ErrorTypeDriver;
}

// The OS failure rule: the OS code goes to win32ErrorCode, and the type becomes "system"
// only when there is a code; resultCode is left as the caller set it.
uint32_t CSerialDevice::RecordOsFailure()
{
    error_.OsCallFailed(serial_port::LastError());
    return error_.Type();
}

uint32_t CSerialDevice::Open(uint32_t portNumber)
{
    // Only the owner opens and closes, so an open port can be told without waiting for the
    // transfer in progress.
    if (IsOpen()) {
        error_.DriverFailed(ResultAlreadyOpen);
        return ErrorTypeDriver;
    }
    std::lock_guard<std::mutex> lock(portLock_);
    return OpenLocked(portNumber);
}

uint32_t CSerialDevice::OpenLocked(uint32_t number)
{
    error_.Reset();
    if (port_ != nullptr) {
        error_.DriverFailed(ResultAlreadyOpen);
        return ErrorTypeDriver;
    }
    uint32_t osError = 0;
    SetPort(serial_port::Open(number, &osError));
    openOsError_ = osError;
    if (port_ == nullptr) {
        // A port that is missing or held by another program: the OS code is not recorded in
        // the triple, as the driver reports it; OpenOsError() keeps it for words.
        error_.DriverFailed(ResultOpenFailed);
        return ErrorTypeDriver;
    }
    // A speed the system refuses must not be hidden by the time-outs that follow: the
    // first failure is the one reported, and the time-outs are still applied.
    ApplyLineSettingsLocked();
    const ErrorSnapshot lineOutcome = error_.Load();
    ApplyTimeoutsLocked();
    if (lineOutcome.errorType != ErrorTypeNone)
        error_.Set(lineOutcome);
    serial_port::SetQueueSizes(port_, kDriverQueueBytes, kDriverQueueBytes);
    return error_.Type();
}

void CSerialDevice::Close()
{
    std::lock_guard<std::mutex> lock(portLock_);
    CloseLocked();
}

void CSerialDevice::CloseLocked()
{
    serial_port::Port* closing = port_;
    SetPort(nullptr);
    serial_port::Close(closing);
}

void CSerialDevice::SetPort(serial_port::Port* port)
{
    std::lock_guard<std::mutex> lock(handleLock_);
    port_ = port;
}

void CSerialDevice::AbortTransfers()
{
    std::lock_guard<std::mutex> lock(handleLock_);
    serial_port::AbortTransfers(port_);
}

uint32_t CSerialDevice::ApplyLineSettings()
{
    std::lock_guard<std::mutex> lock(portLock_);
    return ApplyLineSettingsLocked();
}

uint32_t CSerialDevice::ApplyLineSettingsLocked()
{
    error_.Reset();
    if (port_ == nullptr)
        return PortClosedResult();
    LineSettings settings;
    {
        std::lock_guard<std::mutex> lock(settingsLock_);
        settings = lineSettings_;
    }
    if (!serial_port::SetLineSettings(port_, settings))
        return RecordOsFailure();
    return ErrorTypeNone;
}

uint32_t CSerialDevice::ApplyTimeouts()
{
    std::lock_guard<std::mutex> lock(portLock_);
    return ApplyTimeoutsLocked();
}

uint32_t CSerialDevice::ApplyTimeoutsLocked()
{
    error_.Reset();
    if (port_ == nullptr)
        return PortClosedResult();
    if (!serial_port::SetTimeouts(port_, CurrentTimeouts()))
        return RecordOsFailure();
    return ErrorTypeNone;
}

uint32_t CSerialDevice::Purge()
{
    std::lock_guard<std::mutex> lock(portLock_);
    return PurgeLocked();
}

uint32_t CSerialDevice::PurgeLocked()
{
    error_.Reset();
    if (port_ == nullptr)
        return PortClosedResult();
    if (!serial_port::Purge(port_))
        return RecordOsFailure();
    return ErrorTypeNone;
}

uint32_t CSerialDevice::Write(const uint8_t* buffer, uint32_t count)
{
    std::lock_guard<std::mutex> lock(portLock_);
    error_.Reset();
    if (port_ == nullptr)
        return PortClosedResult();
    uint32_t written = 0;
    const bool ok = serial_port::Write(port_, buffer, count, &written);
    error_.TransferEnded(written, count, ResultWriteIncomplete, ok && written == count ? 0 : serial_port::LastError());
    OnWritten(buffer, count, written);
    return error_.Type();
}

uint32_t CSerialDevice::Read(uint8_t* buffer, uint32_t count)
{
    uint32_t received = 0;
    return Read(buffer, count, &received);
}

uint32_t CSerialDevice::Read(uint8_t* buffer, uint32_t count, uint32_t* receivedOut)
{
    std::lock_guard<std::mutex> lock(portLock_);
    error_.Reset();
    uint32_t& received = *receivedOut;
    received = 0;
    if (port_ == nullptr)
        return PortClosedResult();
    const bool ok = serial_port::Read(port_, buffer, count, &received);
    error_.TransferEnded(received, count, ResultReadIncomplete, ok && received == count ? 0 : serial_port::LastError());
    OnRead(buffer, count, received);
    return error_.Type();
}

void CSerialDevice::OnWritten(const uint8_t*, uint32_t, uint32_t) {}
void CSerialDevice::OnRead(const uint8_t*, uint32_t, uint32_t) {}

}  // namespace pk

// One serial port opened by number, driven by blocking reads and writes under the port's
// time-outs. Every operation but Close records its outcome in `error_` and returns the
// resulting error type (0 = success).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/transport/error_triple.h"
#include "core/transport/serial_port.h"

namespace pk {

class CSerialDevice {
public:
    CSerialDevice() = default;
    virtual ~CSerialDevice();
    CSerialDevice(const CSerialDevice&) = delete;
    CSerialDevice& operator=(const CSerialDevice&) = delete;

    uint32_t Open(uint32_t portNumber);
    void Close();
    uint32_t ApplyLineSettings();
    uint32_t ApplyTimeouts();
    uint32_t Purge();
    uint32_t Write(const uint8_t* buffer, uint32_t count);
    uint32_t Read(uint8_t* buffer, uint32_t count);
    // The same, telling how many bytes arrived (also when fewer than asked for).
    uint32_t Read(uint8_t* buffer, uint32_t count, uint32_t* received);
    bool IsOpen() const;
    // The system's code for the latest open that failed in the system (0 after one that did
    // not): kept beside the error triple, which leaves it out of an open failure.
    uint32_t OpenOsError() const { return openOsError_.load(); }
    // Ends a transfer in progress on another thread at once, and fails every later one,
    // until the port is closed: what lets a stop end promptly instead of after a read's
    // time-outs. Does nothing on a closed port.
    void AbortTransfers();

    // Called at the end of every transfer that reached the OS.
    virtual void OnWritten(const uint8_t* buffer, uint32_t requested, uint32_t written);
    virtual void OnRead(const uint8_t* buffer, uint32_t requested, uint32_t read);

    // The port number that the connection dialog preselects; no port operation changes it.
    uint32_t portNumber = 1;
    // Settings reach the port only through ApplyLineSettings and ApplyTimeouts. Change them
    // before the port is used, or through the Set* helpers, which never wait for a transfer.
    PortTimeouts timeouts;
    LineSettings lineSettings_;
    ErrorTriple error_;

    void SetLineSpeed(uint32_t baudRate);
    void SetReadTimeouts(uint32_t interval, uint32_t totalConstant);
    void SetByteTimeout(uint32_t interval);
    PortTimeouts CurrentTimeouts() const;
    LineSettings CurrentLineSettings() const;

protected:
    uint32_t OpenLocked(uint32_t portNumber);
    uint32_t ApplyLineSettingsLocked();
    uint32_t ApplyTimeoutsLocked();
    uint32_t PurgeLocked();
    void CloseLocked();

    // Held by every operation for its whole duration, so that a Close from another thread
    // waits for a transfer in progress instead of pulling the handle from under it.
    mutable std::mutex portLock_;

private:
    void SetPort(serial_port::Port* port);

    uint32_t PortClosedResult();
    uint32_t RecordOsFailure();

    serial_port::Port* port_ = nullptr;
    std::atomic<uint32_t> openOsError_{0};
    // Guards port_ itself, for AbortTransfers and IsOpen, which must not wait for the port
    // lock that a transfer holds. Changes of port_ take both locks.
    mutable std::mutex handleLock_;
    // Guards timeouts and lineSettings_ between the Set* helpers and their use; taken after
    // the port lock, never before it.
    mutable std::mutex settingsLock_;
};

}  // namespace pk

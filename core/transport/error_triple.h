// The driver's one error state. Every port operation starts by clearing it and leaves its
// outcome behind; the worker and the driver object pass the three fields on unchanged.
// Each field is one 32-bit word; one thread writes and others read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace pk {

enum ErrorType : uint32_t {
    ErrorTypeNone = 0,
    ErrorTypeDriver = 1,  // resultCode holds a driver result code
    ErrorTypeSystem = 2,  // win32ErrorCode holds the failed OS call's error code
    ErrorTypeDevice = 4,  // resultCode holds the device's error byte
};

enum ResultCode : uint32_t {
    ResultOk = 0,
    ResultNoLink = 1,
    ResultOpenFailed = 2,
    ResultPortClosed = 4,
    ResultWriteIncomplete = 10,
    ResultReadIncomplete = 11,
    ResultThreadFailed = 12,
    ResultAlreadyOpen = 273,
};

struct ErrorSnapshot {
    uint32_t resultCode = 0;
    uint32_t win32ErrorCode = 0;
    uint32_t errorType = 0;

    bool operator==(const ErrorSnapshot& o) const
    {
        return resultCode == o.resultCode && win32ErrorCode == o.win32ErrorCode &&
               errorType == o.errorType;
    }
};

// The outcome is read and written as one value, under a lock of its own that nothing else
// takes, so a reader never sees a mix of two outcomes. Writers say what happened.
class ErrorTriple {
public:
    ErrorSnapshot Load() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return value_;
    }
    uint32_t Type() const { return Load().errorType; }

    // An operation succeeded.
    void Reset() { Set({}); }
    // An outcome passed on unchanged (one recorded earlier, or a test's).
    void Set(const ErrorSnapshot& outcome)
    {
        std::lock_guard<std::mutex> guard(lock_);
        value_ = outcome;
    }
    void Set(uint32_t result, uint32_t osError, uint32_t type) { Set(ErrorSnapshot{result, osError, type}); }

    // A failure of the driver's own (type 1) that no OS call reported.
    void DriverFailed(ResultCode result) { Set(result, 0, ErrorTypeDriver); }
    // An OS call failed with `osError` (0: it reported none): type 2 when there is a code;
    // the result code stays as the operation set it.
    void OsCallFailed(uint32_t osError)
    {
        Update([osError](ErrorSnapshot& e) {
            e.win32ErrorCode = osError;
            e.errorType = osError != 0 ? ErrorTypeSystem : ErrorTypeNone;
        });
    }
    // A write or read moved `done` of `wanted` bytes. `osError` is the code that a failed or
    // short call left (0 when there was none or it reported none): with a code the failure is
    // the system's; a short transfer without one is the driver's.
    void TransferEnded(size_t done, size_t wanted, ResultCode shortResult, uint32_t osError)
    {
        const uint32_t result = done != wanted ? shortResult : ResultOk;
        const uint32_t type = osError != 0 ? ErrorTypeSystem : result != ResultOk ? ErrorTypeDriver : ErrorTypeNone;
        Set(result, osError, type);
    }
    // A port that could not be opened, or a request that every attempt left unanswered: a
    // driver failure that keeps the OS code of the last failed call.
    void OpenFailedKeepingOsError() { KeepOsError(ResultOpenFailed, ErrorTypeDriver); }
    void NoAnswerKeepingOsError() { KeepOsError(ResultNoLink, ErrorTypeDriver); }
    // The device answered with error byte `code` (type 4).
    void DeviceRefused(uint8_t code) { KeepOsError(code, ErrorTypeDevice); }

private:
    void KeepOsError(uint32_t result, uint32_t type)
    {
        Update([=](ErrorSnapshot& e) {
            e.resultCode = result;
            e.errorType = type;
        });
    }
    template <typename Change>
    void Update(Change change)
    {
        std::lock_guard<std::mutex> guard(lock_);
        change(value_);
    }

    mutable std::mutex lock_;
    ErrorSnapshot value_;
};

}  // namespace pk

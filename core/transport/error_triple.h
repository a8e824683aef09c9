// The driver's one error state. Every port operation starts by clearing it and leaves its
// outcome behind; the worker and the driver object pass the three fields on unchanged.
// Each field is one aligned 32-bit word, written by one thread and read by others as a
// snapshot, so the fields are atomics with relaxed ordering.
#pragma once

#include <atomic>
#include <cstdint>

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

struct ErrorTriple {
    std::atomic<uint32_t> resultCode{0};
    std::atomic<uint32_t> win32ErrorCode{0};
    std::atomic<uint32_t> errorType{0};

    void Reset() { Set(0, 0, 0); }

    void Set(uint32_t result, uint32_t osError, uint32_t type)
    {
        resultCode.store(result, std::memory_order_relaxed);
        win32ErrorCode.store(osError, std::memory_order_relaxed);
        errorType.store(type, std::memory_order_relaxed);
    }

    void Set(const ErrorSnapshot& s) { Set(s.resultCode, s.win32ErrorCode, s.errorType); }

    ErrorSnapshot Load() const
    {
        return {resultCode.load(std::memory_order_relaxed),
                win32ErrorCode.load(std::memory_order_relaxed),
                errorType.load(std::memory_order_relaxed)};
    }

    uint32_t Type() const { return errorType.load(std::memory_order_relaxed); }
};

}  // namespace pk

// Win32 back end: a thin mapping of each operation onto the Comm API. Transfers are
// overlapped underneath, waited for at once, so that they keep the meaning of synchronous
// calls under COMMTIMEOUTS and yet another thread can end them: a synchronous read on a
// serial port cannot be cancelled everywhere (Wine ignores CancelIoEx and
// CancelSynchronousIo for it), an overlapped one can.
#include "serial_port.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

namespace pk {
namespace serial_port {

struct Port {
    HANDLE handle = INVALID_HANDLE_VALUE;
    HANDLE transferDone = nullptr;  // manual-reset, signalled when a transfer completes
    HANDLE aborted = nullptr;       // manual-reset, set by AbortTransfers and never reset
    // The same fact, read without a call into the system: under Wine every wait, even one
    // that does not block, is a round trip to its server, and a transfer starts often.
    std::atomic<bool> abortRequested{false};
};

namespace {
thread_local uint32_t t_lastError = 0;

bool Fail()
{
    t_lastError = GetLastError();
    return false;
}

bool FailWith(DWORD code)
{
    t_lastError = code;
    return false;
}

// Starts one overlapped transfer with `begin(overlapped)` (ReadFile or WriteFile) and waits
// for its end, as a synchronous call would, unless the port is aborted meanwhile.
template <class Begin>
bool Transfer(Port* port, Begin begin, uint32_t* done)
{
    *done = 0;
    // An abort set after this look still ends the wait below, through the event.
    if (port->abortRequested.load(std::memory_order_acquire))
        return FailWith(ERROR_OPERATION_ABORTED);
    OVERLAPPED overlapped{};
    overlapped.hEvent = port->transferDone;
    bool abortedFirst = false;
    if (!begin(&overlapped)) {
        if (GetLastError() != ERROR_IO_PENDING)
            return Fail();
        const HANDLE waits[2] = {port->transferDone, port->aborted};
        abortedFirst = WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0;
        if (abortedFirst)
            CancelIoEx(port->handle, &overlapped);
    }
    // A transfer that completed at once (a write the system took whole, bytes already
    // waiting) needs no wait: its result is final.
    DWORD count = 0;
    // A transfer ended by its time-outs succeeds with what it moved, as a synchronous one
    // does; Wine reports that end of an overlapped one as ERROR_TIMEOUT.
    const BOOL ok = GetOverlappedResult(port->handle, &overlapped, &count, TRUE) || GetLastError() == ERROR_TIMEOUT;
    *done = count;
    if (abortedFirst)
        return FailWith(ERROR_OPERATION_ABORTED);
    if (!ok)
        return Fail();
    t_lastError = 0;
    return true;
}
}  // namespace

std::string PortPath(unsigned portNumber)
{
    char path[32];
    std::snprintf(path, sizeof path, "\\\\.\\COM%u", portNumber);
    return path;
}

Port* Open(unsigned portNumber, uint32_t* osError)
{
    wchar_t path[32];
    std::swprintf(path, 32, L"\\\\.\\COM%u", portNumber);
    const HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *osError = GetLastError();
        return nullptr;
    }
    Port* port = new Port;
    port->handle = handle;
    port->transferDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    port->aborted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (port->transferDone == nullptr || port->aborted == nullptr) {
        *osError = GetLastError();
        Close(port);
        return nullptr;
    }
    *osError = 0;
    return port;
}

void Close(Port* port)
{
    if (port == nullptr)
        return;
    CloseHandle(port->handle);
    if (port->transferDone != nullptr)
        CloseHandle(port->transferDone);
    if (port->aborted != nullptr)
        CloseHandle(port->aborted);
    delete port;
}

bool SetLineSettings(Port* port, const LineSettings& s)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port->handle, &dcb))
        return Fail();
    dcb.BaudRate = s.baudRate;
    dcb.ByteSize = s.byteSize;
    dcb.Parity = s.parity;
    dcb.StopBits = s.stopBits;
    if (!SetCommState(port->handle, &dcb))
        return Fail();
    return true;
}

bool GetLineSettings(Port* port, LineSettings* s)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(port->handle, &dcb))
        return Fail();
    s->baudRate = dcb.BaudRate;
    s->byteSize = dcb.ByteSize;
    s->parity = dcb.Parity;
    s->stopBits = dcb.StopBits;
    return true;
}

bool SetTimeouts(Port* port, const PortTimeouts& t)
{
    COMMTIMEOUTS ct{t.readIntervalTimeout, t.readTotalTimeoutMultiplier, t.readTotalTimeoutConstant,
                    t.writeTotalTimeoutMultiplier, t.writeTotalTimeoutConstant};
    if (!SetCommTimeouts(port->handle, &ct))
        return Fail();
    return true;
}

bool SetQueueSizes(Port* port, uint32_t inputBytes, uint32_t outputBytes)
{
    if (!SetupComm(port->handle, inputBytes, outputBytes))
        return Fail();
    return true;
}

bool Purge(Port* port)
{
    if (!PurgeComm(port->handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
        return Fail();
    return true;
}

bool Write(Port* port, const uint8_t* buffer, uint32_t count, uint32_t* written)
{
    return Transfer(
        port, [&](OVERLAPPED* o) { return WriteFile(port->handle, buffer, count, nullptr, o) != FALSE; }, written);
}

bool Read(Port* port, uint8_t* buffer, uint32_t count, uint32_t* read)
{
    return Transfer(
        port, [&](OVERLAPPED* o) { return ReadFile(port->handle, buffer, count, nullptr, o) != FALSE; }, read);
}

void AbortTransfers(Port* port)
{
    if (port == nullptr)
        return;
    port->abortRequested.store(true, std::memory_order_release);
    SetEvent(port->aborted);
}

uint32_t AbortedError()
{
    return ERROR_OPERATION_ABORTED;
}

uint32_t LastError()
{
    return t_lastError;
}

bool IsAccessDenied(uint32_t osError)
{
    return osError == ERROR_ACCESS_DENIED;
}

}  // namespace serial_port
}  // namespace pk

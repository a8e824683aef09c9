// Win32 back end: a thin mapping of each operation onto the Comm API.
#include "serial_port.h"

#include <windows.h>

#include <cstdio>

namespace pk {
namespace serial_port {

struct Port {
    HANDLE handle = INVALID_HANDLE_VALUE;
};

namespace {
// Kept per thread, so LastError must be asked on the thread whose call failed. Open reports
// through its own parameter instead, and of the other calls only a successful Read or Write resets
// this to 0.
thread_local uint32_t t_lastError = 0;

// Must run directly after the failing call, before another Win32 call can replace the error code.
bool Fail()
{
    t_lastError = GetLastError();
    return false;
}
}  // namespace

// The device prefix is needed from COM10 upwards, where the bare name does not open; port 12 gives
// \\.\COM12.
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
    // Share mode 0 makes the port exclusive: opening it again while it is held fails with access
    // denied, which IsAccessDenied recognizes. Without the overlapped flag, reads and writes
    // block.
    const HANDLE handle = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *osError = GetLastError();
        return nullptr;
    }
    *osError = 0;
    Port* port = new Port;
    port->handle = handle;
    return port;
}

void Close(Port* port)
{
    if (port == nullptr)
        return;
    CloseHandle(port->handle);
    delete port;
}

bool SetLineSettings(Port* port, const LineSettings& s)
{
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // The current state is read first, so that fields not set below, such as flow control, keep
    // their values.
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
    // Filled by position in the order COMMTIMEOUTS declares. With a read multiplier of 2 and a
    // constant of 50, a 10-byte read may take 2 * 10 + 50 = 70 ms in total.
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
    // Ends pending transfers and discards both queues, so bytes not yet sent are lost.
    if (!PurgeComm(port->handle, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR))
        return Fail();
    return true;
}

bool Write(Port* port, const uint8_t* buffer, uint32_t count, uint32_t* written)
{
    DWORD done = 0;
    const BOOL ok = WriteFile(port->handle, buffer, count, &done, nullptr);
    *written = done;
    if (!ok)
        return Fail();
    t_lastError = 0;
    return true;
}

// A timeout is not a failure: the result is true with fewer bytes than asked for, possibly none,
// so callers must check the count.
bool Read(Port* port, uint8_t* buffer, uint32_t count, uint32_t* read)
{
    DWORD done = 0;
    const BOOL ok = ReadFile(port->handle, buffer, count, &done, nullptr);
    *read = done;
    if (!ok)
        return Fail();
    t_lastError = 0;
    return true;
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

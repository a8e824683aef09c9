// One API over the platform's serial ports: Win32 handles on Windows, terminal devices
// on POSIX. Each call maps to one OS operation; a call that returns false leaves the
// platform's error code for LastError() on the calling thread.
//
// POSIX mapping of port numbers: COMn is the file "COMn" in the folder named by
// SetPortDirectory() or, when none is set, by the environment variable PK_SERIAL_DIR;
// without either, COMn is /dev/ttyS(n-1). Tests point the folder at links to
// pseudo-terminals. The read and write time-outs behave as on Windows.
#pragma once

#include <cstdint>
#include <string>

#ifndef _WIN32
#include <termios.h>
#endif

namespace pk {

// The defaults are the device's line: 8 data bits, no parity, one stop bit.
struct LineSettings {
    uint32_t baudRate = 9600;
    uint8_t byteSize = 8;
    uint8_t parity = 0;    // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t stopBits = 0;  // 0 one, 1 one and a half, 2 two
};

// Milliseconds, in the order of the Win32 COMMTIMEOUTS record; 0 disables a limit.
struct PortTimeouts {
    uint32_t readIntervalTimeout = 50;
    uint32_t readTotalTimeoutMultiplier = 50;
    uint32_t readTotalTimeoutConstant = 100;
    uint32_t writeTotalTimeoutMultiplier = 50;
    uint32_t writeTotalTimeoutConstant = 100;
};

namespace serial_port {

struct Port;  // one open port of the platform

// The OS path of port n, e.g. "\\.\COM12" on Windows.
std::string PortPath(unsigned portNumber);

// Opens port n for reading and writing, exclusively. Returns nullptr on failure, with the
// OS error code in *osError.
Port* Open(unsigned portNumber, uint32_t* osError);
void Close(Port* port);

// Reads the port's line settings record, replaces speed, data bits, parity and stop bits,
// and writes it back: flow control and every other setting stay as they were.
bool SetLineSettings(Port* port, const LineSettings& settings);
bool GetLineSettings(Port* port, LineSettings* settings);
bool SetTimeouts(Port* port, const PortTimeouts& timeouts);
bool SetQueueSizes(Port* port, uint32_t inputBytes, uint32_t outputBytes);
// Aborts pending transfers and clears both buffers.
bool Purge(Port* port);
// Synchronous transfers under the port's time-outs. A transfer that ends by time-out
// succeeds with the count transferred so far.
bool Write(Port* port, const uint8_t* buffer, uint32_t count, uint32_t* written);
bool Read(Port* port, uint8_t* buffer, uint32_t count, uint32_t* read);
// Ends a transfer in progress at once, from any thread, and makes every later transfer on
// this port fail at once (AbortedError()) until it is closed. It is the one call that may
// overlap another call on the same port; the caller keeps the port open meanwhile.
void AbortTransfers(Port* port);
// The error code of a transfer ended by AbortTransfers.
uint32_t AbortedError();

uint32_t LastError();
// True when an open failed because another handle holds the port.
bool IsAccessDenied(uint32_t osError);

#ifndef _WIN32
void SetPortDirectory(const std::string& directory);
// Replaces speed, data bits, parity and stop bits in a terminal record and nothing else.
// False for a value the terminal cannot express.
bool ApplyLineSettingsToTermios(const LineSettings& settings, termios* tio);
#endif

}  // namespace serial_port
}  // namespace pk

#include "foreign_line.h"

#include <windows.h>

#include "core/transport/serial_port.h"

namespace pk::test {

// A Windows port keeps every DCB field that SetCommState is not given, and Open gives it only
// speed, data bits, parity and stop bits.
const bool kOpenKeepsXonXoffOutput = true;

namespace {

// The port's DCB through a handle of its own; `change` says whether to write it back. Windows
// gives no second handle to a port in use, so the port must be closed.
template <class Change>
bool WithDcb(unsigned portNumber, Change change)
{
    HANDLE h = CreateFileA(serial_port::PortPath(portNumber).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    bool ok = GetCommState(h, &dcb) != FALSE;
    if (ok && change(dcb))
        ok = SetCommState(h, &dcb) != FALSE;
    CloseHandle(h);
    return ok;
}

}  // namespace

bool SetFlowControl(unsigned portNumber, bool on)
{
    return WithDcb(portNumber, [on](DCB& dcb) {
        dcb.fOutxCtsFlow = on;
        dcb.fRtsControl = on ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
        dcb.fOutX = on;
        dcb.fInX = on;
        return true;
    });
}

std::optional<ForeignLine> ReadForeignLine(unsigned portNumber)
{
    std::optional<ForeignLine> line;
    WithDcb(portNumber, [&line](DCB& dcb) {
        // Wine reports the RTS side of a terminal's hardware flow control as merely enabled, so
        // the CTS side stands for both.
        line = ForeignLine{dcb.BaudRate, dcb.StopBits == TWOSTOPBITS, dcb.fOutxCtsFlow != 0, dcb.fOutX != 0,
                           dcb.fInX != 0};
        return false;
    });
    return line;
}

}  // namespace pk::test

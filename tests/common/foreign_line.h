// A port's line as another program sets and sees it, past the serial back end: through the
// terminal record natively, through the DCB under Windows. Both work on a closed port.
#pragma once

#include <cstdint>
#include <optional>

namespace pk::test {

struct ForeignLine {
    uint32_t baudRate;
    bool twoStopBits;
    bool rtsCtsFlow;     // hardware flow control, both directions
    bool xonXoffOutput;  // the device's XOFF stops what the port sends
    bool xonXoffInput;   // the port sends XOFF when its input fills up
};

// Turns hardware and XON/XOFF flow control on or off on port n.
bool SetFlowControl(unsigned portNumber, bool on);
std::optional<ForeignLine> ReadForeignLine(unsigned portNumber);

// Whether flow control that another program left on survives an Open in every part: see the
// back ends' files for why they differ in XON/XOFF output control.
extern const bool kOpenKeepsXonXoffOutput;

}  // namespace pk::test

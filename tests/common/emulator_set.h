// Emulators that tests talk to, each behind a COM port number. Natively they run in the
// test process on pseudo-terminals; under Wine, run-under-wine.sh starts them and links
// them into the prefix before the test program starts.
#pragma once

namespace pk::test {

enum class EmulatorKind {
    Ok,       // answers every request at 9600 bit/s
    Silent,   // never answers
    Tenth,    // answers only every tenth request
    Slow,     // answers 300 ms late
    Partial,  // sends only the first part of each answer
    Flaky,    // corrupts, cuts or garbles some answers
    Missing,  // no port at all
    Named19200,  // answers every request at 19200 bit/s, with the name kNamed19200Name
    // A port that exists but refuses to open, as one another program holds does. Natively it
    // is exactly that: an emulator's port that the set holds open itself. Wine lets a second
    // handle open a serial port, so there it is a link that leads to a folder, which Wine
    // refuses with the error Windows gives for a port in use.
    Denied,
    Corrupt,  // answers every request at 9600 bit/s with a wrong checksum
    // Devices and lines that test whether a host takes only the answer to its own request.
    // Under Wine these exist only when the runner is given --answer-faults.
    Late,              // answers 3, 6, 9, ... leave 400 ms late (9600 bit/s)
    NoEcho,            // every answer carries sequence 0 instead of the request's
    EchoLine,          // a line that hands every byte back and has no device on it
    LostFirstAnswers,  // the first answer to 0x76, 0x78 and 0x03 each is lost after the device acted
    BadBlock,          // memory block 2 of every memory is refused with error 0x33
};

// The name of the Named19200 emulator, UTF-8; the device sends it in Windows-1251.
inline constexpr char kNamed19200Name[] = "Кестра 19200";

class EmulatorSet {
public:
    EmulatorSet();
    ~EmulatorSet();
    EmulatorSet(const EmulatorSet&) = delete;
    EmulatorSet& operator=(const EmulatorSet&) = delete;

    // The COM number of that emulator; 0 when it cannot be had.
    unsigned Port(EmulatorKind kind);

private:
    struct State;
    State* state_;
};

}  // namespace pk::test

// The pseudo-terminal the emulator serves: the host opens the slave as its serial port, the
// emulator reads and writes the master.
// The emulator keeps a slave descriptor of its own open all the time: while one is open the
// master never reports EIO when the host closes its port, and it lets the emulator read the
// line settings the host chose.
#pragma once

#include <cstdint>
#include <string>

namespace pk::emu {

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // Opens a master in non-blocking mode and puts the slave in raw mode.
    bool Open(std::string* error);
    void Close();

    int MasterFd() const;
    const std::string& SlavePath() const;
    // The output speed the host last set on its port; 0 when it is unknown or unsupported.
    uint32_t HostBaud() const;

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slavePath_;
};

}  // namespace pk::emu

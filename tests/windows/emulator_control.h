// Changes an emulator while a test runs, through run-under-wine.sh --control: the request
// goes as a file into the folder the runner watches, and the runner answers by renaming it.
#pragma once

#include <chrono>
#include <string>

namespace pk::test {

class EmulatorControl {
public:
    EmulatorControl();

    // False when the runner offers no control (started without --control).
    bool Available() const { return !folder_.empty(); }

    // "unplug": the emulator on `port` is killed; "silence": it stops and hears nothing more;
    // "replug": a fresh emulator takes the port. True once the runner has carried it out.
    bool Request(const std::string& action, unsigned port,
                 std::chrono::milliseconds limit = std::chrono::seconds(30));

private:
    std::string folder_;
    unsigned sent_ = 0;
};

// The port number in the environment variable `name`; 0 when it is not set.
unsigned PortFromEnvironment(const char* name);

}  // namespace pk::test

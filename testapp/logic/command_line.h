// The test program's command line: "Register"/"Regserver",
// "Unregister"/"Unregserver", "Embedding"/"Automation", after "/" or "-", in any case.
// Portable.
#pragma once

#include <string>
#include <vector>

namespace pk::testapp {

enum class StartAction {
    ShowWindow,  // no switch of the three groups
    Register,
    Unregister,
    Embedding,   // also "Automation"
};

// The switches among `arguments` (the program name excluded). Register and unregister win
// over embedding; the first of register and unregister wins over the other. Other switches
// and plain words are ignored.
StartAction ParseCommandLine(const std::vector<std::wstring>& arguments);

}  // namespace pk::testapp

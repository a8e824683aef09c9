// pk17 run in the test process against a factory-fresh emulator on a pseudo-terminal,
// linked as one port number in a folder of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "pk17_run.h"
#include "pty/pty_emulator.h"
#include "pty_fixture.h"

namespace pk::test {

class Pk17EmulatorTest : public testing::Test {
protected:
    explicit Pk17EmulatorTest(unsigned emulatorPort) : emulatorPort_(emulatorPort) {}

    void SetUp() override
    {
        emu::EmulatorOptions options;
        options.linkPath = folder_.LinkPath(emulatorPort_);
        emulator_ = std::make_unique<emu::PtyEmulator>(options);
        std::string why;
        ASSERT_TRUE(emulator_->Start(&why)) << why;
    }

    // pk17 with `--port port` after the arguments; an empty port: the arguments name it.
    static ToolRun RunOnPort(std::vector<std::string> arguments, const std::string& port)
    {
        if (!port.empty())
            arguments.insert(arguments.end(), {"--port", port});
        return RunTool(arguments);
    }

    const unsigned emulatorPort_;
    PortFolder folder_;
    std::unique_ptr<emu::PtyEmulator> emulator_;
};

}  // namespace pk::test

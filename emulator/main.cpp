// PeltaKestra17Emu: the controller emulator as a program, for the driver under Wine and for
// benchmarks.
#include <signal.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "pty/pty_emulator.h"

int main(int argc, char** argv)
{
    using namespace pk::emu;

    const std::string program = argc > 0 ? argv[0] : "PeltaKestra17Emu";
    const CommandLine commandLine = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    if (commandLine.action == CommandLineAction::ShowHelp) {
        std::fputs(UsageText(program).c_str(), stdout);
        return 0;
    }
    if (commandLine.action == CommandLineAction::Fail) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help'.\n", program.c_str(), commandLine.error.c_str(),
                     program.c_str());
        return 2;
    }

    // Blocked before the serving thread exists so that it inherits the mask and the signals
    // reach only sigwait below, where shutting down is safe.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    PtyEmulator emulator(commandLine.options);
    std::string error;
    if (!emulator.Start(&error)) {
        std::fprintf(stderr, "%s: %s\n", program.c_str(), error.c_str());
        return 1;
    }
    std::printf("%s\n", emulator.SlavePath().c_str());
    std::fflush(stdout);

    int received = 0;
    sigwait(&stopSignals, &received);
    emulator.Stop();
    return 0;
}

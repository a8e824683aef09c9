/*
 * Gives the subcommands one way to report failures: ConnectSession opens the port, CheckOutcome
 * judges an answer, and both pass their errors to Fail, which prints the message and hands the
 * exit code back. Callers test that code as a condition, so ExitOk has to be zero.
 */
#include "command_context.h"

#include "core/transport/serial_port.h"
#include "device_texts.h"
#include "log_text.h"
#include "port_open_failure.h"

namespace pk::cli {

// The index counts from the first word, the command name included, so the argument right after the
// name is 1. The pointer refers into the invocation.
const std::string* CommandContext::Argument(size_t index) const
{
    return index < invocation.words.size() ? &invocation.words[index] : nullptr;
}

void CommandContext::Print(const std::string& text) const
{
    std::fputs(text.c_str(), out);
}

int CommandContext::Fail(int code, const std::string& message) const
{
    std::fprintf(err, "pk17: %s\n", EscapeControlCharacters(message).c_str());
    return code;
}

int ConnectSession(const CommandContext& context, CDeviceSession& session)
{
    if (session.Connect(context.settings) == ErrorTypeNone)
        return ExitOk;
    const unsigned number = context.settings.portNumber;
    const std::string port = context.portPath.empty()
                                 ? "port " + std::to_string(number) + " (" + serial_port::PortPath(number) + ")"
                                 : context.portPath;
    // One snapshot serves both the test and the message, so they describe the same error.
    const ErrorSnapshot error = session.error_.Load();
    if (error.errorType == ErrorTypeDriver && error.resultCode == ResultOpenFailed)
        return context.Fail(ExitPortFailed, "cannot open " + port + ": " + PortOpenFailureReason(session.OpenOsError()));
    return context.Fail(ExitPortFailed, port + ": " + ErrorTripleText(error));
}

int CheckOutcome(const CommandContext& context, const RequestOutcome& outcome, const std::string& what)
{
    if (!outcome.answered)
        return context.Fail(ExitNoAnswer, what + ": " + ErrorTripleText(outcome.error) +
                                              UnrepeatedRequestHint(outcome.Command()));
    // This is a notice, not a failure: it goes to err and leaves the exit code alone.
    if (outcome.confirmedAtNewSpeed)
        std::fprintf(context.err, "pk17: %s: %s\n", what.c_str(),
                     ConfirmedAtNewSpeedText(outcome.request.data(), outcome.request.size()).c_str());
    if (outcome.DeviceFailed()) {
        // Relies on DeviceFailed() being true only when deviceError holds a value.
        const uint8_t code = *outcome.decoded.deviceError;
        return context.Fail(ExitDeviceError,
                            what + ": device error " + std::to_string(code) + ": " + DeviceErrorText(code));
    }
    return ExitOk;
}

}  // namespace pk::cli

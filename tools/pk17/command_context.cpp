#include "command_context.h"

#include "device_texts.h"

namespace pk::cli {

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
    std::fprintf(err, "pk17: %s\n", message.c_str());
    return code;
}

int ConnectSession(const CommandContext& context, CDeviceSession& session)
{
    if (session.Connect(context.settings) == ErrorTypeNone)
        return ExitOk;
    return context.Fail(ExitPortFailed, "port " + std::to_string(context.settings.portNumber) + ": " +
                                             ErrorTripleText(session.error.Load()));
}

int CheckOutcome(const CommandContext& context, const RequestOutcome& outcome, const std::string& what)
{
    if (!outcome.answered)
        return context.Fail(ExitNoAnswer, what + ": " + ErrorTripleText(outcome.error) +
                                              UnrepeatedRequestHint(outcome.Command()));
    if (outcome.confirmedAtNewSpeed)
        std::fprintf(context.err, "pk17: %s: %s\n", what.c_str(),
                     ConfirmedAtNewSpeedText(outcome.request.data(), outcome.request.size()).c_str());
    if (outcome.DeviceFailed()) {
        const uint8_t code = *outcome.decoded.deviceError;
        return context.Fail(ExitDeviceError,
                            what + ": device error " + std::to_string(code) + ": " + DeviceErrorText(code));
    }
    return ExitOk;
}

}  // namespace pk::cli

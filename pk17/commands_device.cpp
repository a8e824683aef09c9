// The short commands: one request, one answer, printed in words or as JSON.
#include <map>

#include "command_context.h"
#include "device_texts.h"
#include "hex_text.h"
#include "json_writer.h"
#include "core/device/request_builders.h"
#include "core/device/device_identity.h"
#include "core/device/device_reports.h"
#include "core/protocol/frame.h"

namespace pk::cli {

namespace {

std::string Line(const std::string& label, const std::string& value)
{
    return label + ": " + value + "\n";
}

// The count includes the command name, so 1 means that the command takes no arguments.
int RequireArguments(const CommandContext& context, size_t count, const std::string& usage)
{
    if (context.invocation.words.size() != count)
        return context.Fail(ExitUsage, "usage: pk17 " + usage);
    return ExitOk;
}

// Prints the first relay event of the answer. RunRelays ends here for queries and changes alike,
// so after "set" or "pulse" the user sees the states the device reported, not the ones requested.
int PrintRelays(const CommandContext& context, const RequestOutcome& outcome)
{
    for (const DecodedEvent& event : outcome.decoded.events) {
        if (const auto* relays = std::get_if<GetRelayStateEvent>(&event)) {
            const uint8_t states[4] = {relays->relay1, relays->relay2, relays->relay3, relays->relay4};
            if (context.json) {
                JsonWriter json;
                json.BeginObject().Key("relays").BeginArray();
                // The position in the array tells the relay: states 1, 0, 0, 1 print as true,
                // false, false, true for relays 1 to 4.
                for (uint8_t s : states)
                    json.Boolean(s != 0);
                json.EndArray().EndObject();
                context.Print(json.Text() + "\n");
            } else {
                for (int i = 0; i < 4; ++i)
                    context.Print(Line("relay " + std::to_string(i + 1), RelayStateText(states[i] != 0)));
            }
            return ExitOk;
        }
    }
    // An answer can pass CheckOutcome and still carry no relay event; that counts as no answer.
    return context.Fail(ExitNoAnswer, "the relay answer holds no state");
}

}  // namespace

// Shows the order the commands here share: check the arguments, connect, ask, check the outcome,
// print. A usage error therefore ends the command before the port is opened, and each step returns
// its nonzero exit code at once.
int RunInfo(CommandContext& context)
{
    if (int code = RequireArguments(context, 1, "info"))
        return code;
    CDeviceSession session;
    if (int code = ConnectSession(context, session))
        return code;
    const RequestOutcome outcome = session.Ask({kCmdGetDeviceType});
    if (int code = CheckOutcome(context, outcome, "device type"))
        return code;
    // Every device-type answer without a device error carries an identity.
    const IdentityText text = DescribeIdentity(outcome.decoded.identity.value_or(DeviceIdentity{}));
    // Both forms print the same described texts; the serial number stays a number in JSON.
    if (context.json) {
        JsonWriter json;
        json.BeginObject()
            .Key("deviceType").String(text.deviceType)
            .Key("protocolVersion").String(text.protocolVersion)
            .Key("softwareVersion").String(text.softwareVersion)
            .Key("softwareDate").String(text.softwareDate)
            .Key("serialNumber").Unsigned(text.serialNumber)
            .Key("name").String(text.name)
            .EndObject();
        context.Print(json.Text() + "\n");
    } else {
        context.Print(Line("device type", text.deviceType) + Line("protocol version", text.protocolVersion) +
                      Line("software version", text.softwareVersion) + Line("software date", text.softwareDate) +
                      Line("serial number", std::to_string(text.serialNumber)) + Line("name", text.name));
    }
    return ExitOk;
}

int RunState(CommandContext& context)
{
    if (int code = RequireArguments(context, 1, "state"))
        return code;
    CDeviceSession session;
    if (int code = ConnectSession(context, session))
        return code;
    const RequestOutcome outcome = session.Ask({kCmdGetState}, true);
    if (int code = CheckOutcome(context, outcome, "state"))
        return code;
    // A reference into outcome, which therefore has to stay alive until the printing is done.
    const std::optional<DeviceStateReport>& state = outcome.decoded.state;
    if (!state)
        return context.Fail(ExitNoAnswer, "the state answer holds no state");
    if (context.json) {
        JsonWriter json;
        json.BeginObject().Key("state").Integer(state->state).Key("stateText").String(StateName(state->state));
        // JSON and text both walk StateFlagBits(), so a flag added there appears in both, under
        // its key here and its text below. The raw byte follows as flagsByte, which keeps bits
        // without an entry visible.
        json.Key("flags").BeginObject();
        for (const FlagBit& bit : StateFlagBits())
            json.Key(bit.key).Boolean(state->Flag(bit.mask));
        json.EndObject().Key("flagsByte").Integer(state->flags).EndObject();
        context.Print(json.Text() + "\n");
    } else {
        context.Print(Line("state", StateName(state->state)));
        for (const FlagBit& bit : StateFlagBits())
            context.Print(Line(bit.text, state->Flag(bit.mask) ? "1" : "0"));
    }
    return ExitOk;
}

int RunMode(CommandContext& context)
{
    const auto& words = context.invocation.words;
    // The plain query is the default and a valid "set" replaces it. Anything else with more than
    // one word, such as "mode set other", falls through to the usage error.
    Message request{kCmdGetDeviceMode};
    if (words.size() == 3 && words[1] == "set" && words[2] == "main")
        request = SetDeviceModeMessage(kMainModeArgument);
    else if (words.size() == 3 && words[1] == "set" && words[2] == "programming")
        request = SetDeviceModeMessage(kProgrammingModeArgument);
    else if (words.size() != 1)
        return context.Fail(ExitUsage, "usage: pk17 mode [set main|programming]");
    CDeviceSession session;
    if (int code = ConnectSession(context, session))
        return code;
    const RequestOutcome outcome = session.Ask(request);
    if (int code = CheckOutcome(context, outcome, "mode"))
        return code;
    // The same event is looked for after a query and after "set", so the printed mode comes from
    // the device's answer and not from the command line. The first such event ends the search.
    for (const DecodedEvent& event : outcome.decoded.events) {
        const auto* mode = std::get_if<GetDeviceModeEvent>(&event);
        if (mode == nullptr)
            continue;
        // Mode 0 has no reason to show, so both forms leave the reason out; a JSON reader must
        // expect its keys to be absent.
        const bool programming = mode->mode != 0;
        if (context.json) {
            JsonWriter json;
            json.BeginObject().Key("mode").String(ModeName(mode->mode));
            if (programming)
                json.Key("reason").Integer(mode->purpose).Key("reasonText").String(ModeReasonText(mode->purpose));
            json.EndObject();
            context.Print(json.Text() + "\n");
        } else {
            context.Print(Line("mode", ModeName(mode->mode)));
            if (programming)
                context.Print(Line("reason", ModeReasonText(mode->purpose)));
        }
        return ExitOk;
    }
    return context.Fail(ExitNoAnswer, "the mode answer holds no mode");
}

int RunReset(CommandContext& context)
{
    if (int code = RequireArguments(context, 1, "reset"))
        return code;
    CDeviceSession session;
    if (int code = ConnectSession(context, session))
        return code;
    // The content of the answer is not printed, but one must arrive without a device error before
    // "done" appears.
    if (int code = CheckOutcome(context, session.Ask({kCmdReset}, true), "reset"))
        return code;
    context.Print(context.json ? "{\"done\":true}\n" : "done\n");
    return ExitOk;
}

int RunPress(CommandContext& context)
{
    // The accepted words and the button codes they send. The usage text below repeats these words
    // by hand, so a new action has to be added in both places.
    static const std::map<std::string, uint8_t> kActions = {
        {"reset", kButtonReset},          {"power", kButtonPower},          {"power-long", kButtonPowerLong},
        {"delayed-off", kButtonDelayedOff}, {"cancel-off", kButtonCancelOff},
    };
    const auto& words = context.invocation.words;
    // A wrong number of words is treated like an unknown action, which also keeps words[1] from
    // being read when it does not exist.
    const auto action = words.size() == 2 ? kActions.find(words[1]) : kActions.end();
    if (action == kActions.end())
        return context.Fail(ExitUsage, "usage: pk17 press reset|power|power-long|delayed-off|cancel-off");
    CDeviceSession session;
    if (int code = ConnectSession(context, session))
        return code;
    if (int code = CheckOutcome(context, session.Ask(ButtonsControlMessage(action->second)), "press " + words[1]))
        return code;
    context.Print(context.json ? "{\"done\":true}\n" : "done\n");
    return ExitOk;
}

// Builds one of three requests, a query, a lasting change or a timed pulse, before the port is
// opened, then sends it and prints the relay states from the answer.
int RunRelays(CommandContext& context)
{
    const auto& words = context.invocation.words;
    Message request{kCmdGetRelayState};
    if (words.size() == 4 && (words[1] == "set" || words[1] == "pulse")) {
        // The limit of 15 keeps each number within its four bits of the shared byte. "relays set 5
        // 1" gives (5 << 4) | 1 = 0x51: relays 1 and 3 are selected, with state 1 for relay 1 and
        // state 0 for relay 3.
        const auto mask = ParseIntegerOrHex(words[2], 0, 15);
        const auto states = ParseIntegerOrHex(words[3], 0, 15);
        if (!mask || !states)
            return context.Fail(ExitUsage, "MASK and STATES are numbers 0..15 (bit 0 is relay 1)");
        // The mask of relays 1..4 goes into bits 4..7, their wanted states into bits 0..3.
        const uint8_t flags = uint8_t((*mask << 4) | *states);
        if (words[1] == "set") {
            request = PISetRelayStateMessage(flags);
        } else {
            const std::string* ms = context.invocation.Value("ms");
            // A missing --ms, a number out of range and a refusal by the message builder all leave
            // pulse empty, so one message covers the three.
            const auto duration = ms ? ParseInteger(*ms, 0, 0xFFFF) : std::nullopt;
            const auto pulse = duration ? PIImpulseRelayStateMessage(flags, int32_t(*duration)) : std::nullopt;
            if (!pulse)
                return context.Fail(ExitUsage, "relays pulse needs --ms N, 0..65535");
            request = *pulse;
        }
    } else if (words.size() != 1) {
        return context.Fail(ExitUsage, "usage: pk17 relays [set|pulse MASK STATES [--ms N]]");
    }
    CDeviceSession session;
    if (int code = ConnectSession(context, session))
        return code;
    const RequestOutcome outcome = session.Ask(request);
    if (int code = CheckOutcome(context, outcome, "relays"))
        return code;
    return PrintRelays(context, outcome);
}

int RunSend(CommandContext& context)
{
    const auto& words = context.invocation.words;
    if (words.size() < 2)
        return context.Fail(ExitUsage, "usage: pk17 send HEX [--whole-frame]");
    // Bytes may come as one quoted argument or as several; the blank keeps neighbours apart, so "1
    // 2" does not turn into "12".
    std::string hex;
    for (size_t i = 1; i < words.size(); ++i)
        hex += words[i] + " ";
    const auto bytes = ParseHexBytes(hex);
    if (!bytes)
        return context.Fail(ExitUsage, "'" + hex + "' is not a list of hex bytes");
    // With the flag the bytes go out through AskWholeFrame, otherwise through Ask as a message.
    // The two have different size rules, and each is checked before connecting.
    const bool wholeFrame = context.invocation.Flag("whole-frame");
    if (wholeFrame ? !IsSendableWholeFrame(bytes->size()) : bytes->size() > kMaxMessageSize)
        return context.Fail(ExitUsage, wholeFrame ? "a whole frame needs at least 6 bytes"
                                                  : "a message holds at most 255 bytes");
    CDeviceSession session;
    if (int code = ConnectSession(context, session))
        return code;
    // Ask yields a plain outcome that is wrapped here, so an empty result can come only from
    // AskWholeFrame.
    const std::optional<RequestOutcome> outcome = wholeFrame ? session.AskWholeFrame(*bytes) : session.Ask(*bytes);
    if (!outcome)
        return context.Fail(ExitUsage, "the frame cannot be sent");
    // Without an answer there is nothing to print, so the failure is reported and the command
    // ends.
    if (!outcome->answered)
        return CheckOutcome(context, *outcome, "send");
    // The error byte is read only when at least one more byte follows it; a shorter answer shows
    // error 0 instead of reading past its end.
    const uint8_t error = outcome->answer.size() > kFrameOffsetError + 1 ? outcome->answer[kFrameOffsetError] : 0;
    // JSON adds the request and the error byte; the text form prints the answer bytes alone.
    if (context.json) {
        JsonWriter json;
        json.BeginObject()
            .Key("request").String(HexBytes(outcome->request))
            .Key("answer").String(HexBytes(outcome->answer))
            .Key("error").Integer(error)
            .EndObject();
        context.Print(json.Text() + "\n");
    } else {
        context.Print(HexBytes(outcome->answer) + "\n");
    }
    // The answer is the result here; a device error byte still makes the exit code say so.
    return CheckOutcome(context, *outcome, "send");
}

}  // namespace pk::cli

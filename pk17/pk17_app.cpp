/*
 * Takes one command from its arguments to an exit code: parse, answer a help request, find the
 * runner for the first word, read the numeric options, settle the port, then call the runner with
 * the filled context. Each step returns early when it fails, so a runner starts only after these
 * checks have passed.
 */
#include "pk17_app.h"

#include <map>

#include "command_context.h"
#include "line_speeds.h"
#include "port_argument.h"
#include "serial_port_link.h"

namespace pk::cli {

namespace {

using Runner = int (*)(CommandContext&);

const std::map<std::string, Runner>& Commands()
{
    static const std::map<std::string, Runner> commands = {
        {"scan", RunScan},     {"info", RunInfo},       {"state", RunState},       {"mode", RunMode},
        {"reset", RunReset},   {"press", RunPress},     {"relays", RunRelays},     {"send", RunSend},
        {"memory", RunMemory}, {"firmware", RunFirmware}, {"tables", RunTables},   {"table", RunTable},
        {"watchdog", RunWatchdog},
        {"service", RunService},
    };
    return commands;
}

// An absent option is a success and leaves *value as it was, so the settings keep what they
// already held. False means that the option was given but its text was refused.
bool ReadNumber(const Invocation& invocation, const char* name, int64_t min, int64_t max, uint32_t* value)
{
    const std::string* text = invocation.Value(name);
    if (text == nullptr)
        return true;
    const auto number = ParseInteger(*text, min, max);
    if (number)
        *value = uint32_t(*number);
    return number.has_value();
}

}  // namespace

int RunPk17(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err)
{
    const ParseOutcome parsed = ParseCommandLine(arguments);
    if (!parsed.invocation) {
        std::fprintf(err, "pk17: %s\n", parsed.error.c_str());
        return ExitUsage;
    }
    const Invocation& invocation = *parsed.invocation;
    // Answered before the command lookup and the number checks, so once the line has parsed,
    // --help works even beside an unknown command.
    if (invocation.Flag("help")) {
        std::fputs(HelpText(invocation.words).c_str(), out);
        return ExitOk;
    }
    // Without words there is no words[0] to look up; end() sends that case down the same path as
    // an unknown name.
    const auto command = invocation.words.empty() ? Commands().end() : Commands().find(invocation.words[0]);
    if (command == Commands().end()) {
        std::fputs(HelpText({}).c_str(), err);
        return ExitUsage;
    }
    CommandContext context{invocation, out, err, {}, invocation.Flag("json"), {}};
    if (!ReadNumber(invocation, "baud", 1, 4000000, &context.settings.baudRate) ||
        !ReadNumber(invocation, "timeout-byte", 0, 600000, &context.settings.timeoutByte) ||
        !ReadNumber(invocation, "timeout-cmd", 0, 600000, &context.settings.timeoutCmd))
        return context.Fail(ExitUsage, "--baud, --timeout-byte and --timeout-cmd take whole numbers");
    // The range above is only a coarse limit. This also tests the speed already in the settings
    // when --baud was not given.
    if (!IsLineSpeed(context.settings.baudRate))
        return context.Fail(ExitUsage, "--baud " + std::to_string(context.settings.baudRate) +
                                           " is not a speed of the device; it knows " + LineSpeedList());
    // scan walks the ports itself, and service takes its port from a config file too; every
    // other command needs one.
    SerialPortLink link;
    if (command->first != "scan" && command->first != "service") {
        const std::string* portText = invocation.Value("port");
        if (portText == nullptr)
            return context.Fail(ExitUsage, "--port is needed (a number, COMn or a device path)");
        const auto port = ParsePortArgument(*portText);
        if (!port)
            return context.Fail(ExitUsage, "'" + *portText + "' is not a port (a number, COMn or a device path)");
        // For a device path this is 0 for now, and the link's number replaces it below.
        context.settings.portNumber = port->number;
        if (!port->devicePath.empty()) {
            // The link object is declared outside this block so that it outlasts the runner; its
            // destructor removes the link and the temporary folder when this function returns.
            const auto number = link.Make(port->devicePath);
            if (!number)
                return context.Fail(ExitPortFailed, "cannot use " + port->devicePath);
            context.settings.portNumber = *number;
            // The port number now names only the link, so the path is kept as the user typed it.
            context.portPath = port->devicePath;
        }
    }
    return command->second(context);
}

}  // namespace pk::cli

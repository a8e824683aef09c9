// Finding the device (port list and probe) and keeping its watchdog fed.
#include <chrono>
#include <csignal>
#include <thread>

#include "command_context.h"
#include "device_texts.h"
#include "json_writer.h"
#include "core/device/device_probe.h"
#include "core/device/request_builders.h"
#include "core/transport/port_scan.h"
#include "line_speeds.h"

namespace pk::cli {

namespace {

// Scanning walks the serial ports and, on request, tries each line speed until a device answers;
// the watchdog loop keeps one session open and repeats a state request. The two commands share no
// state. A signal only raises the flag below, and the feeding loop watches it both while waiting
// for an answer and while pausing between feeds, so every stop leaves through the same closing
// steps.
volatile std::sig_atomic_t stopRequested = 0;

extern "C" void RequestStop(int)
{
    stopRequested = 1;
}

}  // namespace

int RunScan(CommandContext& context)
{
    if (context.invocation.words.size() != 1)
        return context.Fail(ExitUsage, "usage: pk17 scan [--probe]");
    uint8_t ports[64];
    const uint8_t count = ScanPorts(ports, sizeof ports, true);
    const bool probe = context.invocation.Flag("probe");
    JsonWriter json;
    json.BeginArray();
    // A count of 255 lists no port at all, so the entries of ports are not read then; JSON output
    // is still a valid empty array.
    for (uint8_t i = 0; i < count && count != 255; ++i) {
        const unsigned number = ports[i];
        json.BeginObject().Key("port").Integer(number).Key("path").String(serial_port::PortPath(number));
        std::string line = "COM" + std::to_string(number) + " " + serial_port::PortPath(number);
        if (probe) {
            bool found = false;
            for (const uint32_t baud : LineSpeeds()) {
                DeviceIdentity identity;
                ErrorTriple error;
                PortTimeouts timeouts;
                timeouts.readIntervalTimeout = context.settings.timeoutByte;
                timeouts.readTotalTimeoutMultiplier = 0;
                timeouts.readTotalTimeoutConstant = context.settings.timeoutCmd;
                // The first speed that gets an answer wins and ends the search, so a port without
                // a device costs one probe for every speed.
                if (!ProbeDeviceOnPort(number, LineSettings{baud}, timeouts, &identity, error))
                    continue;
                found = true;
                const IdentityText text = DescribeIdentity(identity);
                json.Key("baud").Integer(baud).Key("deviceType").String(text.deviceType)
                    .Key("serialNumber").Unsigned(text.serialNumber).Key("name").String(text.name);
                line += "  " + std::to_string(baud) + " bit/s  type " + text.deviceType + "  serial " +
                        std::to_string(text.serialNumber) + "  " + text.name;
                break;
            }
            // A probed port without a device still gets its entry, with baud null and no identity
            // keys.
            if (!found) {
                json.Key("baud").Null();
                line += "  no device";
            }
        }
        json.EndObject();
        if (!context.json)
            context.Print(line + "\n");
    }
    if (context.json)
        context.Print(json.EndArray().Text() + "\n");
    return ExitOk;
}

// Asks for the state every interval until SIGINT or SIGTERM (Ctrl+C on Windows); the
// request in flight ends before the port closes, so the stop is always clean.
int RunWatchdog(CommandContext& context)
{
    const auto& words = context.invocation.words;
    const std::string* interval = context.invocation.Value("interval");
    const auto ms = interval ? ParseInteger(*interval, 1, 3600000) : std::optional<int64_t>(1000);
    if (words.size() != 2 || words[1] != "keep" || !ms)
        return context.Fail(ExitUsage, "usage: pk17 watchdog keep [--interval MS] (MS 1..3600000, default 1000)");
    const std::string* countText = context.invocation.Value("count");
    // Zero stands for no limit; a typed count starts at 1, so it cannot collide with that.
    const auto count = countText ? ParseInteger(*countText, 1, INT64_MAX) : std::optional<int64_t>(0);
    if (!count)
        return context.Fail(ExitUsage, "--count is a positive number of feeds");

    CDeviceSession session;
    if (int code = ConnectSession(context, session))
        return code;
    // Cleared before the handlers are installed: the other way round, a signal arriving in between
    // would be wiped out.
    stopRequested = 0;
    std::signal(SIGINT, RequestStop);
    std::signal(SIGTERM, RequestStop);
    int64_t feeds = 0;
    int result = ExitOk;
    if (!context.json)
        context.Print("feeding the watchdog every " + std::to_string(*ms) + " ms; Ctrl+C stops\n");
    std::fflush(context.out);
    while (!stopRequested) {
        session.Queue({kCmdGetState}, true);
        const std::optional<RequestOutcome> outcome = session.NextUnless(stopRequested);
        if (!outcome)
            break;  // stopping: the session's stop ends the request in flight
        // A failed feed keeps its code in result and leaves by break, so the handlers are still
        // restored and the count printed.
        if ((result = CheckOutcome(context, *outcome, "watchdog feed")) != ExitOk)
            break;
        ++feeds;
        // Tested before the pause, so --count 3 makes two pauses and ends right after the third
        // answer.
        if (*count != 0 && feeds >= *count)
            break;
        // The pause starts once the answer is in, so the period is the interval plus the request's
        // own time. Sleeping in 20 ms slices lets a stop take effect soon even with an interval of
        // an hour.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(*ms);
        while (!stopRequested && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    if (context.json)
        context.Print("{\"feeds\":" + std::to_string(feeds) + "}\n");
    else
        context.Print(std::to_string(feeds) + " watchdog feeds\n");
    return result;
}

}  // namespace pk::cli

#include "api_reference_text.h"

#include <cstdio>
#include <sstream>
#include <vector>

#include "driver/interface/event_catalogue.h"
#include "driver/interface/method_catalogue.h"

namespace pk::docs {

namespace {

constexpr const char* kNone = "–";

// "BYTE `portNumber`, [out] BSTR* `version`": the form the type library test reads back.
std::string Arguments(const std::vector<ArgumentInfo>& arguments)
{
    if (arguments.empty())
        return kNone;
    std::string text;
    for (const ArgumentInfo& argument : arguments) {
        if (!text.empty())
            text += ", ";
        text += std::string(argument.type) + " `" + argument.name + "`";
    }
    return text;
}

std::string Commands(const std::vector<uint8_t>& commands)
{
    if (commands.empty())
        return kNone;
    std::string text;
    for (const uint8_t command : commands) {
        char code[16];
        std::snprintf(code, sizeof code, "0x%02X (%u)", command, command);
        text += (text.empty() ? "" : ", ") + std::string(code);
    }
    return text;
}

const char* Urgent(QueuePlace place)
{
    switch (place) {
    case QueuePlace::Back:
        return "no";
    case QueuePlace::Front:
        return "yes";
    case QueuePlace::FirstBackLaterFront:
        return "first no, later yes";
    case QueuePlace::None:
        break;
    }
    return kNone;
}

std::string Result(const MethodInfo& method)
{
    const std::string note = method.resultNote;
    switch (method.result) {
    case ResultRule::Check:
        return note.empty() ? "check" : "check; " + note;
    case ResultRule::AlwaysOk:
        return note.empty() ? "S_OK" : "S_OK; " + note;
    case ResultRule::Own:
        break;
    }
    return note;
}

std::string EventName(com::EventId id)
{
    for (const EventInfo& event : EventCatalogue())
        if (event.dispid == id)
            return event.name;
    return "?";
}

std::string Events(const std::vector<com::EventId>& events)
{
    if (events.empty())
        return kNone;
    std::string text;
    for (const com::EventId id : events)
        text += (text.empty() ? "`" : ", `") + EventName(id) + "`";
    return text;
}

}  // namespace

std::string ApiReferenceText()
{
    std::ostringstream out;
    out << "# PeltaKestra17Drv API reference\n\n"
           "<!-- Written at build time from driver/interface/method_catalogue.cpp and event_catalogue.cpp by\n"
           "     tools/api_reference; do not edit. After a change of the catalogues:\n"
           "     cmake --build build/native --target api_reference_refresh -->\n\n"
           "The driver's class `PeltaKestra17` (ProgID \"PeltaKestra17Drv.PeltaKestra17\") has the dual interface\n"
           "`IPeltaKestra17` and fires the events of the dispatch interface `_IPeltaKestra17Events`.\n\n"
           "Most methods only queue a request and return at once; one worker thread per object sends the\n"
           "requests one at a time, tries each up to ten times and fires the events: on its own thread to\n"
           "sinks that accept any thread (agile sinks, sinks advised from the multithreaded apartment),\n"
           "and on the sink's own thread, in order, to a sink advised from a single-threaded apartment that\n"
           "is not agile (VBA, VB6, Delphi, the script host), through a backlog of 4096 events that drops\n"
           "the oldest when full. Through `IDispatch::Invoke`, every `[out]` argument may be a VARIANT\n"
           "by reference (`VT_BYREF | VT_VARIANT`), as script languages pass variables; it receives\n"
           "the value with its declared type.\n\n"
           "- **Command** and **Request data**: the request's command byte and the bytes after it; numbers\n"
           "  travel little-endian. The frame around the request (start byte, sequence byte, length,\n"
           "  checksum) is the driver's.\n"
           "- **Urgent**: yes puts the request ahead of everything queued, no behind it.\n"
           "- **Result**: *check* is E_FAIL when the driver's error state (result code, system error,\n"
           "  error type) holds an error as the method returns, and S_OK otherwise; the error usually\n"
           "  belongs to an earlier request, since the method does not wait for its own.\n"
           "- **Answering events**: the events an answer to the method's requests fires, beyond the two\n"
           "  that every request has: `OnCommandSent` for each frame written and `OnResponseReceived`\n"
           "  for each answer. A command's own event fires only for an answer without a device error;\n"
           "  a request that gets no valid answer fires `OnError`.\n\n"
           "## Methods of IPeltaKestra17\n\n"
           "| DISPID | Method | Arguments | Command | Request data | Urgent | Result | Answering events |\n"
           "|---|---|---|---|---|---|---|---|\n";
    for (const MethodInfo& method : MethodCatalogue())
        out << "| " << method.dispid << " | `" << method.name << "` | " << Arguments(method.arguments) << " | "
            << Commands(method.commands) << " | " << method.request << " | " << Urgent(method.place) << " | "
            << Result(method) << " | " << Events(method.events) << " |\n";
    out << "\n## Events of _IPeltaKestra17Events\n\n"
           "| DISPID | Event | Arguments | Fired for |\n"
           "|---|---|---|---|\n";
    for (const EventInfo& event : EventCatalogue())
        out << "| " << event.dispid << " | `" << event.name << "` | " << Arguments(event.arguments) << " | "
            << event.firedWhen << " |\n";
    return out.str();
}

}  // namespace pk::docs

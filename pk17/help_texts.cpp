/*
 * Holds the help of the command line and picks the part asked for. The texts sit in one map from
 * command name to usage text, with the general usage under the empty name; the options and exit
 * codes common to the commands are a separate text. CommandHelp and OptionsHelp hand out the two
 * parts, HelpText joins them, and HelpTopics lists the names that have a text. A name without an
 * entry falls back to the general usage, so a lookup gives text for any input.
 */
#include "help_texts.h"

#include <map>

#include "pk17_app.h"

namespace pk::cli {

namespace {

// Has no capital and no full stop, because the general usage sets it into the sentence "pk17 is
// ... ." while ToolSummary returns it alone. A change of wording has to read well in both places.
const char kSummary[] = "the PeltaKestra17 controller from a command line";

// Repeats facts that are decided elsewhere, so it has to change with them: the exit codes are
// those of ExitCode, 0 to 8, and the time-outs are the defaults of ConnectionSettings. The times
// for a dead line follow from ten attempts: 10 * (200 + 500) ms is 7 s, and 10 * (200 + 100) ms is
// 3 s. A different default or number of attempts changes both sums. On Linux the port number is
// one above the system's, so port 3 is /dev/ttyS2.
const char kOptions[] =
    "Options for every command:\n"
    "  --port P          COM port number (3), its name (COM3) or, on Linux, a device path\n"
    "                    (relative ones with a '/': ./ttyV0); on Linux port n is\n"
    "                    /dev/ttyS(n-1), or COMn in the folder named by the environment\n"
    "                    variable PK_SERIAL_DIR\n"
    "  --baud N          line speed: 2400, 4800, 9600 (default), 19200, 38400, 57600\n"
    "                    or 115200\n"
    "  --timeout-byte MS read interval time-out, default 200\n"
    "  --timeout-cmd MS  read time-out of an answer, default 500\n"
    "                    Each request is tried ten times; an attempt without any answer\n"
    "                    takes 200 + MS ms, so a dead line is reported after 7 s with the\n"
    "                    defaults, after 3 s with --timeout-cmd 100\n"
    "  --json            machine-readable output\n"
    "  --help, -h        this help\n"
    "Exit codes: 0 success, 1 device error, 2 bad command line, 3 port cannot be opened,\n"
    "4 no answer from the device, 5 file error (unreadable, a folder, empty, not the CSV\n"
    "that export writes; nothing sent), 6 value rejected before sending,\n"
    "7 service manager refused, 8 service's metrics address held by another program.\n";

// A function rather than a global, so the map is built on the first call and is ready even for a
// caller that runs during the start of the program. It is const and lives until the program ends,
// which keeps the references and iterators used by the functions below valid. A key is the first
// word of a command: subcommands such as "relays set" share the text of "relays" and have no entry
// of their own.
const std::map<std::string, std::string>& Texts()
{
    // A new command needs two additions: its own entry, and a line in the general usage, which is
    // written by hand and not built from the keys. Line breaks are part of the texts, since
    // nothing here wraps them, and each text ends with one so that the options can follow
    // directly. The summary is made a std::string because two character arrays cannot be joined
    // with +. As an example of the relay arguments, MASK 5 with STATES 1 picks relays 1 and 3, and
    // switches 1 on and 3 off.
    static const std::map<std::string, std::string> texts = {
        {"", "usage: pk17 COMMAND [ARGS] [OPTIONS]\n"
             "pk17 is " + std::string(kSummary) + ".\n"
             "Commands:\n"
             "  scan [--probe]                 list serial ports, with --probe the device on each\n"
             "  info                           device type, versions, date, serial number, name\n"
             "  state                          state and state flags\n"
             "  mode [set main|programming]    read or change the device mode\n"
             "  reset                          reset the device\n"
             "  press BUTTON                   reset|power|power-long|delayed-off|cancel-off\n"
             "  relays [set|pulse MASK STATES] read or switch the four relays\n"
             "  watchdog keep                  feed the watchdog until stopped\n"
             "  service run|install|...        keep the watchdog fed as a service, with health checks\n"
             "  tables [init]                  list the settings tables, or initialise them\n"
             "  table show|get|set|export|import TABLE ...  read and write table values\n"
             "  memory sizes|read              memory sizes, or a memory into a file\n"
             "  firmware upload FILE           send a firmware image\n"
             "  send HEX                       send a raw message, print the answer\n"
             "Run pk17 COMMAND --help for details.\n"},
        {"scan", "usage: pk17 scan [--probe]\n"
                 "Lists the serial ports that exist. With --probe, asks each for the device type at\n"
                 "every line speed from 2400 to 115200 bit/s and shows the first that answers.\n"},
        {"info", "usage: pk17 info\nPrints the device type, protocol and software versions, software date,\n"
                 "serial number and name.\n"},
        {"state", "usage: pk17 state\nPrints the device state and its flags (AutoOn jumper, power sensor,\n"
                  "sensor 2, power supply, computer).\n"},
        {"mode", "usage: pk17 mode [set main|programming]\nPrints the mode, and in programming mode the reason.\n"},
        {"reset", "usage: pk17 reset\nResets the device.\n"},
        {"press", "usage: pk17 press reset|power|power-long|delayed-off|cancel-off\n"
                  "Presses a button of the computer, or starts or cancels the delayed power-off.\n"},
        {"relays", "usage: pk17 relays | relays set MASK STATES | relays pulse MASK STATES --ms N\n"
                   "MASK picks the relays to change and STATES their new states, bit 0 for relay 1\n"
                   "(0..15, decimal or 0x..). A pulse holds the states for N ms (0..65535).\n"},
        {"watchdog", "usage: pk17 watchdog keep [--interval MS] [--count N]\n"
                     "Feeds the watchdog every MS ms (default 1000) until SIGINT, SIGTERM or Ctrl+C,\n"
                     "or after N feeds. A feed is the state request (0x75), which restarts the device's\n"
                     "watchdog; the device's own resets of the computer are counted by the device.\n"},
        {"service",
         "usage: pk17 service run [--config FILE] [--interval MS] [--check-command CMD]\n"
         "                        [--check-timeout S] [--check-file PATH --check-age S]\n"
         "                        [--check-process NAME] [--check-pidfile PATH]\n"
         "                        [--check-interval MS] [--grace S] [--poll MS]\n"
         "                        [--metrics HOST:PORT]\n"
         "       pk17 service install|uninstall|start|stop [--service-name NAME] (Windows)\n"
         "run feeds the watchdog every MS ms (default 1000) while the health checks pass: a\n"
         "command that must exit 0 (what it starts ends with it), a file written within\n"
         "--check-age seconds (default 60) and dated at most 5 s ahead of the clock, a process\n"
         "whose program file has that whole name (or path; not this service, not a zombie), a\n"
         "pid file naming a running process; none means always. Each check that has not\n"
         "answered within --check-timeout seconds (default 10) fails. The checks run every\n"
         "--check-interval ms (default 5000); once they fail, feeding goes on for\n"
         "--grace seconds (default 30) and then stops, so that the device resets the computer.\n"
         "The mode and relays are read every --poll ms (default 5000) and the state at every\n"
         "feed; each change is logged. A device that goes away is logged once and reopened with\n"
         "a back-off. --metrics serves Prometheus metrics on GET /metrics (a bare PORT listens on\n"
         "127.0.0.1). --config names a file of 'key = value' lines with the same names as the\n"
         "options (text, at most 64 KiB and 4096 bytes a line); options on the command line\n"
         "win. A bad file or value is exit code 2. Logs go to standard error (to the journal\n"
         "with priorities under systemd, to the event log as a Windows service). SIGINT, SIGTERM,\n"
         "Ctrl+C or the service's stop end it; the device's watchdog stays armed.\n"
         "install registers the service (started automatically, delayed, restarted on failure)\n"
         "with the options given to it; uninstall stops and removes it; start and stop wait for\n"
         "the service to get there. The name defaults to pk17-watchdog; --as-service in the\n"
         "service's command line tells it that the service manager started it. Exit code 7: the\n"
         "service manager refused. On Linux the service is the systemd unit pk17-watchdog.service.\n"},
        {"tables", "usage: pk17 tables | tables init\nLists the tables, or asks the device to initialise them.\n"},
        {"table", "usage: pk17 table show TABLE [--hex] | get TABLE FIELD ROW\n"
                  "       | set TABLE FIELD ROW VALUE | export TABLE [--hex] [--json]\n"
                  "       | import TABLE FILE\n"
                  "TABLE, FIELD and ROW are numbers from 0, in this order. Numbers in decimal or 0x..\n"
                  "(hexadecimal is the field's own bytes: two's complement in an 8-byte field); text\n"
                  "in UTF-8. set checks the field's range or length before sending. export writes CSV\n"
                  "(a header 'row,<field names>', then one line per row) or, with --json, JSON; import\n"
                  "reads that CSV, matching its columns by the header's names (in any order); it checks\n"
                  "the whole file (header, every row once, every value) before it writes any, and\n"
                  "writes only the values that differ from the device's. When the device refuses one,\n"
                  "it names the values written before it and those not written.\n"},
        {"memory", "usage: pk17 memory sizes | memory read program|data|eeprom FILE\n"
                   "A read writes exactly the memory's bytes into FILE, with a progress bar on a terminal.\n"},
        {"firmware", "usage: pk17 firmware upload FILE [--no-mode-change]\n"
                     "Sends FILE in 64-byte blocks, switching to the programming mode before and back to\n"
                     "the main mode after, unless --no-mode-change. The first request that fails ends\n"
                     "the upload: no block and no switch back follow it, so the device stays in the\n"
                     "programming mode; the same command sends the whole image again. An empty FILE or a\n"
                     "folder is refused before anything is sent.\n"},
        {"send", "usage: pk17 send HEX [--whole-frame]\n"
                 "Sends the message (command byte and data, e.g. '01') and prints the answer frame in\n"
                 "hex. With --whole-frame, HEX is a whole frame; its sequence byte and checksum are\n"
                 "replaced.\n"},
    };
    return texts;
}

}  // namespace

// The pointer is to a constant array, so it stays valid for the whole run and must not be freed.
const char* ToolSummary()
{
    return kSummary;
}

std::vector<std::string> HelpTopics()
{
    std::vector<std::string> topics;
    // The map is ordered by key, so the topics come out alphabetically, from "firmware" to
    // "watchdog", whatever their order in the source. The empty key is left out because it stands
    // for the general usage and is no command.
    for (const auto& [name, text] : Texts())
        if (!name.empty())
            topics.push_back(name);
    return topics;
}

// Gives the usage without the common options. An empty or unknown topic gives the general usage,
// so a caller that has to tell an unknown command apart must compare with HelpTopics first.
std::string CommandHelp(const std::string& topic)
{
    const auto& texts = Texts();
    const auto found = texts.find(topic);
    // The entry with the empty key must stay in the map: at() throws when it is missing, and every
    // fallback here and in HelpText relies on it.
    return found == texts.end() ? texts.at("") : found->second;
}

// For one topic, CommandHelp followed by this text equals what HelpText gives for that word, so a
// caller can place the two parts separately without losing any.
std::string OptionsHelp()
{
    return kOptions;
}

// Looks at the first word alone: "table get" gives the text of "table", and the words after it
// change nothing, even when they are wrong.
std::string HelpText(const std::vector<std::string>& words)
{
    const auto& texts = Texts();
    // The test for no words comes first, as words[0] does not exist in an empty list; both that
    // case and an unknown word end up as texts.end().
    const auto found = words.empty() ? texts.end() : texts.find(words[0]);
    // The parentheses are needed because + binds tighter than ?:. Without them the options would
    // be added to a found text only, and the general usage would be returned without them.
    return (found == texts.end() ? texts.at("") : found->second) + kOptions;
}

}  // namespace pk::cli

/*
 * Turns the emulator's arguments into a CommandLine holding an action, the options and an error
 * text. ParseCommandLine walks the arguments once from left to right, splits off a value given
 * after '=', and checks each value before storing it. The first bad argument ends the walk, and a
 * help request ends it too. Plain counted faults go through a table, the other options through
 * their own branches. One rule that links two options is checked only after the walk. UsageText
 * describes the same options in hand-written text, so a change to a limit or default must be made
 * there as well.
 */
#include "app/command_line.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>

#include "device/mode_unit.h"
#include "line/speed_codes.h"

namespace pk::emu {

namespace {

// Accepts decimal digits and nothing else. The check comes first because strtoull itself would
// skip leading spaces and take a sign, turning "-1" into a huge number. Base 10 is fixed, so "010"
// is ten.
std::optional<unsigned> ParseUnsigned(const std::string& text)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    // strtoull sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    // The second test catches values that fit the wider type but not unsigned: with 32 bits,
    // 4294967295 passes and 4294967296 does not.
    if (errno != 0 || value > std::numeric_limits<unsigned>::max())
        return std::nullopt;
    return static_cast<unsigned>(value);
}

// Command codes are written as the protocol's tables write them (0x76) or in decimal.
std::optional<unsigned> ParseDecimalOrHex(const std::string& text)
{
    // A bare "0x" is too short for this branch and falls through to ParseUnsigned, which rejects
    // the 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const std::string digits = text.substr(2);
        // Eight hex digits fill 32 bits, so the conversion below cannot overflow. Leading zeros
        // count towards the eight. "0x76" passes and gives 118.
        if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos || digits.size() > 8)
            return std::nullopt;
        return static_cast<unsigned>(std::strtoul(digits.c_str(), nullptr, 16));
    }
    return ParseUnsigned(text);
}

// Options that take a count of answers, at least 1.
struct AnswerCountOption {
    // Spelled with its dashes, since it is compared with the whole option name.
    const char* flag;
    // Pointer to the member that receives the count, which lets one branch of the parser serve all
    // these options.
    unsigned FaultPlan::*field;
};

// A further option of this kind needs only a row here and its lines in UsageText; the parser's
// last branch finds it by name.
constexpr AnswerCountOption kAnswerCountOptions[] = {
    {"--drop-every", &FaultPlan::dropEvery},       {"--answer-every", &FaultPlan::answerEvery},
    {"--corrupt-every", &FaultPlan::corruptEvery}, {"--partial-every", &FaultPlan::partialEvery},
    {"--garbage-every", &FaultPlan::garbageEvery}, {"--late-every", &FaultPlan::lateEvery},
    {"--silent-after", &FaultPlan::silentAfter},
};

}  // namespace

// A repeated option replaces its earlier value, except --lose-first-answer, which adds up. On
// failure the options read so far remain in the result, so callers must look at the action first.
CommandLine ParseCommandLine(const std::vector<std::string>& args)
{
    CommandLine result;
    // Marks the shared result as failed and returns a copy of it, so that each check can leave the
    // parser with a single return statement.
    auto fail = [&](const std::string& message) {
        result.action = CommandLineAction::Fail;
        result.error = message;
        return result;
    };

    for (size_t i = 0; i < args.size(); ++i) {
        std::string flag = args[i];
        std::optional<std::string> inlineValue;
        // Only names starting with two dashes are split, and only at the first '='. "--name=a=b"
        // gives the flag "--name" and the value "a=b", while "-h=1" stays whole and ends as an
        // unknown option.
        if (const size_t equals = flag.find('='); flag.rfind("--", 0) == 0 && equals != std::string::npos) {
            inlineValue = flag.substr(equals + 1);
            flag.resize(equals);
        }
        // Prefers the value after '=', even an empty one, and otherwise takes the next argument.
        // It returns false only when there is no argument left. The next argument is taken
        // whatever it looks like, so "--name --pace" names the device "--pace".
        auto takesValue = [&](std::string& value) {
            if (inlineValue) {
                value = *inlineValue;
                return true;
            }
            if (i + 1 >= args.size())
                return false;
            // Advancing the loop's own index keeps the value from being read as an option in the
            // next round.
            value = args[++i];
            return true;
        };
        // An '=' with nothing behind it still counts as a value, so "--pace=" is refused.
        auto noValue = [&] { return !inlineValue; };

        std::string value;
        if (flag == "--help" || flag == "-h") {
            if (!noValue())
                return fail(flag + " takes no value");
            // Returns at once, so arguments after the help option are not checked, whereas a bad
            // one before it has already failed.
            result.action = CommandLineAction::ShowHelp;
            return result;
        } else if (flag == "--verbose") {
            if (!noValue())
                return fail("--verbose takes no value");
            result.options.verbose = true;
        } else if (flag == "--pace") {
            if (!noValue())
                return fail("--pace takes no value");
            result.options.faults.pace = true;
        } else if (flag == "--echo" || flag == "--no-sequence-echo") {
            if (!noValue())
                return fail(flag + " takes no value");
            (flag == "--echo" ? result.options.faults.echo : result.options.faults.noSequenceEcho) = true;
        } else if (flag == "--computer-on") {
            if (!noValue())
                return fail("--computer-on takes no value");
            result.options.computerOn = true;
        } else if (flag == "--watchdog-ms" || flag == "--power-off-delay-ms") {
            if (!takesValue(value))
                return fail(flag + " needs a value");
            // Zero is accepted for both options; for the watchdog it is the documented default,
            // meaning none.
            const auto ms = ParseUnsigned(value);
            if (!ms)
                return fail(flag + " needs a whole number of milliseconds; got '" + value + "'");
            (flag == "--watchdog-ms" ? result.options.watchdogMs : result.options.powerOffDelayMs) = *ms;
        } else if (flag == "--relays") {
            if (!takesValue(value))
                return fail("--relays needs a value");
            const auto relays = ParseUnsigned(value);
            // Four relays make four bits, so 15 is the highest mask. 5 is binary 0101 and turns on
            // relays 1 and 3.
            if (!relays || *relays > 15)
                return fail("--relays needs a number from 0 to 15 (bit 0 = relay 1); got '" + value + "'");
            result.options.relays = static_cast<uint8_t>(*relays);
        } else if (flag == "--start-programming") {
            if (!takesValue(value))
                return fail("--start-programming needs a value");
            const auto reason = ParseUnsigned(value);
            // The accepted reasons come from the mode unit's constants, but the message spells out
            // their numbers, so the two must be changed together.
            if (!reason || (*reason != kModeReasonRomChecksum && *reason != kModeReasonShortedPins))
                return fail("--start-programming needs 1 (ROM checksum error) or 3 (shorted pins); got '" +
                            value + "'");
            result.options.programmingReason = static_cast<uint8_t>(*reason);
        } else if (flag == "--link" || flag == "--name" || flag == "--counters") {
            if (!takesValue(value))
                return fail(flag + " needs a value");
            // An empty device name is allowed, an empty path is not.
            if (flag != "--name" && value.empty())
                return fail(flag + " must not be empty");
            (flag == "--link" ? result.options.linkPath
                              : flag == "--counters" ? result.options.countersPath : result.options.name) = value;
        } else if (flag == "--baud") {
            if (!takesValue(value))
                return fail("--baud needs a value");
            const auto baud = ParseUnsigned(value);
            // The speed table decides what is accepted, and the list in the message only repeats
            // it. Testing the parse result first keeps an absent number from being looked up.
            if (!baud || !SpeedCodeForBaud(*baud))
                return fail("--baud must be one of 2400, 4800, 9600, 19200, 38400, 57600, 115200; got '" +
                            value + "'");
            result.options.baud = *baud;
        } else if (flag == "--delay-ms") {
            if (!takesValue(value))
                return fail("--delay-ms needs a value");
            const auto delay = ParseUnsigned(value);
            if (!delay)
                return fail("--delay-ms needs a whole number of milliseconds; got '" + value + "'");
            result.options.faults.delayMs = *delay;
        } else if (flag == "--lose-first-answer") {
            if (!takesValue(value))
                return fail("--lose-first-answer needs a value");
            // The only option that also takes hex: "0x76" and "118" select the same command.
            const auto command = ParseDecimalOrHex(value);
            if (!command || *command > 0xFF)
                return fail("--lose-first-answer needs a command code from 0 to 255 (decimal or 0x-hex); got '" +
                            value + "'");
            // Adds to a set instead of replacing, so the option can be given once for each
            // command.
            result.options.faults.loseFirstAnswerTo.set(*command);
        } else if (flag == "--bad-block") {
            if (!takesValue(value))
                return fail("--bad-block needs a value");
            const auto block = ParseUnsigned(value);
            // The limit is the largest 16-bit number, which makes the narrowing below lossless.
            if (!block || *block > 0xFFFF)
                return fail("--bad-block needs a block number from 0 to 65535; got '" + value + "'");
            result.options.faults.badBlock = static_cast<uint16_t>(*block);
        } else {
            // Reached when no branch above matched, so the table is the last chance before the
            // option is called unknown.
            const AnswerCountOption* counted = nullptr;
            for (const auto& option : kAnswerCountOptions) {
                if (flag == option.flag)
                    counted = &option;
            }
            // Must come before takesValue, which may advance the index; here args[i] is still the
            // option as the user typed it, including any '=' part.
            if (counted == nullptr)
                return fail("unknown option '" + args[i] + "'");
            if (!takesValue(value))
                return fail(flag + " needs a value");
            const auto count = ParseUnsigned(value);
            // Zero is refused because it names no answer to count to; for --late-every the check
            // after the loop also reads 0 as not given.
            if (!count || *count == 0)
                return fail(flag + " needs a number of at least 1; got '" + value + "'");
            // Stores through the row's member pointer: "--drop-every 3" sets dropEvery to 3, which
            // hits answers 3, 6, 9 and so on.
            result.options.faults.*(counted->field) = *count;
        }
    }
    // Checked once every option is in, since the two may come in either order.
    if (result.options.faults.lateEvery != 0 && result.options.faults.delayMs == 0)
        return fail("--late-every needs --delay-ms N (N at least 1): it picks which answers are late, "
                    "--delay-ms says how late");
    // The action is still Run here, its initial value, since both other outcomes have returned
    // earlier.
    return result;
}

// Only builds the text; printing it is up to the caller. The ranges, speeds and defaults in it are
// typed by hand and are not derived from the parser's checks.
std::string UsageText(const std::string& programName)
{
    return "Usage: " + programName + " [options]\n"
           "Emulates the controller on a pseudo-terminal. Prints the slave's path as the first line\n"
           "and serves until SIGINT or SIGTERM.\n"
           "\n"
           "  --link PATH          make PATH a symlink to the slave (an old symlink is replaced,\n"
           "                       a missing folder is made); the link is removed on exit\n"
           "  --baud N             line speed: 2400, 4800, 9600 (default), 19200, 38400, 57600, 115200\n"
           "  --name TEXT          device name reported by command 0x01 (default \"PeltaKestra17 EMU\")\n"
           "\n"
           "Device:\n"
           "  --computer-on        start with the computer and its power supply on (default off)\n"
           "  --relays N           relay states at power-up, 0..15, bit 0 = relay 1 (default 15: all on)\n"
           "  --power-off-delay-ms N\n"
           "                       length of the delayed power-off (0x76 bit 0x08; default 5000)\n"
           "  --watchdog-ms N      reset the computer when no state request (0x75) came for N ms;\n"
           "                       starts with the first 0x75 (default 0: no watchdog)\n"
           "  --start-programming N\n"
           "                       start in the programming mode, reason 1 (ROM checksum error)\n"
           "                       or 3 (power-off with shorted pins)\n"
           "\n"
           "Faults:\n"
           "  --drop-every N       do not send answers number N, 2N, ...\n"
           "  --answer-every N     send only answers number N, 2N, ...\n"
           "  --corrupt-every N    send answers N, 2N, ... with a wrong checksum\n"
           "  --partial-every N    send only the first half of answers N, 2N, ...\n"
           "  --garbage-every N    send garbage instead of answers N, 2N, ...\n"
           "  --delay-ms N         send every answer N ms late\n"
           "  --late-every N       with --delay-ms: only answers N, 2N, ... leave late, the others\n"
           "                       at once (a late answer holds up those behind it)\n"
           "  --silent-after N     send answers 1 to N, then nothing ever again; the device no\n"
           "                       longer acts on what it hears either\n"
           "  --lose-first-answer CMD\n"
           "                       do not send the first answer to command CMD (0..255, decimal\n"
           "                       or 0x-hex); the device has acted on the request all the same.\n"
           "                       May be given for several commands\n"
           "  --no-sequence-echo   answers carry 0 in the sequence byte instead of the request's\n"
           "  --bad-block N        memory block N (from 0) cannot be read in any memory: 0x18 for\n"
           "                       it is answered with error 0x33 and no data\n"
           "  --echo               the line echoes: each byte from the host comes straight back\n"
           "                       to it, before any answer and at any speed (with --drop-every 1:\n"
           "                       a line with only the echo and no device)\n"
           "  --pace               the line's real speed both ways: requests are heard and answers\n"
           "                       sent at the byte time of the speed\n"
           "  --counters PATH      keep the counts of requests, answers, faults, watchdog feeds\n"
           "                       and watchdog resets in PATH,\n"
           "                       rewritten before each answer leaves\n"
           "\n"
           "  --verbose            log every request and answer in hex on stderr\n"
           "  --help               show this text\n"
           "\n"
           "Answers are counted from 1 among those the device would send. When several faults fall\n"
           "on one answer: silent > lost first answer > drop > garbage > partial > corrupt; a late\n"
           "answer is late whatever else befalls it.\n";
}

}  // namespace pk::emu

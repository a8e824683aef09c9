/*
 * Reads the command line as flag and value pairs into one options struct, from left to right.
 * Parsing stops at the first mistake or at a help flag, and what was read before stays set.
 * Callers therefore look at the error text before they use the rest.
 */
#include "soak_options.h"

#include <cstdlib>

namespace pk::soak {

SoakOptions ParseSoakOptions(const std::vector<std::string>& args)
{
    SoakOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& flag = args[i];
        if (flag == "--help" || flag == "-h") {
            options.help = true;
            return options;
        }
        if (i + 1 >= args.size()) {
            options.error = flag + " needs a value";
            return options;
        }
        // Takes the next argument whatever it looks like, and moves the index on so the loop
        // continues at the following flag. A repeated option overwrites the earlier value.
        const std::string& value = args[++i];
        char* end = nullptr;
        const unsigned long long number = std::strtoull(value.c_str(), &end, 10);
        // strtoull stops at the first character it can't use, so "12x" leaves end at the x. It
        // also accepts a minus sign and wraps the result, hence the separate test.
        const bool isNumber = !value.empty() && *end == '\0' && value[0] != '-';
        if (flag == "--counters" || flag == "--port-variable") {
            (flag == "--counters" ? options.countersPath : options.portVariable) = value;
            continue;
        }
        if (!isNumber) {
            options.error = flag + " needs a whole number; got '" + value + "'";
            return options;
        }
        if (flag == "--requests")
            options.requests = number;
        else if (flag == "--port")
            options.port = unsigned(number);
        else if (flag == "--drop-every")
            options.dropEvery = unsigned(number);
        else if (flag == "--corrupt-every")
            options.corruptEvery = unsigned(number);
        else if (flag == "--partial-every")
            options.partialEvery = unsigned(number);
        else if (flag == "--garbage-every")
            options.garbageEvery = unsigned(number);
        else if (flag == "--delay-ms")
            options.delayMs = unsigned(number);
        else {
            options.error = "unknown option '" + flag + "'";
            return options;
        }
    }
    return options;
}

}  // namespace pk::soak

/*
 * Turns a system error code into a reason: a short table for each platform is tried first, and a
 * code it does not hold falls back to SystemErrorText.
 */
#include "port_open_failure.h"

#include "system_error_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#endif

namespace pk::cli {

namespace {

constexpr char kHeld[] = "another program holds it, such as another pk17 or the pk17 watchdog service";

// Null means that there is no wording here for the code, which is what sends the caller on to the
// fallback.
const char* KnownReason(uint32_t osError)
{
#ifdef _WIN32
    // Windows opens a port for one handle only: a second open is denied access.
    switch (osError) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "it does not exist";
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION: return kHeld;
    default: return nullptr;
    }
#else
    switch (osError) {
    case ENOENT: return "it does not exist";
    case EISDIR: return "it is a folder, not a serial device";
    case ENOTTY: return "it is not a terminal, so no serial device";
    case EACCES:
    case EPERM: return "permission denied: the user needs read and write access to it (on Debian, the group dialout)";
    case EBUSY: return kHeld;
    default: return nullptr;
    }
#endif
}

}  // namespace

std::string PortOpenFailureReason(uint32_t osError)
{
    // Zero means success to both systems, so looking it up could not explain a failure.
    if (osError == 0)
        return "the port cannot be opened";
    // The number stays visible beside the wording, as in "(OS error 13)" for EACCES on Linux.
    if (const char* known = KnownReason(osError))
        return std::string(known) + " (OS error " + std::to_string(osError) + ")";
    return SystemErrorText(osError);
}

}  // namespace pk::cli

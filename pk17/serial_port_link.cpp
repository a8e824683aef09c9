#include "serial_port_link.h"

#include "core/transport/serial_port.h"

#ifndef _WIN32
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#endif

namespace pk::cli {

#ifndef _WIN32
namespace {

// What the signal handler removes. Only async-signal-safe calls may run there, so the
// paths wait in fixed buffers, written before the handler is installed; one link of the
// process at a time is guarded this way (pk17 makes one; tests may make more).
char g_link[PATH_MAX];
char g_folder[PATH_MAX];
std::atomic<bool> g_guarded{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler reads it");

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGTERM, SIGPIPE};
constexpr size_t kSignalCount = sizeof kSignals / sizeof kSignals[0];
struct sigaction g_previous[kSignalCount];
bool g_installed[kSignalCount];

void RemoveLinkAndRaiseAgain(int signalNumber)
{
    if (g_guarded.exchange(false)) {
        unlink(g_link);
        rmdir(g_folder);
    }
    // The action from before, raised again once this handler returns (the signal is blocked
    // meanwhile): the program ends as the signal would have ended it.
    for (size_t i = 0; i < kSignalCount; ++i)
        if (kSignals[i] == signalNumber)
            sigaction(signalNumber, &g_previous[i], nullptr);
    raise(signalNumber);
}

bool Guard(const std::string& link, const std::string& folder)
{
    if (link.size() >= sizeof g_link || g_guarded.load())
        return false;
    std::memcpy(g_link, link.c_str(), link.size() + 1);
    std::memcpy(g_folder, folder.c_str(), folder.size() + 1);
    g_guarded = true;
    struct sigaction action {};
    action.sa_handler = RemoveLinkAndRaiseAgain;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kSignalCount; ++i) {
        struct sigaction current {};
        sigaction(kSignals[i], nullptr, &current);
        // A signal ignored from the start (a command run in the background by a script
        // ignores SIGINT) stays ignored: catching it would remove the link of a run that goes on.
        g_installed[i] = current.sa_handler != SIG_IGN;
        if (g_installed[i])
            sigaction(kSignals[i], &action, &g_previous[i]);
    }
    return true;
}

void Unguard()
{
    for (size_t i = 0; i < kSignalCount; ++i)
        if (g_installed[i])
            sigaction(kSignals[i], &g_previous[i], nullptr);
    g_guarded = false;
}

std::string TemporaryFolderPattern()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp";
    // Room for the folder, "/COM1" and the end, in the handler's buffer.
    if (base.size() + 32 > PATH_MAX)
        base = "/tmp";
    return base + "/pk17-port-XXXXXX";
}

}  // namespace
#endif

SerialPortLink::~SerialPortLink()
{
#ifndef _WIN32
    if (folder_.empty())
        return;
    // Removed before the handler goes, so that no signal in between can leave them behind.
    unlink(link_.c_str());
    rmdir(folder_.c_str());
    if (guarded_)
        Unguard();
    serial_port::SetPortDirectory("");
#endif
}

std::optional<unsigned> SerialPortLink::Make(const std::string& devicePath)
{
#ifdef _WIN32
    (void)devicePath;
    return std::nullopt;
#else
    // The link lives in another folder, where a relative target would point elsewhere.
    std::error_code noFolder;
    const std::string target = std::filesystem::absolute(devicePath, noFolder).string();
    if (noFolder)
        return std::nullopt;
    std::string pattern = TemporaryFolderPattern();
    if (mkdtemp(pattern.data()) == nullptr)
        return std::nullopt;
    folder_ = pattern;
    link_ = folder_ + "/COM1";
    guarded_ = Guard(link_, folder_);
    if (symlink(target.c_str(), link_.c_str()) != 0)
        return std::nullopt;
    serial_port::SetPortDirectory(folder_);
    return 1u;
#endif
}

}  // namespace pk::cli

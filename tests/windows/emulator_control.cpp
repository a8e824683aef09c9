#include "emulator_control.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace pk::test {

EmulatorControl::EmulatorControl()
{
    if (const char* folder = std::getenv("PK_EMU_CONTROL_DIR"))
        folder_ = folder;
}

bool EmulatorControl::Request(const std::string& action, unsigned port, std::chrono::milliseconds limit)
{
    if (folder_.empty())
        return false;
    const std::string base = folder_ + "\\request" + std::to_string(++sent_);
    const std::string draft = base + ".tmp";
    std::FILE* file = std::fopen(draft.c_str(), "w");
    if (file == nullptr)
        return false;
    std::fprintf(file, "%s %u\n", action.c_str(), port);
    std::fclose(file);
    // Renamed whole, so the runner never reads a request half written.
    if (!MoveFileA(draft.c_str(), (base + ".cmd").c_str()))
        return false;
    const std::string done = base + ".done";
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (GetFileAttributesA(done.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

unsigned PortFromEnvironment(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? unsigned(std::atoi(value)) : 0;
}

}  // namespace pk::test

// PeltaKestra17Soak.exe: the noisy-line soak through the driver object, as a client uses
// it. Creates PeltaKestra17Drv.PeltaKestra17, connects a sink, queues the soak's request
// mix through the driver's methods and follows every event through the request ledger; the
// faults come from the emulator on the port, whose counters file gives what it injected.
// Prints the figures; exits 1 when a check fails.
//   PeltaKestra17Soak.exe --port N | --port-variable NAME [--requests N] [--counters FILE]
// Without --counters, FILE is comN.counters in the folder PK_EMU_COUNTERS_DIR names.
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "PeltaKestra17Drv.h"
#include "comclient/advise.h"
#include "comclient/byte_array.h"
#include "comclient/create_object.h"
#include "driver/interface/driver_names.h"
#include "ledger_sink.h"
#include "soak_options.h"
#include "soak_report.h"
#include "soak_requests.h"

namespace {

using Clock = std::chrono::steady_clock;
using pk::soak::SoakRequest;
using pk::soak::SoakRequestKind;

constexpr std::chrono::seconds kProgressLimit{60};
constexpr std::chrono::seconds kCountersLimit{10};
// A lost answer costs 4 x 50 + 300 ms; an answer later than that is taken for the next
// attempt, so the bound is kept well above what a busy machine adds.
constexpr LONG kByteTimeout = 50;
constexpr LONG kCommandTimeout = 300;

std::string CountersPath(const pk::soak::SoakOptions& options)
{
    if (!options.countersPath.empty())
        return options.countersPath;
    const char* folder = std::getenv("PK_EMU_COUNTERS_DIR");
    return folder != nullptr ? std::string(folder) + "\\com" + std::to_string(options.port) + ".counters" : "";
}

// The emulator writes its counters before each answer leaves, so they are current once the
// last outcome is in; a short wait only covers a file being replaced at that moment.
std::optional<pk::soak::DeviceSide> ReadDeviceSide(const std::string& path, uint64_t attempts)
{
    const Clock::time_point deadline = Clock::now() + kCountersLimit;
    std::optional<pk::soak::DeviceSide> side;
    do {
        std::ifstream file(path);
        side = pk::soak::ParseDeviceCounters(
            std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
        if (side && side->requestsHeard >= attempts)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (Clock::now() < deadline);
    return side;
}

// Memory blocks have no method of their own outside a whole read, so they go as a message.
HRESULT SendMessageBytes(IPeltaKestra17* driver, const pk::Message& message)
{
    VARIANT bytes;
    VariantInit(&bytes);
    if (FAILED(pk::comclient::MakeByteArrayVariant(message, &bytes)))
        return E_OUTOFMEMORY;
    const HRESULT result = driver->SendCommonMessage(&bytes, 1);
    VariantClear(&bytes);
    return result;
}

HRESULT Queue(IPeltaKestra17* driver, const SoakRequest& request)
{
    switch (request.kind) {
    case SoakRequestKind::FieldValue:
        return driver->GetFieldValue(pk::soak::kScheduleTable, pk::soak::kScheduleNumberField, request.number);
    case SoakRequestKind::MemorySize:
        switch (request.memType) {
        case 0x31: return driver->GetProgMemorySize();
        case 0x30: return driver->GetDataMemorySize();
        default: return driver->GetEEPROMMemorySize();
        }
    case SoakRequestKind::MemoryBlock:
        break;
    }
    return SendMessageBytes(driver, pk::soak::SoakRequestMessage(request));
}

int Run(const pk::soak::SoakOptions& options)
{
    pk::soak::LedgerEventIds ids;
    if (!pk::soak::LookUpLedgerEventIds(&ids)) {
        std::fprintf(stderr, "the driver's type library is not registered\n");
        return 2;
    }
    IPeltaKestra17* driver = nullptr;
    if (FAILED(pk::comclient::CreateByProgId(pk::com::kProgId, IID_IPeltaKestra17, &driver))) {
        std::fprintf(stderr, "the driver is not registered\n");
        return 2;
    }
    pk::soak::CLedgerSink sink(ids);
    pk::comclient::CAdvise advise;
    if (FAILED(advise.Connect(driver, DIID__IPeltaKestra17Events, &sink)) ||
        driver->Initialize(BYTE(options.port), 9600, kByteTimeout, kCommandTimeout) != S_OK) {
        std::fprintf(stderr, "cannot connect to COM%u\n", options.port);
        advise.Disconnect();
        driver->Release();
        return 2;
    }

    pk::soak::SoakFigures figures;
    figures.requestsQueued = options.requests;
    uint64_t refused = 0;
    const Clock::time_point start = Clock::now();
    for (uint64_t i = 0; i < options.requests; ++i) {
        // E_FAIL only reports an earlier failure; the request is queued all the same.
        const HRESULT result = Queue(driver, pk::soak::SoakRequestAt(i));
        refused += FAILED(result) && result != E_FAIL;
    }
    sink.WaitForOutcomes(options.requests, kProgressLimit);
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    driver->Uninitialize();
    advise.Disconnect();
    driver->Release();

    const pk::soak::CRequestLedger ledger = sink.Ledger();
    figures.ledger = ledger.Totals();
    for (const std::string& note : ledger.Notes())
        std::printf("note: %s\n", note.c_str());
    const std::string countersPath = CountersPath(options);
    const auto device = ReadDeviceSide(countersPath, figures.ledger.attempts);
    if (!device) {
        std::fprintf(stderr, "no emulator counters in '%s'\n", countersPath.c_str());
        return 2;
    }
    figures.device = *device;

    std::fputs(pk::soak::FormatFigures("through the driver object, COM" + std::to_string(options.port), figures).c_str(),
               stdout);
    std::vector<std::string> problems = pk::soak::SoakProblems(figures);
    if (refused != 0)
        problems.push_back(std::to_string(refused) + " requests refused by the driver");
    for (const std::string& problem : problems)
        std::printf("FAILED: %s\n", problem.c_str());
    std::printf("%s\n", problems.empty() ? "soak passed" : "soak failed");
    return problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    pk::soak::SoakOptions options = pk::soak::ParseSoakOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!options.portVariable.empty()) {
        const char* port = std::getenv(options.portVariable.c_str());
        options.port = port != nullptr ? unsigned(std::atoi(port)) : 0;
    }
    if (!options.error.empty() || options.port == 0) {
        std::fprintf(stderr, "%s: %s\n", argv[0], options.error.empty() ? "--port is needed" : options.error.c_str());
        return 2;
    }
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int status = Run(options);
    CoUninitialize();
    std::fflush(stdout);
    return status;
}

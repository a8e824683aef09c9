// PeltaKestra17Soak.exe: the noisy-line soak through the driver object, as a client uses
// it. Creates PeltaKestra17Drv.PeltaKestra17, connects a sink, queues the soak's request
// mix through the driver's methods and follows every event through the request ledger; the
// faults come from the emulator on the port, whose counters file gives what it injected.
// Prints the figures; exits 1 when a check fails.
//   PeltaKestra17Soak.exe --port N | --port-variable NAME [--requests N] [--counters FILE]
// Without --counters, FILE is comN.counters in the folder PK_EMU_COUNTERS_DIR names.
#include <windows.h>
#include <ocidl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "PeltaKestra17Drv.h"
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

DWORD Advise(IUnknown* driver, IUnknown* sink)
{
    IConnectionPointContainer* container = nullptr;
    IConnectionPoint* point = nullptr;
    DWORD cookie = 0;
    if (SUCCEEDED(driver->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container))) &&
        SUCCEEDED(container->FindConnectionPoint(DIID__IPeltaKestra17Events, &point)))
        point->Advise(sink, &cookie);
    if (point)
        point->Release();
    if (container)
        container->Release();
    return cookie;
}

// Memory blocks have no method of their own outside a whole read, so they go as a message.
HRESULT SendMessageBytes(IPeltaKestra17* driver, const pk::Message& message)
{
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, ULONG(message.size()));
    if (array == nullptr)
        return E_OUTOFMEMORY;
    void* data = nullptr;
    SafeArrayAccessData(array, &data);
    memcpy(data, message.data(), message.size());
    SafeArrayUnaccessData(array);
    VARIANT bytes;
    VariantInit(&bytes);
    V_VT(&bytes) = VT_ARRAY | VT_UI1;
    V_ARRAY(&bytes) = array;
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
    CLSID clsid{};
    IPeltaKestra17* driver = nullptr;
    if (FAILED(CLSIDFromProgID(L"PeltaKestra17Drv.PeltaKestra17", &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IPeltaKestra17,
                                reinterpret_cast<void**>(&driver)))) {
        std::fprintf(stderr, "the driver is not registered\n");
        return 2;
    }
    pk::soak::CLedgerSink sink(ids);
    if (Advise(driver, &sink) == 0 || driver->Initialize(BYTE(options.port), 9600, kByteTimeout, kCommandTimeout) != S_OK) {
        std::fprintf(stderr, "cannot connect to COM%u\n", options.port);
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
    driver->Release();  // also disconnects the sink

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

// Measures what waiting requests cost in memory, through the COM object: the heap bytes
// in use before and after 100,000 requests are queued behind a device that never
// answers, and after ClearQueue, three times over, so that growth from one round to the
// next would show. Also the cost of one more driver object. It asserts nothing.
//   pk_queue_memory PORT      (the driver must be registered; the device must stay silent)
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "PeltaKestra17Drv.h"
#include "comclient/create_object.h"
#include "driver/interface/driver_names.h"

namespace {

constexpr int kRequests = 100000;

// Bytes in use in every heap of the process. Walked rather than read from the process's
// memory counters, which Wine does not keep, and which move in whole pages.
double HeapBytesInUse()
{
    HANDLE heaps[64];
    const DWORD count = GetProcessHeaps(64, heaps);
    double inUse = 0;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        HeapLock(heaps[i]);
        PROCESS_HEAP_ENTRY entry{};
        while (HeapWalk(heaps[i], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
                inUse += entry.cbData;
        HeapUnlock(heaps[i]);
    }
    return inUse;
}

IPeltaKestra17* CreateDriver()
{
    IPeltaKestra17* driver = nullptr;
    pk::comclient::CreateByProgId(pk::com::kProgId, IID_IPeltaKestra17, &driver);  // null on failure
    return driver;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT\n", argv[0]);
        return 2;
    }
    const long port = std::atol(argv[1]);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IPeltaKestra17* driver = CreateDriver();
    if (driver == nullptr) {
        std::fprintf(stderr, "the driver is not registered\n");
        return 1;
    }
    // The first object loaded the DLL and its type library; a second one shows the object.
    const double beforeSecond = HeapBytesInUse();
    IPeltaKestra17* second = CreateDriver();
    const double objectBytes = HeapBytesInUse() - beforeSecond;
    if (second != nullptr)
        second->Release();

    if (FAILED(driver->Initialize(port, 115200, 50, 100))) {
        std::fprintf(stderr, "COM%ld cannot be opened\n", port);
        return 1;
    }
    std::printf("| measure (%d requests queued behind a silent device) | value |\n", kRequests);
    std::printf("|---|---|\n");
    std::printf("| one more driver object | %.0f bytes |\n", objectBytes);
    const double start = HeapBytesInUse();
    for (int round = 1; round <= 3; ++round) {
        const double before = HeapBytesInUse();
        for (int i = 0; i < kRequests; ++i)
            driver->GetState();
        const double queued = HeapBytesInUse();
        driver->ClearQueue();
        const double cleared = HeapBytesInUse();
        std::printf("| round %d: per waiting request | %.1f bytes |\n", round, (queued - before) / kRequests);
        std::printf("| round %d: after ClearQueue, above the start | %.0f bytes |\n", round, cleared - start);
    }
    driver->Uninitialize();
    driver->Release();
    CoUninitialize();
    return 0;
}

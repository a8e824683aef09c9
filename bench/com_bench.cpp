// Measures the work users do through the COM object, with a sink connected, beside a bare
// write-then-read loop doing the same exchanges on the same line through the port layer:
// a program memory dump, an EEPROM dump, a full-size firmware upload, a 300 x 4 table read
// in one burst and single state round trips. For each it prints the time, and the line's
// own time for the bytes that crossed it (both directions, and the answers alone), which
// is the bound when the emulator paces the line. It asserts nothing.
//   pk_com_bench PORT [BAUD]       (the driver must be registered)
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "PeltaKestra17Drv.h"
#include "comclient/advise.h"
#include "comclient/byte_array.h"
#include "comclient/create_object.h"
#include "comclient/event_sink.h"
#include "driver/interface/driver_names.h"
#include "driver/interface/event_ids.h"
#include "core/device/firmware_blocks.h"
#include "core/device/request_builders.h"
#include "core/protocol/frame.h"
#include "core/transport/serial_device.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using namespace pk::com;

constexpr uint8_t kProgramMemory = 0x31;
constexpr uint8_t kEeprom = 0x32;
constexpr int kTableRows = 300;
constexpr int kTableFields = 4;
constexpr uint8_t kScheduleTable = 3;
constexpr int kRoundTrips = 300;

double Milliseconds(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// What crossed the line during one piece of work.
struct Traffic {
    size_t exchanges = 0;
    size_t sentBytes = 0;
    size_t answerBytes = 0;
    size_t failures = 0;
};

// Counts answers and errors and the bytes of every frame, and lets the bench wait for them.
// Owned by main, which keeps it until the driver has let it go.
class CountingSink final : public pk::comclient::CEventSinkBase {
public:
    CountingSink() : CEventSinkBase(DIID__IPeltaKestra17Events) {}

    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*, EXCEPINFO*,
                                     UINT*) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (id == kOnCommandSent)
            traffic_.sentBytes += ByteCount(params->rgvarg[0]);
        else if (id == kOnResponseReceived) {
            traffic_.answerBytes += ByteCount(params->rgvarg[0]);
            ++traffic_.exchanges;
        } else if (id == kOnError) {
            ++traffic_.failures;
            ++traffic_.exchanges;
        } else {
            return S_OK;
        }
        // Woken once, at the goal: a wake-up per event would charge the bench's own thread
        // switches to the driver it measures.
        if (traffic_.exchanges == goal_)
            changed_.notify_all();
        return S_OK;
    }

    void Reset()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        traffic_ = {};
    }
    Traffic WaitForExchanges(size_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        goal_ = count;
        changed_.wait_for(lock, std::chrono::minutes(5), [&] { return traffic_.exchanges >= count; });
        return traffic_;
    }

private:
    void OnFinalRelease() override {}

    // Under mutex_; the copy reuses one buffer, so a firing allocates nothing.
    size_t ByteCount(const VARIANT& v)
    {
        pk::comclient::CopyByteArray(&v, &bytes_);
        return bytes_.size();
    }

    std::mutex mutex_;
    Bytes bytes_;
    std::condition_variable changed_;
    Traffic traffic_;
    size_t goal_ = 0;
};

struct Result {
    explicit Result(const char* title) : work(title) {}
    const char* work;
    double comMs = 0;
    double bareMs = 0;
    Traffic traffic;
};

std::wstring TempFile(const wchar_t* name)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    return std::wstring(folder) + name;
}

// A full-size firmware image: the whole program memory.
std::wstring WriteFirmwareImage()
{
    const std::wstring path = TempFile(L"pk_bench_firmware.bin");
    Bytes image(16384);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = uint8_t(i * 7 + (i >> 8));
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, image.data(), DWORD(image.size()), &written, nullptr);
    CloseHandle(file);
    return path;
}

// ---- the same exchanges, written as a plain loop on the port ------------------------------

class BareLine {
public:
    BareLine(unsigned port, uint32_t baud)
    {
        line_.lineSettings_ = {baud, 8, 0, 0};
        line_.timeouts = {50, 0, 500, 50, 100};
        open_ = line_.Open(port) == 0;
    }
    bool IsOpen() const { return open_; }

    // Sends one message and reads its answer; the answer, or nothing on failure.
    Bytes Exchange(const Bytes& message)
    {
        Bytes frame;
        pk::BuildRequestFrame(message.data(), message.size(), frame);
        pk::PrepareFrameForAttempt(frame.data(), frame.size(), ++sequence_);
        Bytes answer;
        auto readExact = [this](uint8_t* b, size_t n) { return line_.Read(b, uint32_t(n)) == 0; };
        if (line_.Write(frame.data(), uint32_t(frame.size())) != 0 ||
            pk::ReadAnswerFrame(readExact, answer) != pk::AnswerReadResult::Accepted)
            return {};
        return answer;
    }

private:
    pk::CSerialDevice line_;
    bool open_ = false;
    uint8_t sequence_ = 0;
};

// A dump as a script would write it: size, then every block appended to an open file.
void BareDump(BareLine& line, uint8_t memType, const std::wstring& path)
{
    const Bytes size = line.Exchange(pk::GetMemorySizeMessage(memType));
    if (size.size() < 9)
        return;
    const int blocks = size[6] | size[7] << 8;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    for (int b = 0; b < blocks; ++b) {
        const Bytes answer = line.Exchange(pk::MemoryBlockMessage(memType, uint16_t(b)));
        DWORD written = 0;
        if (answer.size() >= 8 + 64)
            WriteFile(file, answer.data() + 8, 64, &written, nullptr);
    }
    CloseHandle(file);
}

void BareUpload(BareLine& line, const std::wstring& path)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    const auto messages = pk::FirmwareUploadMessages(
        [file](uint8_t* buffer, size_t count) -> size_t {
            DWORD read = 0;
            return ReadFile(file, buffer, DWORD(count), &read, nullptr) ? read : 0;
        },
        true);
    CloseHandle(file);
    for (const pk::Message& message : messages)
        line.Exchange(message);
}

// ---- through the COM object -------------------------------------------------------------

template <class Work>
double Timed(Work work)
{
    const Clock::time_point start = Clock::now();
    work();
    return Milliseconds(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT [BAUD]\n", argv[0]);
        return 2;
    }
    const unsigned port = unsigned(std::atoi(argv[1]));
    const uint32_t baud = argc > 2 ? uint32_t(std::atoi(argv[2])) : 115200;

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IPeltaKestra17* driver = nullptr;
    if (FAILED(pk::comclient::CreateByProgId(pk::com::kProgId, IID_IPeltaKestra17, &driver))) {
        std::fprintf(stderr, "the driver is not registered\n");
        return 1;
    }
    CountingSink sink;
    pk::comclient::CAdvise advise;
    if (FAILED(advise.Connect(driver, DIID__IPeltaKestra17Events, &sink))) {
        std::fprintf(stderr, "the driver's events cannot be connected\n");
        return 1;
    }

    const std::wstring dump = TempFile(L"pk_bench_dump.bin");
    const std::wstring firmware = WriteFirmwareImage();
    BSTR dumpName = SysAllocString(dump.c_str());
    BSTR firmwareName = SysAllocString(firmware.c_str());

    std::vector<Result> results = {Result("program memory dump, 16384 B"), Result("EEPROM dump, 1024 B"),
                                   Result("firmware upload, 16384 B"), Result("300 x 4 table, one burst"),
                                   Result("state round trips, 300")};
    auto throughCom = [&](Result& r, size_t exchanges, auto queue) {
        DeleteFileW(dump.c_str());
        sink.Reset();
        r.comMs = Timed([&] {
            queue();
            r.traffic = sink.WaitForExchanges(exchanges);
        });
    };

    if (driver->Initialize(BYTE(port), LONG(baud), 50, 500) != S_OK) {
        std::fprintf(stderr, "COM%u cannot be opened\n", port);
        return 1;
    }
    throughCom(results[0], 1 + 256, [&] { driver->ReadMemory(kProgramMemory, dumpName); });
    throughCom(results[1], 1 + 16, [&] { driver->ReadMemory(kEeprom, dumpName); });
    throughCom(results[2], 1 + 256 + 1, [&] { driver->UploadFirmware(firmwareName, 1); });
    throughCom(results[3], kTableRows * kTableFields, [&] {
        for (int row = 0; row < kTableRows; ++row)
            for (int field = 0; field < kTableFields; ++field)
                driver->GetFieldValue(kScheduleTable, BYTE(field), row);
    });
    throughCom(results[4], kRoundTrips, [&] {
        for (int i = 0; i < kRoundTrips; ++i)
            driver->GetState();
    });
    driver->Uninitialize();

    {
        BareLine line(port, baud);
        if (!line.IsOpen()) {
            std::fprintf(stderr, "COM%u cannot be opened for the bare loop\n", port);
            return 1;
        }
        results[0].bareMs = Timed([&] { BareDump(line, kProgramMemory, dump); });
        results[1].bareMs = Timed([&] { BareDump(line, kEeprom, dump); });
        results[2].bareMs = Timed([&] { BareUpload(line, firmware); });
        results[3].bareMs = Timed([&] {
            for (int row = 0; row < kTableRows; ++row)
                for (int field = 0; field < kTableFields; ++field)
                    line.Exchange(*pk::GetFieldValueMessage(kScheduleTable, uint8_t(field), row));  // rows < 300
        });
        results[4].bareMs = Timed([&] {
            for (int i = 0; i < kRoundTrips; ++i)
                line.Exchange({0x75});
        });
    }

    // One line per work, for bench/run.sh to put beside the other loops:
    // work | COM ms | bare ms | wire ms | answer ms | failures
    const double msPerByte = 10.0 * 1000.0 / baud;
    for (const Result& r : results)
        std::printf("%s|%.1f|%.1f|%.1f|%.1f|%zu\n", r.work, r.comMs, r.bareMs,
                    (r.traffic.sentBytes + r.traffic.answerBytes) * msPerByte, r.traffic.answerBytes * msPerByte,
                    r.traffic.failures);

    advise.Disconnect();
    driver->Release();
    SysFreeString(dumpName);
    SysFreeString(firmwareName);
    DeleteFileW(dump.c_str());
    DeleteFileW(firmware.c_str());
    CoUninitialize();
    return 0;
}

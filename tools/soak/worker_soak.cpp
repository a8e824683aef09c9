// pk_worker_soak: the noisy-line soak on the command worker itself. An emulator in this
// process serves a pseudo-terminal with faults on its answers; the worker gets the soak's
// request mix and every frame, answer and give-up goes through the request ledger. Prints
// the figures; exits 1 when a check fails. Options: kUsage below.
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/protocol/queue_serial_device.h"
#include "pty/pty_emulator.h"
#include "request_ledger.h"
#include "soak_options.h"
#include "soak_report.h"
#include "soak_requests.h"
#include "core/transport/serial_port.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr unsigned kPort = 1;
// A request gives up within ten attempts of a few hundred milliseconds at most; a minute
// without any outcome means the worker is stuck.
constexpr std::chrono::seconds kProgressLimit{60};

class SoakDevice : public pk::CQueueSerialDevice {
public:
    ~SoakDevice() override { Stop(); }

    // Waits until `count` requests have ended, or until no request has ended for the limit.
    void WaitForOutcomes(uint64_t count)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        uint64_t seen = ledger_.Totals().Outcomes();
        while (seen < count) {
            if (!changed_.wait_for(lock, kProgressLimit, [&] { return ledger_.Totals().Outcomes() != seen; }))
                return;
            seen = ledger_.Totals().Outcomes();
        }
    }
    pk::soak::CRequestLedger Ledger() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return ledger_;
    }

protected:
    void NotifyCommandSent(const pk::CommandPacket& packet) override
    {
        Record([&] { ledger_.OnSent(packet.data.data(), packet.data.size()); });
    }
    void ProcessResponse(const pk::CommandPacket&, const uint8_t* answer, size_t length) override
    {
        Record([&] { ledger_.OnAnswer(answer, length); });
    }
    void OnError(const pk::CommandPacket& request, uint32_t, uint32_t, uint32_t) override
    {
        Record([&] { ledger_.OnError(request.Command()); });
    }

private:
    template <class F>
    void Record(F f)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            f();
        }
        changed_.notify_all();
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    pk::soak::CRequestLedger ledger_;
};

std::string Title(const pk::soak::SoakOptions& o)
{
    std::string title = "on the command worker, faults:";
    const size_t bare = title.size();
    auto add = [&](const char* name, unsigned every) {
        if (every != 0)
            title += std::string(" ") + name + " every " + std::to_string(every);
    };
    add("drop", o.dropEvery);
    add("corrupt", o.corruptEvery);
    add("partial", o.partialEvery);
    add("garbage", o.garbageEvery);
    if (title.size() == bare)
        title += " none";
    if (o.delayMs != 0)
        title += ", every answer " + std::to_string(o.delayMs) + " ms late";
    return title;
}

}  // namespace

const char kUsage[] =
    "usage: pk_worker_soak [--requests N] [--drop-every N] [--corrupt-every N]\n"
    "                      [--partial-every N] [--garbage-every N] [--delay-ms N]\n"
    "Sends N mixed requests (default 1000) through the command worker to an emulator in this\n"
    "process whose answers suffer the faults given (0 or absent: none), checks that each\n"
    "request ends in exactly one outcome and prints the figures as 'name value' lines.\n"
    "Exit status: 0 all checks hold, 1 a check failed, 2 a bad command line.\n";

int main(int argc, char** argv)
{
    const pk::soak::SoakOptions options = pk::soak::ParseSoakOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (options.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (!options.error.empty()) {
        std::fprintf(stderr, "%s: %s\n", argv[0], options.error.c_str());
        return 2;
    }

    char folder[] = "/tmp/pk-soak-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        std::perror("mkdtemp");
        return 2;
    }
    pk::serial_port::SetPortDirectory(folder);
    const std::string link = std::string(folder) + "/COM" + std::to_string(kPort);

    pk::emu::EmulatorOptions emulatorOptions;
    emulatorOptions.linkPath = link;
    emulatorOptions.faults.dropEvery = options.dropEvery;
    emulatorOptions.faults.corruptEvery = options.corruptEvery;
    emulatorOptions.faults.partialEvery = options.partialEvery;
    emulatorOptions.faults.garbageEvery = options.garbageEvery;
    emulatorOptions.faults.delayMs = options.delayMs;
    pk::emu::PtyEmulator emulator(emulatorOptions);
    std::string failure;
    if (!emulator.Start(&failure)) {
        std::fprintf(stderr, "%s: %s\n", argv[0], failure.c_str());
        rmdir(folder);
        return 2;
    }

    pk::soak::SoakFigures figures;
    figures.requestsQueued = options.requests;
    // The header's read below may take 300 + 4 x 50 ms.
    figures.answersOutlastAttempts = options.delayMs >= 500;
    {
        SoakDevice device;
        device.lineSettings_.baudRate = 9600;
        // A lost answer costs 4 x 50 + 300 ms; an answer later than that is taken for the
        // next attempt, so the bound is kept well above what a busy machine adds.
        device.timeouts = {50, 50, 300, 50, 100};
        if (device.Start(kPort) != pk::ErrorTypeNone) {
            std::fprintf(stderr, "%s: cannot open the emulator's port\n", argv[0]);
            return 2;
        }
        const Clock::time_point start = Clock::now();
        for (uint64_t i = 0; i < options.requests; ++i) {
            const pk::Message message = pk::soak::SoakRequestMessage(pk::soak::SoakRequestAt(i));
            device.QueueMessage(message.data(), message.size(), false);
        }
        device.WaitForOutcomes(options.requests);
        figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        device.Stop();
        const pk::soak::CRequestLedger ledger = device.Ledger();
        figures.ledger = ledger.Totals();
        for (const std::string& note : ledger.Notes())
            std::printf("note: %s\n", note.c_str());
    }
    const pk::emu::EmulatorCounters counters = emulator.Counters();
    emulator.Stop();
    rmdir(folder);

    figures.device = {counters.requests, counters.faults.Total(), counters.faults.dropped,
                      counters.faults.garbage, counters.faults.partial, counters.faults.corrupt};
    std::fputs(pk::soak::FormatFigures(Title(options), figures).c_str(), stdout);
    const std::vector<std::string> problems = pk::soak::SoakProblems(figures);
    for (const std::string& problem : problems)
        std::printf("FAILED: %s\n", problem.c_str());
    std::printf("%s\n", problems.empty() ? "soak passed" : "soak failed");
    return problems.empty() ? 0 : 1;
}

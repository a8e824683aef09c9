#include "pty/pty_emulator.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/codecs/hex_bytes.h"
#include "device/device_frames.h"
#include "faults/bad_block.h"
#include "faults/fault_plan.h"

namespace pk::emu {

namespace {

// How long to back off when the master reports an error; it cannot while we hold the slave open,
// but the loop must never spin if it does.
constexpr std::chrono::milliseconds kErrorBackoff{50};

DeviceSettings SettingsFor(const EmulatorOptions& options)
{
    DeviceSettings settings;
    settings.baud = options.baud;
    settings.name = options.name;
    settings.watchdogMs = options.watchdogMs;
    settings.powerOffDelayMs = options.powerOffDelayMs;
    settings.computerOn = options.computerOn;
    settings.relays = options.relays;
    settings.programmingReason = options.programmingReason;
    return settings;
}

}  // namespace

PtyEmulator::PtyEmulator(EmulatorOptions options)
    : options_(std::move(options)), model_(SettingsFor(options_))
{
    currentBaud_.store(model_.Baud());
}

PtyEmulator::~PtyEmulator()
{
    Stop();
}

bool PtyEmulator::Start(std::string* error)
{
    auto fail = [&](const std::string& message) {
        if (error)
            *error = message;
        ReleaseResources();
        return false;
    };
    if (thread_.joinable()) {
        if (error)
            *error = "the emulator is already running";
        return false;
    }
    if (!SpeedCodeForBaud(options_.baud))
        return fail("unsupported speed " + std::to_string(options_.baud));

    std::string failure;
    if (!pty_.Open(&failure) || !wake_.Open(&failure))
        return fail(failure);
    if (!options_.linkPath.empty() && !link_.Create(options_.linkPath, pty_.SlavePath(), &failure))
        return fail(failure);
    slavePath_ = pty_.SlavePath();
    stopRequested_.store(false);
    assembler_ = FrameAssembler();
    framesHeard_.clear();
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error& e) {
        return fail(std::string("cannot start the emulator thread: ") + e.what());
    }
    return true;
}

void PtyEmulator::Stop()
{
    if (thread_.joinable()) {
        stopRequested_.store(true);
        wake_.Signal();
        thread_.join();
        WriteCounters(0);  // what was heard and sent to the end
    }
    ReleaseResources();
}

void PtyEmulator::ReleaseResources()
{
    link_.Remove();
    pty_.Close();
    wake_.Close();
}

const std::string& PtyEmulator::SlavePath() const
{
    return slavePath_;
}

uint64_t PtyEmulator::RequestsReceived() const
{
    return requestsReceived_.load();
}

uint64_t PtyEmulator::AnswersSent() const
{
    return answersSent_.load();
}

uint32_t PtyEmulator::CurrentBaud() const
{
    return currentBaud_.load();
}

EmulatorCounters PtyEmulator::Counters() const
{
    EmulatorCounters counters;
    counters.requests = requestsReceived_.load();
    counters.answers = answersSent_.load();
    {
        std::lock_guard<std::mutex> lock(modelMutex_);
        const DeviceStatus status = model_.Status();  // as of the last request served
        counters.watchdogFeeds = status.watchdogFeeds;
        counters.watchdogResets = status.watchdogResets;
    }
    std::lock_guard<std::mutex> lock(faultsMutex_);
    counters.faults = faults_;
    return counters;
}

DeviceStatus PtyEmulator::Status()
{
    const DeviceTime now = Now();
    std::lock_guard<std::mutex> lock(modelMutex_);
    model_.Tick(now);
    return model_.Status();
}

std::vector<uint8_t> PtyEmulator::Memory(MemoryType type)
{
    std::lock_guard<std::mutex> lock(modelMutex_);
    return model_.Memory(type);
}

std::vector<uint8_t> PtyEmulator::TableCell(uint8_t table, uint16_t row, uint8_t field)
{
    std::lock_guard<std::mutex> lock(modelMutex_);
    return model_.TableCell(table, row, field);
}

DeviceTime PtyEmulator::Now() const
{
    return options_.clock ? options_.clock() : Clock::now();
}

void PtyEmulator::Run()
{
    while (!stopRequested_.load()) {
        if (!framesHeard_.empty()) {
            const HeardFrame heard = std::move(framesHeard_.front());
            framesHeard_.pop_front();
            if (!WaitUntil(heard.at))
                return;
            Serve(heard.bytes);
            continue;
        }
        pollfd fds[2] = {{pty_.MasterFd(), POLLIN, 0}, {wake_.ReadFd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            Log("poll failed: %s", std::strerror(errno));
            return;
        }
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents == 0)
            continue;
        if (!ReadFromHost())
            WaitUntil(Clock::now() + kErrorBackoff);
    }
}

bool PtyEmulator::ReadFromHost()
{
    uint8_t buffer[512];
    const ssize_t count = read(pty_.MasterFd(), buffer, sizeof buffer);
    if (count > 0) {
        if (options_.faults.echo)
            Echo(buffer, static_cast<size_t>(count));
        auto frames = assembler_.Feed(buffer, static_cast<size_t>(count), Clock::now());
        const Clock::time_point heardAt = PaceInbound(static_cast<size_t>(count));
        for (auto& frame : frames)
            framesHeard_.push_back({std::move(frame), heardAt});
        return true;
    }
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (count < 0)
        Log("read failed: %s", std::strerror(errno));
    return false;
}

void PtyEmulator::Serve(const std::vector<uint8_t>& frame)
{
    const std::optional<RequestFrame> request = ParseRequestFrame(frame);
    if (!request) {
        Log("ignored, not a valid request: %s", HexBytes(frame).c_str());
        return;
    }
    requestsReceived_.fetch_add(1);
    const uint32_t hostBaud = pty_.HostBaud();
    const uint32_t deviceBaud = currentBaud_.load();
    if (hostBaud != deviceBaud) {
        Log("ignored at %u baud (device at %u): %s", hostBaud, deviceBaud, HexBytes(frame).c_str());
        return;
    }
    Log("rx %s", HexBytes(frame).c_str());

    const uint64_t answerIndex = ++answerIndex_;
    const bool firstToCommand = !commandsServed_.test(request->command);
    commandsServed_.set(request->command);
    const AnswerFault fault = ChooseFault(options_.faults, answerIndex, request->command, firstToCommand);
    const bool late = LeavesLate(options_.faults, answerIndex);
    const bool badBlock = AsksForTheBadBlock(options_.faults, *request);
    std::vector<uint8_t> bytes;
    // A device that has gone silent is gone: it neither answers nor acts on what it is sent.
    if (fault != AnswerFault::Silence) {
        RequestFrame heard = *request;
        heard.sequence = AnswerSequence(options_.faults, request->sequence);
        const DeviceTime now = Now();
        std::vector<uint8_t> answer;
        {
            std::lock_guard<std::mutex> lock(modelMutex_);
            answer = model_.Answer(heard, now);
        }
        if (badBlock) {
            const Reply refusal = BadBlockRefusal();
            answer = BuildAnswerFrame(heard.sequence, heard.command, refusal.error, refusal.data);
        }
        bytes = ApplyFault(fault, answer);
    }
    {
        std::lock_guard<std::mutex> lock(faultsMutex_);
        faults_.Count(fault);
        if (late && !bytes.empty())
            ++faults_.late;
        if (badBlock && fault != AnswerFault::Silence)
            ++faults_.badBlockReads;
    }
    // Written before the answer leaves, so a host that has its answer finds it counted; an
    // answer that then cannot leave (the emulator stops) is taken back by the file at exit.
    const bool countsAsAnswer = !bytes.empty() && fault != AnswerFault::Garbage;
    WriteCounters(countsAsAnswer ? 1 : 0);
    std::string notes;
    for (const char* note : {fault != AnswerFault::None ? FaultName(fault) : nullptr,
                             badBlock && fault != AnswerFault::Silence ? "bad block" : nullptr,
                             late && !bytes.empty() ? "late" : nullptr}) {
        if (note != nullptr)
            notes += (notes.empty() ? " (" : ", ") + std::string(note);
    }
    Log("tx %s%s%s", HexBytes(bytes).c_str(), notes.c_str(), notes.empty() ? "" : ")");

    const bool sent = Send(bytes, deviceBaud, late);
    // The device switches speed once its answer is out, whether or not the host got it.
    {
        std::lock_guard<std::mutex> lock(modelMutex_);
        model_.ApplyPendingLineSettings();
        currentBaud_.store(model_.Baud());
    }
    if (sent && countsAsAnswer)
        answersSent_.fetch_add(1);
}

void PtyEmulator::WriteCounters(uint64_t answersLeaving) const
{
    if (options_.countersPath.empty())
        return;
    EmulatorCounters counters = Counters();
    counters.answers += answersLeaving;
    if (!WriteCountersFile(options_.countersPath, counters))
        Log("cannot write the counters to %s", options_.countersPath.c_str());
}

void PtyEmulator::Echo(const uint8_t* bytes, size_t count)
{
    Log("echo %s", HexBytes(std::vector<uint8_t>(bytes, bytes + count)).c_str());
    WriteAll(bytes, count);
}

PtyEmulator::Clock::time_point PtyEmulator::PaceInbound(size_t count)
{
    // A pseudo-terminal hands over the host's bytes at once; on a real line they follow one
    // another at the byte time, so the device hears the last of them only that much later.
    const Clock::time_point now = Clock::now();
    if (!options_.faults.pace)
        return now;
    inboundLineFreeAt_ = std::max(now, inboundLineFreeAt_) + ByteTimeOnLine(currentBaud_.load()) * int64_t(count);
    return inboundLineFreeAt_;
}

bool PtyEmulator::Send(const std::vector<uint8_t>& bytes, uint32_t baud, bool late)
{
    if (bytes.empty())
        return true;
    if (late &&
        !WaitUntil(Clock::now() + std::chrono::milliseconds(options_.faults.delayMs)))
        return false;
    if (!options_.faults.pace)
        return WriteAll(bytes.data(), bytes.size());

    // Each byte leaves when it would have finished crossing a real line, counted from the
    // start, so rounding in one wait does not add up over the frame.
    const auto byteTime = ByteTimeOnLine(baud);
    const auto start = Clock::now();
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (!WaitUntil(start + byteTime * static_cast<int64_t>(i + 1)) || !WriteAll(&bytes[i], 1))
            return false;
    }
    return true;
}

bool PtyEmulator::WriteAll(const uint8_t* bytes, size_t count)
{
    while (count > 0) {
        const ssize_t written = write(pty_.MasterFd(), bytes, count);
        if (written > 0) {
            bytes += written;
            count -= static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0 && errno != EAGAIN) {
            Log("write failed: %s", std::strerror(errno));
            return false;
        }
        // The host is not reading and the pty buffer is full: wait for room, or for Stop().
        pollfd fds[2] = {{pty_.MasterFd(), POLLOUT, 0}, {wake_.ReadFd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR)
            return false;
        if (fds[1].revents != 0)
            return false;
    }
    return true;
}

bool PtyEmulator::WaitUntil(Clock::time_point deadline)
{
    // A line that echoes goes on hearing the host while the device is busy: the echo is the
    // line's, and the bytes it hears wait in framesHeard_ for the device.
    bool hearing = options_.faults.echo;
    for (;;) {
        if (stopRequested_.load())
            return false;
        const auto now = Clock::now();
        if (now >= deadline)
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
        timespec timeout{};
        timeout.tv_sec = static_cast<time_t>(left.count() / 1'000'000'000);
        timeout.tv_nsec = static_cast<long>(left.count() % 1'000'000'000);
        pollfd fds[2] = {{wake_.ReadFd(), POLLIN, 0}, {pty_.MasterFd(), POLLIN, 0}};
        const int ready = ppoll(fds, hearing ? 2 : 1, &timeout, nullptr);
        if (ready < 0 && errno != EINTR)
            return false;
        if (ready <= 0)
            continue;
        if (fds[0].revents != 0)
            return false;
        // A master in trouble is left to Run once the wait is over, rather than spun on here.
        if (fds[1].revents != 0 && ((fds[1].revents & POLLIN) == 0 || !ReadFromHost()))
            hearing = false;
    }
}

void PtyEmulator::Log(const char* format, ...) const
{
    if (!options_.verbose)
        return;
    char line[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "[emu] %s\n", line);
}

}  // namespace pk::emu

// Serves a DeviceModel on a pseudo-terminal from a thread of its own, so a host can talk to it
// through the slave exactly as through a serial port. The device answers only while the host's
// port is set to the device's own speed; at any other speed it stays silent. A line that echoes
// (FaultPlan::echo) hands the host's bytes back at any speed, even while the device is busy.
#pragma once

#include <atomic>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/device_model.h"
#include "faults/fault_tally.h"
#include "line/frame_assembler.h"
#include "pty/counters_file.h"
#include "pty/emulator_options.h"
#include "pty/pseudo_terminal.h"
#include "pty/slave_link.h"
#include "pty/wake_pipe.h"

namespace pk::emu {

class PtyEmulator {
public:
    explicit PtyEmulator(EmulatorOptions options);
    ~PtyEmulator();  // stops and removes the link
    PtyEmulator(const PtyEmulator&) = delete;
    PtyEmulator& operator=(const PtyEmulator&) = delete;

    // Opens the pty, makes the symlink if one was asked for and starts serving.
    bool Start(std::string* error);
    // Returns promptly even in the middle of a delayed or paced answer. Call it from the thread
    // that called Start; the other accessors may be called from any thread.
    void Stop();

    const std::string& SlavePath() const;
    // Valid request frames heard, at any speed.
    uint64_t RequestsReceived() const;
    // Answers written in full or in part (a corrupt or partial answer counts, garbage does not,
    // nor does the line's echo).
    uint64_t AnswersSent() const;
    uint32_t CurrentBaud() const;
    // Requests, answers, the answers each fault spoiled, and the watchdog's feeds and resets as
    // of the last request served. With a counters path, the same figures are in that file,
    // rewritten before each answer leaves.
    EmulatorCounters Counters() const;
    // What the device is doing at this moment of its clock (timers brought up to date first).
    DeviceStatus Status();
    // A copy of the memory as 0x18 would read it now, uploads included.
    std::vector<uint8_t> Memory(MemoryType type);
    // Empty when there is no such cell.
    std::vector<uint8_t> TableCell(uint8_t table, uint16_t row, uint8_t field);

private:
    using Clock = std::chrono::steady_clock;

    void Run();
    // Reads what the host sent, hands it back when the line echoes, and queues the frames it
    // completes for the moment the device hears them. False when the read failed.
    bool ReadFromHost();
    void Serve(const std::vector<uint8_t>& frame);
    // The line hands the host's bytes straight back, whatever the device makes of them.
    void Echo(const uint8_t* bytes, size_t count);
    // When pacing, the moment the last of `count` bytes just read would have crossed the
    // line from the host; now otherwise.
    Clock::time_point PaceInbound(size_t count);
    bool Send(const std::vector<uint8_t>& bytes, uint32_t baud, bool late);
    // The counters file, when asked for, with `answersLeaving` answers counted as sent.
    void WriteCounters(uint64_t answersLeaving) const;
    DeviceTime Now() const;
    bool WriteAll(const uint8_t* bytes, size_t count);
    // False when Stop() interrupted the wait. With an echoing line, the host is heard meanwhile.
    bool WaitUntil(Clock::time_point deadline);
    void Log(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void ReleaseResources();

    const EmulatorOptions options_;
    PseudoTerminal pty_;
    SlaveLink link_;
    WakePipe wake_;
    std::string slavePath_;
    std::thread thread_;
    std::atomic<bool> stopRequested_{false};
    std::atomic<uint64_t> requestsReceived_{0};
    std::atomic<uint64_t> answersSent_{0};
    std::atomic<uint32_t> currentBaud_;

    // The serving thread uses the model for one request at a time; the accessors above may
    // look at it between requests.
    mutable std::mutex modelMutex_;
    DeviceModel model_;

    // Touched only by the serving thread while it runs.
    FrameAssembler assembler_;
    struct HeardFrame {
        std::vector<uint8_t> bytes;
        Clock::time_point at;
    };
    std::deque<HeardFrame> framesHeard_;
    uint64_t answerIndex_ = 0;
    std::bitset<256> commandsServed_;
    Clock::time_point inboundLineFreeAt_{};

    mutable std::mutex faultsMutex_;
    FaultTally faults_;
};

}  // namespace pk::emu

// One awaited answer of a loader thread: the loader names the answer it waits for and
// sleeps on a named auto-resetting event, which the event handler signals only for that
// answer. A stray signal (a late answer of an earlier load, or another process that opens
// the same name) therefore wakes nobody for good.
//
// The wait never lasts for ever: it ends when nothing has been heard from the device for
// the idle limit. Anything the driver reports counts as something heard (the page stamps
// `lastHeard`), so a loader whose request waits in the driver's queue behind a long burst
// keeps waiting while that burst is answered.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>

namespace pk::testapp {

class CAnswerWait {
public:
    enum class Outcome { Answered, Cancelled, TimedOut, Failed };

    CAnswerWait(const wchar_t* eventName, const std::atomic<DWORD>& lastHeard)
        : eventName_(eventName), lastHeard_(lastHeard)
    {
    }
    ~CAnswerWait() { Close(); }
    CAnswerWait(const CAnswerWait&) = delete;
    CAnswerWait& operator=(const CAnswerWait&) = delete;

    // Loader thread: makes the event; false when it cannot be made.
    bool Open();
    void Close();
    // Loader thread, before the request: the answer (a, b) is awaited from now on.
    void Expect(int a, int b);
    Outcome Wait(DWORD idleLimitMs);

    // Handler thread: true when (a, b) is the awaited answer; the loader then wakes.
    bool Matches(int a, int b);
    void Answer(int a, int b);

    // Window thread: ends the wait of the running loader at once; Reset before the next.
    void Cancel();
    void Reset();
    bool Cancelled() const { return cancelled_.load(); }

private:
    const wchar_t* eventName_;
    const std::atomic<DWORD>& lastHeard_;
    std::mutex lock_;
    HANDLE event_ = nullptr;
    int awaitedA_ = -1;
    int awaitedB_ = -1;
    bool answered_ = false;
    std::atomic<bool> cancelled_{false};
};

}  // namespace pk::testapp

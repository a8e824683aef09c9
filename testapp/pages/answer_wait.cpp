/*
 * Puts a thread to sleep until an awaited pair of numbers is reported, the wait is cancelled or
 * the device falls silent. The flags under lock_ decide the outcome; the event only cuts the sleep
 * short, so a leftover signal costs one more turn of the loop. Open and Expect both come before
 * the request, or a quick answer would find no match and be dropped.
 */
#include "testapp/pages/answer_wait.h"

namespace pk::testapp {

namespace {
constexpr DWORD kWaitSliceMs = 250;
}

bool CAnswerWait::Open()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (event_ == nullptr)
        event_ = CreateEventW(nullptr, FALSE, FALSE, eventName_);
    return event_ != nullptr;
}

void CAnswerWait::Close()
{
    std::lock_guard<std::mutex> guard(lock_);
    if (event_ != nullptr)
        CloseHandle(event_);
    event_ = nullptr;
    awaitedA_ = awaitedB_ = -1;
}

void CAnswerWait::Expect(int a, int b)
{
    std::lock_guard<std::mutex> guard(lock_);
    awaitedA_ = a;
    awaitedB_ = b;
    // Clears the previous answer, which would otherwise end the next Wait at once.
    answered_ = false;
}

bool CAnswerWait::Matches(int a, int b)
{
    std::lock_guard<std::mutex> guard(lock_);
    return event_ != nullptr && awaitedA_ == a && awaitedB_ == b && !answered_;
}

void CAnswerWait::Answer(int a, int b)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (event_ == nullptr || awaitedA_ != a || awaitedB_ != b)
        return;
    answered_ = true;
    SetEvent(event_);
}

CAnswerWait::Outcome CAnswerWait::Wait(DWORD idleLimitMs)
{
    for (;;) {
        HANDLE event = nullptr;
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (cancelled_)
                return Outcome::Cancelled;
            if (answered_)
                return Outcome::Answered;
            event = event_;
        }
        if (event == nullptr)
            return Outcome::Failed;
        const DWORD idle = GetTickCount() - lastHeard_.load();
        if (idle >= idleLimitMs)
            return Outcome::TimedOut;
        // Sleeps for what is left of the limit, at most 250 ms, before the flags and lastHeard_
        // are read again: with a limit of 1000, idle 100 gives 250 and idle 900 gives 100.
        const DWORD slice = idleLimitMs - idle < kWaitSliceMs ? idleLimitMs - idle : kWaitSliceMs;
        // Only this thread closes the event, so the handle stays valid during the wait.
        if (WaitForSingleObject(event, slice) == WAIT_FAILED)
            return Outcome::Failed;
    }
}

void CAnswerWait::Cancel()
{
    std::lock_guard<std::mutex> guard(lock_);
    cancelled_ = true;
    if (event_ != nullptr)
        SetEvent(event_);
}

void CAnswerWait::Reset()
{
    cancelled_ = false;
}

}  // namespace pk::testapp

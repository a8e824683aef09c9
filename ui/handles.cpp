/*
 * Waits for a kernel object in slices, serving sent messages between them, and builds the joining
 * of threads on that wait. A new thread runs the body stored in its CThread, so the object must
 * outlive it.
 */
#include "ui/handles.h"

namespace pk::ui {

DWORD WaitServingSentMessages(HANDLE object, DWORD limitMs)
{
    const DWORD start = GetTickCount();
    for (;;) {
        DWORD slice = INFINITE;
        if (limitMs != INFINITE) {
            // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
            // is 32 ms.
            const DWORD spent = GetTickCount() - start;
            // Time is up, but an object signalled meanwhile still counts.
            if (spent >= limitMs)
                return WaitForSingleObject(object, 0);
            slice = limitMs - spent;
        }
        const DWORD woken = MsgWaitForMultipleObjects(1, &object, FALSE, slice, QS_SENDMESSAGE);
        if (woken == WAIT_OBJECT_0 + 1) {
            // Peeking serves the messages that other threads have sent; it removes nothing.
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            continue;
        }
        return woken;
    }
}

bool CThread::Start(std::function<void()> body)
{
    // A thread still running uses body_, so it must end before body_ is replaced.
    Join();
    body_ = std::move(body);
    thread_.Reset(CreateThread(nullptr, 0, Run, this, 0, nullptr));
    return static_cast<bool>(thread_);
}

bool CThread::IsRunning() const
{
    return thread_ && WaitForSingleObject(thread_.Get(), 0) == WAIT_TIMEOUT;
}

bool CThread::Join(DWORD limitMs)
{
    if (!thread_)
        return true;
    if (WaitServingSentMessages(thread_.Get(), limitMs) != WAIT_OBJECT_0)
        return false;
    thread_.Reset();
    return true;
}

DWORD WINAPI CThread::Run(void* self)
{
    static_cast<CThread*>(self)->body_();
    return 0;
}

}  // namespace pk::ui

// The one way other threads hand work, or a result, to a window's own thread. The work
// waits in a queue that the window's owner keeps, and one message wakes the window to run
// it. The queue serves its own message (it subclasses the window it is attached to), so
// several queues may share one window, each in its own order: a task that waits for the
// user (a message box) holds only the tasks behind it in its own queue.
//
// What keeps it sound when the window goes while work is in flight:
// - the queue lets go of its window on WM_NCDESTROY, or earlier on Detach: what is still
//   queued is released there and never runs, and later hand-offs are released at once;
// - the wake-up message carries the queue's number, never a pointer, so a stale one that
//   reaches a window is only a stale number;
// - a task never outlives its queue's window: it runs on the window's thread while the
//   window exists.
//
// Work posted under a key replaces the work of that key still waiting, so that a burst of
// values (a field's text set thousands of times) shows only the latest when the window gets
// to it.
#pragma once

#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

namespace pk::ui {

class CWindowTasks {
public:
    CWindowTasks();
    ~CWindowTasks();
    CWindowTasks(const CWindowTasks&) = delete;
    CWindowTasks& operator=(const CWindowTasks&) = delete;

    // Window thread: attach after the window is made; false (and detached) when the window
    // cannot be served. The queue detaches by itself when the window is destroyed; Detach
    // lets go earlier, releasing what is still queued.
    bool Attach(HWND window);
    void Detach();

    // Any thread; the poster never waits for the window. Tasks posted by one thread run in
    // the order they were posted. Released without running when no window is attached.
    void Post(std::function<void()> task) { PostKeyed(kNoKey, std::move(task)); }
    // Any thread: the task replaces a waiting task with the same key (0 or more), keeping
    // that task's place in the queue.
    void PostLatest(int key, std::function<void()> task) { PostKeyed(key, std::move(task)); }

    // Any thread: runs `task` on the window's thread and waits until it has run, for a
    // thread that needs the window's answer (the rows of a list it works through). The
    // tasks waiting in the queue run first, so this thread's earlier posts come before it;
    // only when a task of this queue is still running further up the window thread's stack
    // (a message box, a wait for this very thread) does it run at once, ahead of them. The
    // window's thread serves it also while it waits in WaitServingSentMessages. False, and
    // the task has not run, when no window is attached or the window goes first.
    bool Run(const std::function<void()>& task);

private:
    static constexpr int kNoKey = -1;
    struct Task {
        int key;
        std::function<void()> run;
    };
    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                         DWORD_PTR self);
    void PostKeyed(int key, std::function<void()> task);
    // Window thread: the queue's own message, posted (a wake-up) or sent (by Run).
    LRESULT Serve(const std::function<void()>* sent);
    void RunQueued();
    // Window thread, after a task threw: the tasks behind it get a wake-up of their own.
    void WakeAgain();

    const UINT_PTR id_;  // tells this queue's messages from those of other queues of the window
    std::mutex lock_;
    HWND window_ = nullptr;
    bool wakePosted_ = false;
    std::deque<Task> queue_;
    int running_ = 0;  // window thread only: RunQueued calls on the stack
};

}  // namespace pk::ui

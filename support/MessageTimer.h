// MessageTimer: a timer that calls its function from the message loop of
// the thread that started it, every `ms` until stopped (a one-shot stops
// itself in its function). All timers of a thread share one message-only
// window, made by the first; so a timer needs no window of its owner, no
// identifier chosen to stay clear of another's, and no map of its own.
// The function may stop, restart or destroy its own timer.
//
// A timer is started, stopped and destroyed on one thread: the thread
// whose loop runs it. Started on another thread while it runs, it stays
// as it is and Start answers false.
#pragma once

#include <windows.h>

#include <functional>

class TimerWindow;

class MessageTimer {
public:
    MessageTimer() = default;
    explicit MessageTimer(std::function<void()> due) : m_due(std::move(due)) {}
    ~MessageTimer() { Stop(); }
    MessageTimer(const MessageTimer&) = delete;
    MessageTimer& operator=(const MessageTimer&) = delete;

    void OnDue(std::function<void()> due) { m_due = std::move(due); }
    // Starts the timer, or starts it again from now with the new period;
    // false when the system gave no timer.
    bool Start(unsigned ms);
    void Stop() noexcept;
    bool Running() const noexcept { return m_id != 0; }

private:
    friend class TimerWindow;
    std::function<void()> m_due;
    TimerWindow* m_window = nullptr;   // the window of the thread it runs on, while it runs
    UINT_PTR m_id = 0;
};

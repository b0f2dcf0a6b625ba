// MessageTimer: the thread's timer window and its table of running timers.
#include "support/MessageTimer.h"

#include <map>

#include "support/BaseWindow.h"

// One per thread: the timers' identifiers are this window's, handed out
// in turn, and each WM_TIMER finds its timer by them.
class TimerWindow : public BaseWindow<TimerWindow> {
public:
    static constexpr wchar_t ClassName[] = L"TavelinTimers";

    static TimerWindow& OfThread()
    {
        thread_local TimerWindow window;
        return window;
    }

    // At the thread's end: the window goes while its table is still
    // there, and a timer that outlives the thread is left stopped.
    ~TimerWindow()
    {
        if (m_hwnd) DestroyWindow(m_hwnd);
        Forget();
    }

    bool Start(MessageTimer& timer, unsigned ms)
    {
        if (timer.m_window && timer.m_window != this) return false;
        if (!CreateMessageWindow()) return false;
        UINT_PTR id = timer.m_id;
        if (!id) {
            // Identifiers are never 0 and never reused while the thread
            // lives (a 64-bit count does not wrap): a tick of a stopped
            // timer, already taken from the system, finds no timer.
            id = ++m_lastId;
        }
        if (!SetTimer(m_hwnd, id, ms, nullptr)) {
            Stop(timer);
            return false;
        }
        timer.m_id = id;
        timer.m_window = this;
        m_running[id] = &timer;
        return true;
    }

    void Stop(MessageTimer& timer) noexcept
    {
        if (!timer.m_id) return;
        if (m_hwnd) KillTimer(m_hwnd, timer.m_id);
        m_running.erase(timer.m_id);
        timer.m_id = 0;
        timer.m_window = nullptr;
    }

private:
    friend class BaseWindow<TimerWindow>;

    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg != WM_TIMER) return DefWindowProcW(m_hwnd, msg, wParam, lParam);
        auto found = m_running.find(wParam);
        if (found == m_running.end()) return 0;
        // A copy: the function may destroy its timer, and itself with it.
        std::function<void()> due = found->second->m_due;
        if (due) due();
        return 0;
    }

    void OnWindowGone() { Forget(); }

    void Forget() noexcept
    {
        for (auto& [id, timer] : m_running) {
            timer->m_id = 0;
            timer->m_window = nullptr;
        }
        m_running.clear();
    }

    std::map<UINT_PTR, MessageTimer*> m_running;
    UINT_PTR m_lastId = 0;
};

bool MessageTimer::Start(unsigned ms)
{
    return TimerWindow::OfThread().Start(*this, ms);
}

void MessageTimer::Stop() noexcept
{
    if (m_window) m_window->Stop(*this);
}

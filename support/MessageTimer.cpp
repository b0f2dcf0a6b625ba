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

    bool Start(MessageTimer& timer, unsigned ms)
    {
        if (!CreateMessageWindow()) return false;
        UINT_PTR id = timer.m_id;
        if (!id) {
            // Identifiers are never 0 and never reused while the thread
            // lives (a 64-bit count does not wrap).
            id = ++m_lastId;
        }
        if (!SetTimer(m_hwnd, id, ms, nullptr)) {
            Stop(timer);
            return false;
        }
        timer.m_id = id;
        m_running[id] = &timer;
        return true;
    }

    void Stop(MessageTimer& timer) noexcept
    {
        if (!timer.m_id) return;
        if (m_hwnd) KillTimer(m_hwnd, timer.m_id);
        m_running.erase(timer.m_id);
        timer.m_id = 0;
    }

    LRESULT HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg != WM_TIMER) return DefWindowProcW(m_hwnd, msg, wParam, lParam);
        auto found = m_running.find(wParam);
        if (found == m_running.end()) {
            // A tick already queued when its timer stopped.
            return 0;
        }
        // A copy: the function may destroy its timer, and itself with it.
        std::function<void()> due = found->second->m_due;
        if (due) due();
        return 0;
    }

    void OnWindowGone()
    {
        for (auto& [id, timer] : m_running) timer->m_id = 0;
        m_running.clear();
    }

private:
    std::map<UINT_PTR, MessageTimer*> m_running;
    UINT_PTR m_lastId = 0;
};

bool MessageTimer::Start(unsigned ms)
{
    return TimerWindow::OfThread().Start(*this, ms);
}

void MessageTimer::Stop() noexcept
{
    if (m_id) TimerWindow::OfThread().Stop(*this);
}

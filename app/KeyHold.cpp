// KeyHold: the wait, the key down and the key up.
#include "app/KeyHold.h"

#include "support/Guard.h"
#include "players/PlayerSession.h"

unsigned KeyHold::Begin(int keyArea)
{
    Cancel();
    bool takes = false;
    Guard([&] { takes = m_session.TakesHeldKeys(); });
    if (!takes || (!m_window && !m_host.startTimer)) return 0;
    // Without the timer the press stays a click.
    const bool started = m_host.startTimer ? m_host.startTimer(HoldMs) : m_wait.Start(HoldMs);
    if (!started) return 0;
    m_phase = Phase::Waiting;
    m_area = keyArea;
    if (++m_lastPress == 0) ++m_lastPress;   // 0 names no press
    m_press = m_lastPress;
    return m_press;
}

bool KeyHold::End(unsigned press)
{
    if (press == 0) return false;
    if (press != m_press) return true;
    const bool held = m_phase == Phase::Down;
    const int area = m_area;
    // A timer still running finds nothing waiting and stops itself: one
    // call to the window system less on every click.
    m_phase = Phase::Idle;
    m_area = -1;
    m_press = 0;
    if (held) Guard([&] { m_session.KeyUp(area); });
    return held;
}

void KeyHold::Cancel()
{
    if (m_phase == Phase::Down) Guard([&] { m_session.KeyUp(m_area); });
    m_phase = Phase::Idle;
    m_area = -1;
    m_press = 0;
}

void KeyHold::TimeUp()
{
    m_wait.Stop();
    if (m_phase != Phase::Waiting) return;
    bool takes = false;
    Guard([&] { takes = m_session.TakesHeldKeys(); });
    if (!takes) {
        // The link went while the press waited: no hold, and what is let
        // go is no click either.
        Cancel();
        return;
    }
    m_phase = Phase::Down;
    Guard([&] { m_session.KeyDown(m_area); });
    Guard([&] { if (m_host.playClick) m_host.playClick(); });
}

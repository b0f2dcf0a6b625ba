// KeyHold: a key area held down, where the player takes held keys (through
// HTTP). A press waits HoldMs: let go before, it is a click, one keypress
// as ever; still down then, key down goes to the player (which repeats
// the key itself, as under its own remote), and key up follows when it is
// let go or the press is lost (the mouse's capture, the focus, the window
// left). Through the line protocol nothing is held: one line per click.
//
// One press at a time, by the mouse or by an arrow of the keyboard; a new
// press ends the one before.
#pragma once

#include <windows.h>

#include <functional>
#include <utility>

#include "support/MessageTimer.h"

class PlayerSession;

class KeyHold {
public:
    static constexpr UINT HoldMs = 300;

    // What the hold asks of the window: the click sound, played when a key
    // goes down, and the wait's timer.
    struct Host {
        std::function<void()> playClick;
        // Starts the wait of `ms` that ends in TimeUp; unset, the hold's
        // own timer (tests give a timer of their own).
        std::function<bool(UINT ms)> startTimer = nullptr;
    };

    KeyHold(PlayerSession& session, Host host) : m_session(session), m_host(std::move(host))
    {
        m_wait.OnDue([this] { TimeUp(); });
    }
    KeyHold(const KeyHold&) = delete;
    KeyHold& operator=(const KeyHold&) = delete;

    // Presses become holds only once the window exists.
    void Attach(HWND window) { m_window = window; }

    // A press of key area `keyArea` began. Its number when it may become
    // a hold (the session takes held keys), for End; 0 when not.
    unsigned Begin(int keyArea);
    // Press number `press` ended. True when no click is due: it was held
    // (its key up has gone) or ended before (by Cancel or another press).
    // False for a press let go in time, or 0: a release is then a click
    // for the caller to send as ever.
    bool End(unsigned press);
    // Ends the press there is, without a click; a hold lets its key up.
    void Cancel();

    // True while `keyArea` is held down at the player.
    bool Holding(int keyArea) const noexcept { return m_phase == Phase::Down && m_area == keyArea; }

    // The wait's end: a press still waiting becomes a hold.
    void TimeUp();

private:
    enum class Phase { Idle, Waiting, Down };

    PlayerSession& m_session;
    Host m_host;
    HWND m_window = nullptr;
    MessageTimer m_wait;
    Phase m_phase = Phase::Idle;
    int m_area = -1;
    unsigned m_press = 0;       // the number of the press under way
    unsigned m_lastPress = 0;
};

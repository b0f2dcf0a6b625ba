// MessagePump: one bounded round of the thread's messages.
#include "support/MessagePump.h"

#include <windows.h>

namespace {
constexpr int RoundMessages = 64;
}

void PumpOneRound()
{
    MSG msg;
    // Filtering on WM_TIMER alone takes due timers even while posted messages are waiting, up to
    // 64 per round.
    for (int i = 0; i < RoundMessages && PeekMessageW(&msg, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE); ++i)
        DispatchMessageW(&msg);
    for (int i = 0; i < RoundMessages && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        if (msg.message == WM_QUIT) {
            // Posted again with its exit code, and the round ends, so the main loop still receives
            // it.
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

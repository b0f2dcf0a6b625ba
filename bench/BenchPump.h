// The bench programs' wait for what the window messages bring about: the
// thread's messages run until a condition holds or the time is up.
#pragma once

#include <windows.h>

#include "BenchClock.h"
#include "app/ModMain.h"

// Lets the thread's messages run until `done` holds, sleeping in the
// message wait rather than spinning; false when `limitSeconds` passed first.
template <typename Done>
bool PumpUntil(Done done, double limitSeconds)
{
    double until = Now() + limitSeconds;
    while (!done()) {
        double left = until - Now();
        if (left <= 0) return false;
        // Sleeps until a message comes or the time is up: no polling, so the
        // idle figure is the program's own.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left * 1000) + 1, QS_ALLINPUT);
        ModMain::PumpMessages();
    }
    return true;
}

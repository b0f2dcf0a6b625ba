// Timers on the thread's message loop: a timer's function runs from the
// loop of the thread that started it, again and again until stopped; a
// restart takes the new period; the function may stop, restart or destroy
// its own timer or another; a tick taken from the system before its timer
// stopped finds nothing; each thread runs its own timers, and a thread's
// end leaves its timers stopped. Real timers and a real loop.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "support/MessageTimer.h"

namespace {

// Runs the thread's messages until `done` holds or a generous limit
// passes; returns `done()`.
bool PumpUntil(const std::function<bool()>& done, int limitMs = 10000)
{
    auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= limit) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

// Lets the loop run for a while, for "nothing more happens" checks.
void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

// A period no test waits out.
constexpr unsigned Never = 600000;

TEST(MessageTimer, RunsFromTheLoopOfItsThreadAgainAndAgain)
{
    int due = 0;
    DWORD thread = 0;
    MessageTimer timer([&] {
        ++due;
        thread = GetCurrentThreadId();
    });
    EXPECT_FALSE(timer.Running());
    ASSERT_TRUE(timer.Start(10));
    EXPECT_TRUE(timer.Running());
    // Only the loop runs it.
    Sleep(50);
    EXPECT_EQ(due, 0);
    ASSERT_TRUE(PumpUntil([&] { return due >= 3; }));
    EXPECT_EQ(thread, GetCurrentThreadId());
    EXPECT_TRUE(timer.Running());
}

TEST(MessageTimer, StopEndsItsTicks)
{
    int due = 0;
    MessageTimer timer([&] { ++due; });
    timer.Stop();   // never started: nothing to do
    ASSERT_TRUE(timer.Start(10));
    ASSERT_TRUE(PumpUntil([&] { return due >= 1; }));
    timer.Stop();
    EXPECT_FALSE(timer.Running());
    int seen = due;
    PumpFor(200);
    EXPECT_EQ(due, seen);
    timer.Stop();

    // Started again, it runs again.
    ASSERT_TRUE(timer.Start(10));
    ASSERT_TRUE(PumpUntil([&] { return due > seen; }));
}

TEST(MessageTimer, ARestartTakesTheNewPeriod)
{
    int due = 0;
    MessageTimer timer([&] { ++due; });
    ASSERT_TRUE(timer.Start(Never));
    ASSERT_TRUE(timer.Start(10));
    ASSERT_TRUE(PumpUntil([&] { return due >= 2; }));

    // Restarted by its own function with a long period: no tick follows.
    MessageTimer slower;
    int slowerDue = 0;
    slower.OnDue([&] {
        ++slowerDue;
        slower.Start(Never);
    });
    ASSERT_TRUE(slower.Start(10));
    ASSERT_TRUE(PumpUntil([&] { return slowerDue >= 1; }));
    PumpFor(200);
    EXPECT_EQ(slowerDue, 1);
    EXPECT_TRUE(slower.Running());
}

TEST(MessageTimer, AOneShotStopsItselfAndMayStartAgain)
{
    int due = 0;
    MessageTimer once;
    once.OnDue([&] {
        ++due;
        once.Stop();
    });
    ASSERT_TRUE(once.Start(10));
    ASSERT_TRUE(PumpUntil([&] { return due == 1; }));
    PumpFor(150);
    EXPECT_EQ(due, 1);
    EXPECT_FALSE(once.Running());
    ASSERT_TRUE(once.Start(10));
    ASSERT_TRUE(PumpUntil([&] { return due == 2; }));
}

TEST(MessageTimer, AFunctionMayDestroyItsOwnTimer)
{
    // The function's state lives on in the call that destroys the timer.
    int due = 0;
    std::string after;
    auto timer = std::make_unique<MessageTimer>();
    const std::string kept(1000, 'k');
    timer->OnDue([&, kept] {
        ++due;
        timer.reset();
        after = kept;
    });
    MessageTimer other;
    int otherDue = 0;
    other.OnDue([&] { ++otherDue; });
    ASSERT_TRUE(other.Start(10));
    ASSERT_TRUE(timer->Start(10));
    ASSERT_TRUE(PumpUntil([&] { return due == 1; }));
    EXPECT_EQ(timer, nullptr);
    EXPECT_EQ(after, kept);
    // The thread's other timer runs on.
    int seen = otherDue;
    ASSERT_TRUE(PumpUntil([&] { return otherDue > seen + 1; }));
    EXPECT_EQ(due, 1);
}

TEST(MessageTimer, TwoTimersOfAThreadRunApart)
{
    int aDue = 0, bDue = 0;
    MessageTimer a([&] { ++aDue; });
    MessageTimer b([&] { ++bDue; });
    ASSERT_TRUE(a.Start(10));
    ASSERT_TRUE(b.Start(15));
    ASSERT_TRUE(PumpUntil([&] { return aDue >= 2 && bDue >= 2; }));
    a.Stop();
    int aSeen = aDue, bSeen = bDue;
    ASSERT_TRUE(PumpUntil([&] { return bDue >= bSeen + 3; }));
    EXPECT_EQ(aDue, aSeen);

    // One stops, and one destroys, a timer of the other.
    auto victim = std::make_unique<MessageTimer>();
    int victimDue = 0;
    victim->OnDue([&] { ++victimDue; });
    MessageTimer stopper([&] {
        b.Stop();
        victim.reset();
    });
    ASSERT_TRUE(victim->Start(Never));
    ASSERT_TRUE(stopper.Start(10));
    ASSERT_TRUE(PumpUntil([&] { return victim == nullptr; }));
    stopper.Stop();
    EXPECT_FALSE(b.Running());
    bSeen = bDue;
    PumpFor(150);
    EXPECT_EQ(bDue, bSeen);
    EXPECT_EQ(victimDue, 0);
}

TEST(MessageTimer, ATickTakenBeforeItsTimerStoppedFindsNothing)
{
    int due = 0;
    MessageTimer timer([&] { ++due; });
    ASSERT_TRUE(timer.Start(1));
    // The tick taken from the system without running it.
    MSG tick{};
    bool taken = false;
    for (int i = 0; i < 2000 && !taken; ++i) {
        taken = PeekMessageW(&tick, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE) != FALSE;
        if (!taken) Sleep(5);
    }
    ASSERT_TRUE(taken);
    // Stopped, and started again at once: the tick taken belongs to the
    // stopped run.
    timer.Stop();
    ASSERT_TRUE(timer.Start(Never));
    DispatchMessageW(&tick);
    EXPECT_EQ(due, 0);
    timer.Stop();
    DispatchMessageW(&tick);
    EXPECT_EQ(due, 0);
}

TEST(MessageTimer, EachThreadRunsItsOwnAndItsEndStopsThem)
{
    int mainDue = 0;
    MessageTimer onMain([&] { ++mainDue; });
    ASSERT_TRUE(onMain.Start(10));

    // A timer the worker starts and leaves running when it ends.
    MessageTimer left;
    DWORD ranOn = 0;
    int workerDue = 0;
    HANDLE started = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE finish = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    bool startedThere = false;
    DWORD workerId = 0;
    std::thread worker([&] {
        workerId = GetCurrentThreadId();
        left.OnDue([&] {
            ++workerDue;
            ranOn = GetCurrentThreadId();
        });
        startedThere = left.Start(10);
        PumpUntil([&] { return workerDue >= 2; });
        SetEvent(started);
        WaitForSingleObject(finish, INFINITE);
    });
    // No ASSERT until the worker is joined: a failure must not leave it
    // running.
    EXPECT_EQ(WaitForSingleObject(started, 15000), WAIT_OBJECT_0);
    EXPECT_TRUE(startedThere);
    EXPECT_GE(workerDue, 2);
    EXPECT_EQ(ranOn, workerId);
    EXPECT_NE(ranOn, GetCurrentThreadId());
    // Running on the worker, it is not the main thread's to start.
    EXPECT_FALSE(left.Start(10));
    int seen = workerDue;
    EXPECT_TRUE(PumpUntil([&] { return mainDue >= 3; }));
    EXPECT_EQ(workerDue, seen);   // the worker's loop is not this one

    SetEvent(finish);
    worker.join();
    CloseHandle(started);
    CloseHandle(finish);
    EXPECT_FALSE(left.Running());
    // Stopped by the thread's end, it starts on this thread.
    left.OnDue([&] { ++workerDue; });
    ASSERT_TRUE(left.Start(10));
    ASSERT_TRUE(PumpUntil([&] { return workerDue > seen; }));
}

}  // namespace

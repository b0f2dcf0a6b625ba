// A background job runs beside its owner, and every way of letting go of
// it (Wait, the destructor, being replaced) returns only once the work has
// ended; work that throws ends without taking the process along.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

#include "support/BackgroundJob.h"

namespace {

// Work that holds until the test lets it go, then marks itself done.
struct HeldWork {
    HANDLE letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> thread{0};
    std::atomic<bool> done{false};
    ~HeldWork() { CloseHandle(letGo); }

    std::function<void()> Job()
    {
        return [this] {
            thread = GetCurrentThreadId();
            WaitForSingleObject(letGo, INFINITE);
            done = true;
        };
    }
};

// Work that ends on its own a little later than its owner would without
// waiting for it.
std::function<void()> SlowWork(std::atomic<bool>& done)
{
    return [&done] {
        Sleep(50);
        done = true;
    };
}

TEST(BackgroundJob, RunsBesideItsOwnerUntilWaitedFor)
{
    HeldWork work;
    BackgroundJob job(work.Job());
    // The owner goes on while the work holds: it runs on another thread.
    while (work.thread == 0) Sleep(1);
    EXPECT_NE(work.thread, GetCurrentThreadId());
    EXPECT_FALSE(work.done);
    SetEvent(work.letGo);
    job.Wait();
    EXPECT_TRUE(work.done);
    job.Wait();   // a second wait returns at once
}

TEST(BackgroundJob, EveryWayOfLettingGoWaitsForTheWork)
{
    std::atomic<bool> destroyed{false}, replaced{false}, moved{false};
    {
        BackgroundJob job(SlowWork(destroyed));
    }
    EXPECT_TRUE(destroyed);

    BackgroundJob job(SlowWork(replaced));
    job = BackgroundJob([] {});
    EXPECT_TRUE(replaced);

    BackgroundJob from(SlowWork(moved));
    BackgroundJob to(std::move(from));
    from.Wait();   // holds nothing now
    to.Wait();
    EXPECT_TRUE(moved);
}

TEST(BackgroundJob, WorkThatThrowsEndsAlone)
{
    std::atomic<bool> before{false};
    BackgroundJob job([&before] {
        before = true;
        throw std::runtime_error("no room");
    });
    job.Wait();
    EXPECT_TRUE(before);
    BackgroundJob empty;
    empty.Wait();
}

}  // namespace

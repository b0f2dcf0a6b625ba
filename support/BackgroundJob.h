// BackgroundJob: one piece of work run on a thread of its own while its
// owner goes on; Wait (and the destructor) waits until it has ended.
// Should no thread start, the work runs at once on the caller's thread.
// An exception the work lets out ends the work, not the process.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

class BackgroundJob {
public:
    BackgroundJob() noexcept = default;
    explicit BackgroundJob(std::function<void()> work);
    ~BackgroundJob() { Wait(); }
    BackgroundJob(BackgroundJob&& other) noexcept;
    BackgroundJob& operator=(BackgroundJob&& other) noexcept;
    BackgroundJob(const BackgroundJob&) = delete;
    BackgroundJob& operator=(const BackgroundJob&) = delete;

    // Returns once the work has ended; at once when there is none.
    void Wait() noexcept;

private:
    static DWORD WINAPI Run(void* work);

    std::unique_ptr<std::function<void()>> m_work;   // read by the thread until it ends
    HANDLE m_thread = nullptr;
};

// BackgroundJob: a thread of its own for one piece of work, waited for.
#include "support/BackgroundJob.h"

#include <utility>

BackgroundJob::BackgroundJob(std::function<void()> work)
    : m_work(std::make_unique<std::function<void()>>(std::move(work)))
{
    // The function lives on the heap, so the address the thread reads stays valid when the job is
    // moved, until Wait has joined that thread.
    m_thread = CreateThread(nullptr, 0, Run, m_work.get(), 0, nullptr);
    // With no thread, the work runs here and has ended before the constructor returns.
    if (!m_thread) Run(m_work.get());
}

BackgroundJob::BackgroundJob(BackgroundJob&& other) noexcept
    : m_work(std::move(other.m_work)), m_thread(std::exchange(other.m_thread, nullptr))
{
}

BackgroundJob& BackgroundJob::operator=(BackgroundJob&& other) noexcept
{
    if (this != &other) {
        // This job's own work is waited for before the other's is taken, so no thread is left
        // unjoined.
        Wait();
        m_work = std::move(other.m_work);
        m_thread = std::exchange(other.m_thread, nullptr);
    }
    return *this;
}

void BackgroundJob::Wait() noexcept
{
    if (m_thread) {
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    // The function is freed only once no thread can still be running it.
    m_work.reset();
}

DWORD WINAPI BackgroundJob::Run(void* work)
{
    try {
        (*static_cast<std::function<void()>*>(work))();
    } catch (...) {
    }
    return 0;
}

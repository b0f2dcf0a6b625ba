// PlayerWake: the packets, then tries of device-info on two timers.
#include "players/PlayerWake.h"

#include <algorithm>

PlayerWake::PlayerWake() : PlayerWake(Seams{}) {}

PlayerWake::PlayerWake(Seams seams) : m_seams(std::move(seams))
{
    m_retryTimer.OnDue([this] {
        m_retryTimer.Stop();
        Try();
    });
    m_deadlineTimer.OnDue([this] {
        m_deadlineTimer.Stop();
        Finish(false);
    });
}

PlayerWake::~PlayerWake()
{
    m_fetch.reset();
}

bool PlayerWake::Start(const std::wstring& address, const MacAddress& mac)
{
    if (m_running) return false;
    // The time limit first: a wake nothing would end is not started.
    if (!m_deadlineTimer.Start(m_seams.answerWithinMs)) return false;
    m_address = address;
    m_sent = SendWakePackets(mac, m_seams.targets());
    m_deadline = GetTickCount64() + m_seams.answerWithinMs;
    m_running = true;
    Try();
    return true;
}

void PlayerWake::Try()
{
    if (!m_running) return;
    ULONGLONG now = GetTickCount64();
    if (now >= m_deadline) return;   // the deadline's timer ends it
    auto left = static_cast<unsigned>(m_deadline - now);
    std::weak_ptr<int> life = m_life;
    auto fetch = FetchDeviceInfo(
        m_address,
        [this, life](const DeviceInfoResult& result) {
            if (!life.expired()) Tried(result);
        },
        m_seams.port, std::min(m_seams.tryTimeoutMs, left));
    // A fetch refused at once has called back already.
    if (!life.expired() && fetch && !fetch->Finished()) m_fetch = std::move(fetch);
}

void PlayerWake::Tried(const DeviceInfoResult& result)
{
    // Dropped here: its callback may still be running, which the fetch allows.
    m_fetch.reset();
    if (!m_running) return;
    // Any answer at all: the player is awake (whether it lets the remote
    // control it is the connection's to say).
    if (result.error == 0) {
        Finish(true);
        return;
    }
    if (GetTickCount64() + m_seams.retryMs >= m_deadline || !m_retryTimer.Start(m_seams.retryMs))
        return;   // the deadline's timer ends it
}

void PlayerWake::Cancel()
{
    if (!m_running) return;
    m_running = false;
    m_fetch.reset();
    m_retryTimer.Stop();
    m_deadlineTimer.Stop();
}

void PlayerWake::Finish(bool answered)
{
    if (!m_running) return;
    Cancel();
    // Raised last: the handler may destroy this object.
    if (auto done = Done) done(answered);
}

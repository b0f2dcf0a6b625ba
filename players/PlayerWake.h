// PlayerWake: waking a player that does not answer. The wake packet for
// its MAC address goes to each wake target once, then the player's
// device-info is asked for again and again until the player answers (with
// any status) or the time is up, 15 s from the packet. It runs on the
// message loop, on two timers of the thread, and the window that started
// it stays free meanwhile.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "players/DeviceInfo.h"
#include "players/WakePacket.h"
#include "support/MessageTimer.h"

class PlayerWake {
public:
    struct Seams {
        // Where the packets go; read when a wake starts (adapters come and go).
        std::function<std::vector<WakeTarget>()> targets = [] { return WakeTargetsFromEnvironment(); };
        long port = DeviceInfoPort;    // the player's HTTP port
        unsigned answerWithinMs = 15000;
        unsigned retryMs = 500;        // from the end of one try to the next
        unsigned tryTimeoutMs = 2000;  // one try's time, at most what is left
    };

    PlayerWake();
    explicit PlayerWake(Seams seams);
    ~PlayerWake();
    PlayerWake(const PlayerWake&) = delete;
    PlayerWake& operator=(const PlayerWake&) = delete;

    // Raised once per wake, from the message loop: whether the player
    // answered in time. The handler may destroy this object.
    std::function<void(bool answered)> Done;

    // Sends the packets for `mac` and starts asking the player at
    // `address` (dotted IPv4). False while a wake is under way, or when no
    // timer for it could be had.
    bool Start(const std::wstring& address, const MacAddress& mac);
    bool Running() const noexcept { return m_running; }
    // Ends a wake under way without raising Done.
    void Cancel();
    // The packets the last Start sent.
    int PacketsSent() const noexcept { return m_sent; }
    const std::wstring& Address() const noexcept { return m_address; }

private:
    void Try();
    void Tried(const DeviceInfoResult& result);
    void Finish(bool answered);

    Seams m_seams;
    MessageTimer m_retryTimer;      // the next try, once
    MessageTimer m_deadlineTimer;   // the end of the time, once
    bool m_running = false;
    int m_sent = 0;
    std::wstring m_address;
    ULONGLONG m_deadline = 0;
    std::unique_ptr<DeviceInfoFetch> m_fetch;
    std::shared_ptr<int> m_life = std::make_shared<int>(0);   // expires with the object
};

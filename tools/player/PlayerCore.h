// The simulated player's core: the select-based loop that greets each line
// connection and reports every command line, answers the HTTP control
// interface and discovery searches, and sleeps and wakes. Kept apart from
// main() so tests can drive it on loopback ports of their own.
//
// One class, Player, in several files by concern: PlayerCore.cpp (the
// sockets and the loop), PlayerLines.cpp (the line protocol), PlayerHttp.cpp
// (the HTTP answers), PlayerSleep.cpp (power, sleep and wake) and
// PlayerDiscovery.cpp (search answers). They stand on PlayerText,
// PlayerOptions, PlayerSockets and PlayerHttpWire, which call none of them;
// this header brings all of their declarations in.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PlayerDiscovery.h"
#include "PlayerHttp.h"
#include "PlayerHttpWire.h"
#include "PlayerLines.h"
#include "PlayerOptions.h"
#include "PlayerSleep.h"
#include "PlayerSockets.h"
#include "PlayerText.h"
#include "players/PlayersGroup.h"

class Player {
public:
    // Receives each line the player has to say ("received: press up").
    using Report = std::function<void(std::string_view)>;

    Player(PlayerOptions options, Report report);

    // Binds the address and ports of the options (the line port unless
    // HTTP only, the HTTP port, and the discovery port when one is asked
    // for) and listens; on a test network the discovery port also hears
    // the players' group. On failure returns false and sets `error`.
    bool Listen(std::string& error);
    // The ports actually bound (useful when the options asked for 0); 0 for
    // one that is not served.
    unsigned short Port() const noexcept { return m_port; }
    unsigned short HttpPort() const noexcept { return m_httpPort; }
    unsigned short DiscoveryPort() const noexcept { return m_discoveryPort; }
    unsigned short WakePort() const noexcept { return m_wakePort; }
    const std::string& Mac() const noexcept { return m_options.mac; }
    const std::string& Serial() const noexcept { return m_options.serial; }

    // Serves connections until Stop() or, with `once`, until the first
    // connection closes. Returns 0, or 1 after a socket failure.
    int Run();
    // May be called from any thread or a console control handler.
    void Stop() noexcept { m_stop = true; }

private:
    // Defined in PlayerConnection.h, which only the player's files include.
    struct Connection;

    // The sockets and the loop (PlayerCore.cpp).
    bool ListenOn(UniqueSocket& listener, unsigned short port, unsigned short& bound, std::string& error);
    bool OpenResponder(std::string& error);
    bool OpenUdp(UniqueSocket& udp, unsigned short port, unsigned short& bound, const char* what, std::string& error);
    void Accept(SOCKET listener, bool http, std::vector<Connection>& connections);
    bool Receive(Connection& c);
    bool Send(Connection& c);

    // The line protocol (PlayerLines.cpp).
    void ReceiveLines(Connection& c, std::string_view bytes);
    void AddChattyLines(std::vector<Connection>& connections);

    // The HTTP answers (PlayerHttp.cpp).
    bool ReceiveHttp(Connection& c, std::string_view bytes);
    std::string Answer(const HttpRequest& request);
    // The apps requests (list, icon, launch); nothing for other requests.
    std::optional<std::string> AnswerApps(const HttpRequest& request);
    std::string AnswerKey(const HttpRequest& request);
    std::string AppName(std::string_view id) const;

    // Power, sleep and wake (PlayerSleep.cpp).
    // The power state: awake, display off (answers only PowerOn and
    // device-info), or asleep (answers nothing on its TCP ports).
    enum class Power { On, Ready, Asleep };
    std::optional<std::string> PowerGate(const HttpRequest& request);
    void PowerKey(const std::string& key);
    void FallAsleep(std::vector<Connection>& connections);
    void ReceiveWake();
    void RefuseAsleep(SOCKET listener);

    // Discovery (PlayerDiscovery.cpp).
    void AnswerSearch();

    PlayerOptions m_options;
    Report m_report;
    UniqueSocket m_listener;       // line protocol
    UniqueSocket m_httpListener;
    UniqueSocket m_responder;      // discovery, UDP
    UniqueSocket m_wake;           // wake packets, UDP
    unsigned short m_port = 0;
    unsigned short m_httpPort = 0;
    unsigned short m_discoveryPort = 0;
    unsigned short m_wakePort = 0;
    Power m_power = Power::On;
    bool m_sleepPending = false;   // a PowerOff put it to sleep once its answer has gone
    std::atomic<bool> m_stop{false};
    bool m_firstClosed = false;
    int m_nextId = 1;
    std::uint64_t m_chattyCount = 0;
    std::chrono::steady_clock::time_point m_nextChatty{};

    // What the player shows: the app (empty: the home screen) and whether
    // the screensaver runs in front of it.
    std::string activeAppId;
    bool screensaver = false;
    // The key held down through HTTP ("" for none) and since when.
    std::string m_heldKey;
    std::chrono::steady_clock::time_point m_heldSince{};
};

// Simulated players for the front-end tests: the player's own core, each
// on a loopback address with ports the system picks and a discovery
// responder, running in threads of the test program.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AppTestSupport.h"
#include "PlayerCore.h"
#include "players/Discovery.h"
#include "support/Ansi.h"

namespace apptest {

class Players {
public:
    // Adds a player on `address` (in 127.0.0.0/8) and starts its loop; its
    // HTTP port is `httpPort`, or one the system picks (players on several
    // addresses share one HTTP port, as players on a network do).
    Player& Add(const std::string& address, const std::string& name, bool httpOnly = false,
                std::uint16_t httpPort = 0)
    {
        PlayerOptions o;
        o.address = address;
        o.port = 0;
        o.httpPort = httpPort;
        o.discoveryPort = 0;
        o.name = name;
        o.httpOnly = httpOnly;
        return Add(o);
    }
    // A player with these options (its address among them); ports the
    // options leave at 0 are picked by the system.
    Player& Add(const PlayerOptions& o)
    {
        const std::string address = o.address;
        auto player = std::make_unique<Player>(o, [this, address](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_reports.push_back(address + " " + std::string(line));
        });
        std::string error;
        EXPECT_TRUE(player->Listen(error)) << error;
        Player& p = *player;
        m_players.push_back(std::move(player));
        m_threads.emplace_back([&p] { p.Run(); });
        return p;
    }
    ~Players()
    {
        for (auto& p : m_players) p->Stop();
        for (auto& t : m_threads) t.join();
    }

    // True when the player on `address` reported a line starting so.
    bool Reported(const std::string& address, const std::string& start)
    {
        std::lock_guard lock(m_mutex);
        return std::any_of(m_reports.begin(), m_reports.end(), [&](const std::string& r) {
            return r.rfind(address + " " + start, 0) == 0;
        });
    }

    // How many lines the player on `address` reported starting so.
    std::size_t Count(const std::string& address, const std::string& start)
    {
        std::lock_guard lock(m_mutex);
        return static_cast<std::size_t>(std::count_if(m_reports.begin(), m_reports.end(), [&](const std::string& r) {
            return r.rfind(address + " " + start, 0) == 0;
        }));
    }

private:
    ::WinsockSession m_winsock;
    std::vector<std::unique_ptr<Player>> m_players;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::vector<std::string> m_reports;
};

}  // namespace apptest

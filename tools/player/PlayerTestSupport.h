// What the simulated player's tests share: a fixture that runs the
// player's loop on free loopback ports in a thread, the collector of its
// reports, and the raw-socket routines that play the remote.
#pragma once

#include <winsock2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "PlayerCore.h"

namespace playertest {

// Collects what the player reports; tests wait on it instead of sleeping.
class Reports {
public:
    void Add(std::string_view line)
    {
        std::lock_guard lock(m_mutex);
        m_lines.emplace_back(line);
        m_changed.notify_all();
    }
    void WaitFor(const std::string& line)
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] {
            return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end();
        });
    }
    // The lines starting with `start`, in order.
    std::vector<std::string> Starting(const std::string& start)
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& l : m_lines)
            if (l.rfind(start, 0) == 0) out.push_back(l);
        return out;
    }
    // The lines about received data, in order.
    std::vector<std::string> Received()
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> out;
        for (const auto& l : m_lines)
            if (l.rfind("received", 0) == 0) out.push_back(l);
        return out;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_lines;
};

class PlayerTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_winsock.Ok()); }

    // Listens on ports the system picks and runs the loop in a thread.
    void Start(PlayerOptions options)
    {
        options.port = 0;
        options.httpPort = 0;
        if (options.discoveryPort) options.discoveryPort = 0;
        if (options.wakePort) options.wakePort = 0;
        m_player = std::make_unique<Player>(options, [this](std::string_view l) { reports.Add(l); });
        std::string error;
        ASSERT_TRUE(m_player->Listen(error)) << error;
        m_thread = std::thread([this] { m_rc = m_player->Run(); });
    }
    int Join()
    {
        m_thread.join();
        return m_rc;
    }
    void Stop() { m_player->Stop(); }
    void TearDown() override
    {
        if (m_thread.joinable()) {
            m_player->Stop();
            m_thread.join();
        }
    }

    UniqueSocket Connect(bool http = false)
    {
        UniqueSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(http ? m_player->HttpPort() : m_player->Port());
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(s.get(), reinterpret_cast<const sockaddr*>(&a), sizeof a), 0)
            << WSAGetLastError();
        return s;
    }

    Player& player() { return *m_player; }
    Reports reports;

private:
    WinsockSession m_winsock;
    std::unique_ptr<Player> m_player;
    std::thread m_thread;
    int m_rc = -1;
};

inline void SendAll(SOCKET s, std::string_view bytes)
{
    while (!bytes.empty()) {
        int n = send(s, bytes.data(), static_cast<int>(bytes.size()), 0);
        ASSERT_GT(n, 0) << WSAGetLastError();
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// One HTTP answer read from a blocking socket: status line, headers and
// a Content-Length body.
struct Answer {
    std::string statusLine;
    std::string head;   // the header lines, CR LF each
    std::string body;
};

inline Answer ReadAnswer(SOCKET s)
{
    Answer a;
    std::string got;
    char ch = 0;
    while (got.size() < 4 || got.compare(got.size() - 4, 4, "\r\n\r\n") != 0) {
        if (recv(s, &ch, 1, 0) != 1) return a;
        got += ch;
    }
    std::size_t lineEnd = got.find("\r\n");
    a.statusLine = got.substr(0, lineEnd);
    a.head = got.substr(lineEnd + 2, got.size() - lineEnd - 4);
    std::size_t at = a.head.find("Content-Length: ");
    std::size_t length = at == std::string::npos ? 0 : std::stoul(a.head.substr(at + 16));
    a.body.resize(length);
    for (std::size_t done = 0; done < length;) {
        int n = recv(s, a.body.data() + done, static_cast<int>(length - done), 0);
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return a;
}

// Sends one datagram from a socket on 127.0.0.1 to the player's responder.
inline void SendDatagram(SOCKET from, const std::string& address, unsigned short port, std::string_view bytes)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = inet_addr(address.c_str());
    ASSERT_EQ(sendto(from, bytes.data(), static_cast<int>(bytes.size()), 0,
                     reinterpret_cast<const sockaddr*>(&to), sizeof to),
              static_cast<int>(bytes.size()))
        << WSAGetLastError();
}

}  // namespace playertest

// A player's HTTP interface for the tests: listens on 127.0.0.1 at a free
// port, takes connections one after another, splits what arrives into
// requests (head up to the empty line; these requests carry no body), and
// answers each as the test's script says: bytes to send, more bytes sent
// again and again for a while, whether to close the connection after them
// (at once or a moment later), or nothing at all.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/AppTestSupport.h"

namespace apptest {

// A whole answer with a body sized by Content-Length.
inline std::string Answer(int status, const std::string& reason, const std::string& body = "",
                          const std::string& extraHeaders = "")
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

inline std::string Ok() { return Answer(200, "OK"); }

// A 200 answer whose body goes in chunks of `piece` bytes.
inline std::string Chunked(const std::string& body, std::size_t piece)
{
    std::string answer = "HTTP/1.1 200 OK\r\nTRANSFER-ENCODING: chunked\r\n\r\n";
    for (std::size_t at = 0; at < body.size(); at += piece) {
        std::string part = body.substr(at, piece);
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        answer += size + part + "\r\n";
    }
    return answer + "0\r\n\r\n";
}

class HttpPeer {
public:
    struct Reply {
        std::string bytes;      // sent as they are
        bool close = false;     // the connection ends after them
        // Then sent every `everyMs` (0: back to back) for `forMs`, or until
        // the remote ends the connection.
        std::string repeat = {};
        unsigned everyMs = 0;
        unsigned forMs = 0;
        // With `close`: the wait between the last bytes and the end.
        unsigned closeAfterMs = 0;
    };
    // Called for each request, with its number counted from 0.
    using Script = std::function<Reply(const std::string& request, int index)>;

    explicit HttpPeer(Script script) : m_script(std::move(script))
    {
        m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        BindToLoopback(m_listener);
        listen(m_listener, 8);
        m_port = BoundPort(m_listener);
        m_thread = std::thread([this] { Serve(); });
    }
    ~HttpPeer()
    {
        m_stop = true;
        closesocket(m_listener);
        SOCKET peer = m_peer.exchange(INVALID_SOCKET);
        if (peer != INVALID_SOCKET) closesocket(peer);
        if (m_thread.joinable()) m_thread.join();
    }

    std::uint16_t Port() const { return m_port; }
    int Connections() const { return m_connections; }
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests;
    }
    std::size_t RequestCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_requests.size();
    }

private:
    void Serve()
    {
        while (!m_stop) {
            SOCKET peer = accept(m_listener, nullptr, nullptr);
            if (peer == INVALID_SOCKET) return;
            ++m_connections;
            m_peer = peer;
            ServeConnection(peer);
            SOCKET mine = m_peer.exchange(INVALID_SOCKET);
            if (mine != INVALID_SOCKET) closesocket(mine);
        }
    }

    void ServeConnection(SOCKET peer)
    {
        std::string pending;
        char buffer[4096];
        while (!m_stop) {
            int n = recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0) return;
            pending.append(buffer, static_cast<std::size_t>(n));
            std::size_t end;
            while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
                std::string request = pending.substr(0, end + 4);
                pending.erase(0, end + 4);
                int index;
                {
                    std::lock_guard<std::mutex> lock(m_mutex);
                    m_requests.push_back(request);
                    index = static_cast<int>(m_requests.size()) - 1;
                }
                Reply reply = m_script(request, index);
                if (!SendAll(peer, reply.bytes)) return;
                if (!reply.repeat.empty()) {
                    ULONGLONG end = GetTickCount64() + reply.forMs;
                    while (!m_stop && GetTickCount64() < end) {
                        if (!SendAll(peer, reply.repeat)) return;
                        if (reply.everyMs) Sleep(reply.everyMs);
                    }
                }
                if (reply.close) {
                    if (reply.closeAfterMs) Sleep(reply.closeAfterMs);
                    return;
                }
            }
        }
    }

    static bool SendAll(SOCKET peer, const std::string& bytes)
    {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            int k = send(peer, bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
            if (k <= 0) return false;
            sent += static_cast<std::size_t>(k);
        }
        return true;
    }

    WinsockSession m_winsock;
    Script m_script;
    SOCKET m_listener = INVALID_SOCKET;
    std::atomic<SOCKET> m_peer{INVALID_SOCKET};
    std::uint16_t m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    std::atomic<int> m_connections{0};
    std::atomic<bool> m_stop{false};
};

}  // namespace apptest

// Helpers for the socket engine's tests: pumping the thread's messages
// until a condition holds, and plain blocking Winsock peers on 127.0.0.1
// (a listener, its accepted side, a port nobody listens on).
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace looptest {

// Runs every pending message, then waits a little for more, until `done`
// holds or the (generous) deadline passes. Returns `done()`.
inline bool PumpUntil(const std::function<bool()>& done, int timeoutMs = 15000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
}

// Lets pending messages run for a while, for "nothing more happens" checks.
inline void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

// Keeps Winsock started for the raw peers, independent of the engine.
struct WinsockUser {
    WinsockUser()
    {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~WinsockUser() { WSACleanup(); }
};

class RawSocket {
public:
    RawSocket() = default;
    explicit RawSocket(SOCKET s) : m_s(s) {}
    RawSocket(RawSocket&& o) noexcept : m_s(o.m_s) { o.m_s = INVALID_SOCKET; }
    RawSocket& operator=(RawSocket&& o) noexcept
    {
        Close();
        m_s = o.m_s;
        o.m_s = INVALID_SOCKET;
        return *this;
    }
    ~RawSocket() { Close(); }
    SOCKET get() const { return m_s; }
    SOCKET release()
    {
        SOCKET s = m_s;
        m_s = INVALID_SOCKET;
        return s;
    }
    void Close()
    {
        if (m_s != INVALID_SOCKET) closesocket(m_s);
        m_s = INVALID_SOCKET;
    }

    void SendAll(const void* data, size_t count) const
    {
        const char* p = static_cast<const char*>(data);
        while (count > 0) {
            int n = send(m_s, p, static_cast<int>(count), 0);
            if (n <= 0) return;
            p += n;
            count -= static_cast<size_t>(n);
        }
    }
    void SendText(const std::string& text) const { SendAll(text.data(), text.size()); }

    // Reads exactly `count` bytes (fewer if the connection ends).
    std::vector<std::uint8_t> Receive(size_t count) const
    {
        std::vector<std::uint8_t> out(count);
        size_t got = 0;
        while (got < count) {
            int n = recv(m_s, reinterpret_cast<char*>(out.data() + got), static_cast<int>(count - got), 0);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        out.resize(got);
        return out;
    }

    // Bytes readable right now, without blocking.
    size_t Pending() const
    {
        u_long n = 0;
        ioctlsocket(m_s, FIONREAD, &n);
        return n;
    }

    void SetReceiveTimeout(int ms) const
    {
        setsockopt(m_s, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms);
    }

private:
    SOCKET m_s = INVALID_SOCKET;
};

inline sockaddr_in Loopback(long port)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<u_short>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sa;
}

inline long PortOf(SOCKET s)
{
    sockaddr_in sa{};
    int len = sizeof sa;
    getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len);
    return ntohs(sa.sin_port);
}

// A blocking listener on a loopback address (127.0.0.1 unless given) with
// a port the system chose.
class RawListener {
public:
    explicit RawListener(const char* address = "127.0.0.1")
    {
        m_socket = RawSocket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in sa = Loopback(0);
        sa.sin_addr.s_addr = inet_addr(address);
        bind(m_socket.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        listen(m_socket.get(), 5);
        m_port = PortOf(m_socket.get());
    }
    long Port() const { return m_port; }
    std::wstring PortText() const { return std::to_wstring(m_port); }
    // Waits for the next connection while pumping messages, so an engine
    // object on this thread can finish its side of the connect.
    RawSocket Accept()
    {
        for (int i = 0; i < 3000; ++i) {
            fd_set set;
            FD_ZERO(&set);
            FD_SET(m_socket.get(), &set);
            timeval tv{0, 5000};
            if (select(0, &set, nullptr, nullptr, &tv) > 0) return RawSocket(accept(m_socket.get(), nullptr, nullptr));
            PumpFor(1);
        }
        return RawSocket();
    }
    SOCKET get() const { return m_socket.get(); }

private:
    RawSocket m_socket;
    long m_port = 0;
};

// A blocking client connected to a port on 127.0.0.1.
inline RawSocket RawConnect(long port)
{
    RawSocket s(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in sa = Loopback(port);
    connect(s.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
    return s;
}

// A port on 127.0.0.1 that is bound but not listening: connects are refused.
class RefusingPort {
public:
    RefusingPort()
    {
        m_socket = RawSocket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        sockaddr_in sa = Loopback(0);
        bind(m_socket.get(), reinterpret_cast<sockaddr*>(&sa), sizeof sa);
        m_port = PortOf(m_socket.get());
    }
    long Port() const { return m_port; }

private:
    RawSocket m_socket;
    long m_port = 0;
};

// A name that fails inside the local resolver: a label longer than 63
// characters cannot be put into a query, so nothing leaves the machine.
inline std::wstring UnresolvableName()
{
    return std::wstring(70, L'a') + L".invalid";
}

}  // namespace looptest

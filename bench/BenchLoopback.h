// A plain blocking listener on 127.0.0.1 for the bench programs' peers, and
// a plain blocking connection to one.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>

struct LoopbackListen {
    SOCKET socket;
    std::uint16_t port;
};

// A socket listening on 127.0.0.1 at a port the system chose, and that port.
inline LoopbackListen ListenOnLoopback(int backlog)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(s, backlog);
    int len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    return {s, ntohs(a.sin_port)};
}

// A socket connected to 127.0.0.1 at `port`; INVALID_SOCKET when the
// connection failed.
inline SOCKET ConnectToLoopback(std::uint16_t port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
    closesocket(s);
    return INVALID_SOCKET;
}

// The simulated player's sockets: the owner of a socket, a Windows Sockets
// session, the check that an address off loopback belongs to a test
// network, and (for its own files) the small routines around a sockaddr.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/Handles.h"

inline void CloseSocket(SOCKET s) noexcept { closesocket(s); }
using UniqueSocket = UniqueHandle<SOCKET, CloseSocket, INVALID_SOCKET>;

// Starts Windows Sockets for its lifetime.
class WinsockSession {
public:
    WinsockSession() noexcept { m_ok = WSAStartup(MAKEWORD(2, 2), &m_data) == 0; }
    ~WinsockSession() { if (m_ok) WSACleanup(); }
    WinsockSession(const WinsockSession&) = delete;
    WinsockSession& operator=(const WinsockSession&) = delete;
    bool Ok() const noexcept { return m_ok; }

private:
    WSADATA m_data{};
    bool m_ok = false;
};

// Every adapter of a test network of tools/netlab is named so.
constexpr wchar_t TestNetworkAdapterPrefix[] = L"lab-";

// True when this machine is a host of a test network: every adapter other
// than loopback is one of the test network's, and one of them holds
// `address`. A player serves an address other than loopback only there, so
// it never answers on a real network.
bool InsideTestNetwork(std::string_view address);

namespace PlayerSockets {

// "a.b.c.d:port", for the log.
std::string AddressText(const sockaddr_in& a);

bool SetNonBlocking(SOCKET s);

// The IPv4 address of those four bytes (first byte first) and `port`.
sockaddr_in SocketAddressOf(const std::array<std::uint8_t, 4>& bytes, unsigned short port);

}  // namespace PlayerSockets

// The TCP client of the socket object: Connect by dotted address or by host
// name (whose look-up's completion goes on with the connect), the
// non-blocking connect itself, and Bind_Connect, which connects from a
// chosen local address. A Connect on a datagram object only binds it.
#include "net/CSocketMaster.h"

#include <memory>

#include "net/CSocketMasterShared.h"

using namespace modSocketMaster;
using namespace CSocketMasterShared;

void CSocketMaster::Connect(const std::optional<Variant>& RemoteHost, const std::optional<Variant>& RemotePort)
{
    if (m_state != sckClosed)
        throw Raise(SocketError::InvalidOperation, L"CSocketMaster.Connect", InvalidOperationText);
    if (RemoteHost) SetRemoteHost(RemoteHost->ToText());
    if (RemotePort) m_remotePort = PortArgument(*RemotePort, 1, L"CSocketMaster.Connect");

    if (!SocketExists()) return;
    if (m_protocol == sckUDPProtocol) {
        if (BindInternal()) m_state = sckOpen;
        return;
    }
    if (auto address = ResolveIfHostname(this->RemoteHost(), 0)) ConnectToIP(*address, 0);
}

void CSocketMaster::ConnectToIP(std::uint32_t address, long lngErrorCode)
{
    if (lngErrorCode != 0) {
        ReportFailure(lngErrorCode, L"CSocketMaster.ConnectToIP");
        return;
    }
    if (!BindForConnect()) return;
    m_state = sckConnecting;
    StartConnect(address);
}

// The plain connect path binds to LocalPort on any address: the system
// picks the source address by its routes when the connect goes out, so the
// connection leaves through the adapter that reaches the peer (not the
// first adapter of the machine, which may be a VPN's or a virtual one).
bool CSocketMaster::BindForConnect()
{
    const wchar_t* source = L"CSocketMaster.BindInternal";
    if (!SocketExists()) return false;
    sockaddr_in sa = SocketAddress(m_localPort, htonl(INADDR_ANY));
    if (bind(Handle(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == SOCKET_ERROR)
        throw SocketLibraryError(WSAGetLastError(), source);
    if (m_localPort == 0) m_boundPort = GetBoundPort(Handle());
    return true;
}

// The local address and port a started or completed connect has got.
void CSocketMaster::ReadLocalAddress()
{
    sockaddr_in local{};
    int length = sizeof local;
    if (getsockname(Handle(), reinterpret_cast<sockaddr*>(&local), &length) != 0) return;
    if (local.sin_addr.s_addr != htonl(INADDR_ANY)) m_localIP = StringFromPointer(inet_ntoa(local.sin_addr));
    if (m_localPort == 0 && local.sin_port != 0)
        m_boundPort = IntegerToUnsigned(static_cast<std::int16_t>(ntohs(local.sin_port)));
}

// The non-blocking connect of ConnectToIP and BindConnectToIP, in state 6.
void CSocketMaster::StartConnect(std::uint32_t address)
{
    sockaddr_in sa = SocketAddress(m_remotePort, address);
    if (connect(Handle(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0) {
        ReadLocalAddress();
        return;
    }
    long code = WSAGetLastError();
    if (code == WSAEWOULDBLOCK) {
        ReadLocalAddress();
        return;
    }
    if (code == WSAEADDRNOTAVAIL) {
        // No connect is under way and no notification will come: leaving
        // state 6 would keep a caller that waits for it waiting for ever.
        m_state = sckError;
        throw SocketLibraryError(code, L"CSocketMaster.ConnectToIP");
    }
    ReportFailure(code, L"CSocketMaster.ConnectToIP");
}

void CSocketMaster::Bind_Connect(const std::optional<Variant>& LocalIP, const std::optional<Variant>& RemoteHost,
                                 const std::optional<Variant>& RemotePort)
{
    const wchar_t* source = L"CSocketMaster.Connect";
    if (m_state != sckClosed) throw Raise(SocketError::InvalidOperation, source, InvalidOperationText);
    if (RemoteHost) SetRemoteHost(RemoteHost->ToText());
    if (RemotePort) m_remotePort = PortArgument(*RemotePort, 1, source);

    // Left out or empty, the local address is the machine's first one, as for
    // every other bind of this object. One that does not resolve is refused
    // here rather than connecting from an address nobody asked for.
    std::wstring text = LocalIP ? LocalIP->ToText() : std::wstring();
    if (text.empty()) text = GetLocalIP();
    HostAddress local = GetAddressFromHost(text);
    if (local.error != 0) throw Raise(SocketError::OutOfRange, L"CSocketMaster.Bind_Connect", InvalidArgumentText);

    if (!SocketExists()) return;
    if (m_protocol == sckUDPProtocol) {
        // As Connect on a datagram object: bound (here to the chosen address)
        // and ready in state 1. A connect call would complete at once with
        // no notification and leave the object in state 6 for good.
        if (BindInternal(std::nullopt, Variant(local.dotted))) m_state = sckOpen;
        return;
    }
    m_bindAddress = local.address;
    m_localIP = local.dotted;
    if (auto address = ResolveIfHostname(this->RemoteHost(), 1)) BindConnectToIP(m_bindAddress, *address, 0);
}

void CSocketMaster::BindConnectToIP(std::uint32_t bindAddress, std::uint32_t address, long lngErrorCode)
{
    const wchar_t* source = L"CSocketMaster.ConnectToIP";
    if (lngErrorCode != 0) {
        ReportFailure(lngErrorCode, source);
        return;
    }
    m_state = sckConnecting;
    // A failed bind would let the connect go out from whatever address the
    // system picks; it is reported instead.
    sockaddr_in local = SocketAddress(0, bindAddress);
    if (bind(Handle(), reinterpret_cast<const sockaddr*>(&local), sizeof local) == SOCKET_ERROR) {
        ReportFailure(WSAGetLastError(), source);
        return;
    }
    StartConnect(address);
}

void CSocketMaster::PostResolution(long lngAsynHandle, long lngErrorCode)
{
    // Only a look-up of this object's own, still pending, has a result in
    // the block; anything else is ignored.
    auto it = m_pendingResolutions.find(lngAsynHandle);
    if (it == m_pendingResolutions.end()) return;
    long action = it->second;   // 0 plain connect, 1 connect from the bind address
    m_finishedResolutions.push_back(lngAsynHandle);
    m_pendingResolutions.erase(it);
    // The look-up is over: nothing writes into the block any more. Outside
    // state 4 (a failure on the socket came first) its result is not used.
    std::unique_ptr<char[]> block = std::move(m_hostBlock);
    if (m_state != sckResolvingHost || !block) return;
    auto proceed = [&](std::uint32_t address, long error) {
        if (action == 1)
            BindConnectToIP(m_bindAddress, address, error);
        else
            ConnectToIP(address, error);
    };
    if (lngErrorCode != 0) {
        block.reset();
        proceed(0, lngErrorCode);
        return;
    }
    m_state = sckHostResolved;
    const auto* entry = reinterpret_cast<const hostent*>(block.get());
    bool hasAddress = entry->h_addr_list != nullptr && entry->h_addr_list[0] != nullptr;
    std::uint32_t address = hasAddress ? FirstAddress(entry) : 0;
    block.reset();
    proceed(address, hasAddress ? 0 : WSANO_DATA);
}

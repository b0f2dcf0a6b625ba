// The socket object's properties and the socket they describe: the checks
// of the settable properties, making the socket and reading its buffer
// sizes, binding it, closing it, and the remote address fields (a peer's
// name looked up only when it is read).
#include "net/CSocketMaster.h"

#include "net/CSocketMasterShared.h"

using namespace modSocketMaster;
using namespace CSocketMasterShared;

void CSocketMaster::RemotePort(long lngPort)
{
    if (m_protocol == sckTCPProtocol && m_state != sckClosed)
        throw Raise(SocketError::InvalidOperation, L"CSocketMaster.RemotePort", InvalidOperationText);
    if (lngPort < 0 || lngPort > 65535)
        throw Raise(SocketError::OutOfRange, L"CSocketMaster.RemotePort", OutOfRangeText);
    m_remotePort = lngPort;
}

void CSocketMaster::RemoteHost(const std::wstring& strHost)
{
    if (m_protocol == sckTCPProtocol && m_state != sckClosed)
        throw Raise(SocketError::InvalidOperation, L"CSocketMaster.RemoteHost", InvalidOperationText);
    SetRemoteHost(strHost);
}

// The name of a peer is looked up (a blocking call) only when somebody asks
// for it: a slow name server then holds up that reader, not every datagram
// and every accepted connection.
std::wstring CSocketMaster::RemoteHost() const
{
    if (m_remoteHostOf && !m_remoteHostNamed) {
        m_remoteHost = NameOfAddress(*m_remoteHostOf);
        m_remoteHostNamed = true;
    }
    return m_remoteHost;
}

void CSocketMaster::SetRemoteHost(const std::wstring& host)
{
    m_remoteHost = host;
    m_remoteHostOf.reset();
    m_remoteHostNamed = false;
}

void CSocketMaster::LocalPort(long lngPort)
{
    if (m_state != sckClosed)
        throw Raise(SocketError::InvalidOperation, L"CSocketMaster.LocalPort", InvalidOperationText);
    if (lngPort < 0 || lngPort > 65535)
        throw Raise(SocketError::OutOfRange, L"CSocketMaster.LocalPort", OutOfRangeText);
    m_localPort = lngPort;
}

void CSocketMaster::Protocol(long enmProtocol)
{
    if (m_state != sckClosed)
        throw Raise(SocketError::InvalidOperation, L"CSocketMaster.Protocol", InvalidOperationText);
    // Only TCP and UDP exist; any other value would make a datagram socket
    // that the connect path then treats as a stream.
    if (enmProtocol != sckTCPProtocol && enmProtocol != sckUDPProtocol)
        throw Raise(SocketError::OutOfRange, L"CSocketMaster.Protocol", OutOfRangeText);
    m_protocol = enmProtocol;
}

bool CSocketMaster::SocketExists()
{
    if (m_socket != -1) return true;
    SOCKET s = m_protocol == sckTCPProtocol ? socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)
                                            : socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (s == INVALID_SOCKET) {
        ReportFailure(WSAGetLastError(), L"CSocketMaster.SocketExists");
        return false;
    }
    m_socket = static_cast<long>(static_cast<std::uint32_t>(s));
    ++m_receiveSequence;
    ProcessOptions();
    return RegisterSocket(m_socket, this, true);
}

void CSocketMaster::ProcessOptions()
{
    auto read = [this](int option, long& into) {
        int value = 0;
        int length = sizeof value;
        if (getsockopt(Handle(), SOL_SOCKET, option, reinterpret_cast<char*>(&value), &length) == SOCKET_ERROR)
            throw SocketLibraryError(WSAGetLastError(), L"CSocketMaster.ProcessOptions");
        into = value;
    };
    if (m_protocol == sckTCPProtocol) {
        read(SO_RCVBUF, m_recvBufferSize);
        read(SO_SNDBUF, m_sendBufferSize);
    } else {
        BOOL broadcast = TRUE;
        setsockopt(Handle(), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&broadcast), sizeof broadcast);
        read(SO_MAX_MSG_SIZE, m_sendBufferSize);
        m_recvBufferSize = m_sendBufferSize;
    }
}

void CSocketMaster::Bind(const std::optional<Variant>& LocalPort, const std::optional<Variant>& LocalIP)
{
    if (m_state != sckClosed)
        throw Raise(SocketError::InvalidOperation, L"CSocketMaster.Bind", InvalidOperationText);
    // A bound TCP object waits in state 1 until it listens.
    if (BindInternal(LocalPort, LocalIP)) m_state = sckOpen;
}

bool CSocketMaster::BindInternal(const std::optional<Variant>& varLocalPort, const std::optional<Variant>& varLocalIP)
{
    const wchar_t* source = L"CSocketMaster.BindInternal";
    if (m_state == sckOpen) return true;
    long port = varLocalPort ? PortArgument(*varLocalPort, 0, source) : m_localPort;
    std::wstring text = varLocalIP ? varLocalIP->ToText() : std::wstring();
    if (text.empty()) text = GetLocalIP();
    HostAddress local = GetAddressFromHost(text);
    if (local.error != 0) throw Raise(SocketError::OutOfRange, source, InvalidArgumentText);
    if (!SocketExists()) return false;

    sockaddr_in sa = SocketAddress(port, local.address);
    if (bind(Handle(), reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == SOCKET_ERROR)
        throw SocketLibraryError(WSAGetLastError(), source);
    m_localIP = local.dotted;
    if (port != 0)
        m_localPort = port;
    else
        m_boundPort = GetBoundPort(Handle());
    return true;
}

long CSocketMaster::GetBoundPort(SOCKET lngSocket)
{
    sockaddr_in sa{};
    int length = sizeof sa;
    if (getsockname(lngSocket, reinterpret_cast<sockaddr*>(&sa), &length) == SOCKET_ERROR)
        throw SocketLibraryError(WSAGetLastError(), L"CSocketMaster.BindInternal");
    return IntegerToUnsigned(static_cast<std::int16_t>(ntohs(sa.sin_port)));
}

void CSocketMaster::CloseSck()
{
    if (m_socket == -1) return;
    m_state = sckClosing;
    CancelResolutions();
    DestroySocket();
    m_boundPort = 0;
    m_remoteHostIP.clear();
    m_recvBuffer.Release();
    m_recvShown = 0;
    m_sendBuffer.Release();
    m_sendBufferSize = 0;
    m_recvBufferSize = 0;
    m_state = sckClosed;
}

void CSocketMaster::DestroySocket()
{
    if (m_socket == -1) return;
    if (closesocket(Handle()) == SOCKET_ERROR) {
        long code = WSAGetLastError();
        m_state = sckError;
        throw SocketLibraryError(code, L"CSocketMaster.DestroySocket");
    }
    UnregisterSocket(m_socket);
    m_socket = -1;
    ++m_receiveSequence;
}

bool CSocketMaster::GetPeerAddress(SOCKET lngSocket)
{
    sockaddr_in peer{};
    int length = sizeof peer;
    if (getpeername(lngSocket, reinterpret_cast<sockaddr*>(&peer), &length) == SOCKET_ERROR) {
        m_remotePort = 0;
        m_remoteHostIP.clear();
        SetRemoteHost(std::wstring());
        return false;
    }
    DecodeAddress(peer);
    return true;
}

// Port, dotted address and name of a peer into the remote fields. The name
// is the address's own (empty when it has none), looked up when RemoteHost
// is read.
void CSocketMaster::DecodeAddress(const sockaddr_in& address)
{
    m_remotePort = IntegerToUnsigned(static_cast<std::int16_t>(ntohs(address.sin_port)));
    m_remoteHostIP = StringFromPointer(inet_ntoa(address.sin_addr));
    m_remoteHost.clear();
    m_remoteHostOf = address.sin_addr.s_addr;
    m_remoteHostNamed = false;
}

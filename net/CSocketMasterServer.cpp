// The listening side of the socket object: Listen, and the accept
// notification that offers each new connection by ConnectionRequest. The
// hand-over itself (Accept) is in CSocketMaster.cpp, as the dispatcher uses
// it too.
#include "net/CSocketMaster.h"

#include <memory>
#include <optional>

#include "net/CSocketMasterShared.h"

using namespace modSocketMaster;
using namespace CSocketMasterShared;

void CSocketMaster::Listen()
{
    if (m_state != sckClosed && m_state != sckOpen)
        throw Raise(SocketError::InvalidOperation, L"CSocketMaster.Listen", InvalidOperationText);
    if (!SocketExists()) return;
    if (!BindInternal()) return;
    if (listen(Handle(), 5) == SOCKET_ERROR) throw SocketLibraryError(WSAGetLastError(), L"CSocketMaster.Listen");
    m_state = sckListening;
}

// The accept notification of a listening object. The new connection first
// belongs to a temporary object in the dispatcher's accept registry, which
// gathers whatever arrives until a handler of ConnectionRequest takes the
// connection over with Accept; a connection nobody took is closed when the
// handler returns, so the peer sees it end.
void CSocketMaster::AcceptConnection()
{
    sockaddr_in peer{};
    int length = sizeof peer;
    SOCKET s = accept(Handle(), reinterpret_cast<sockaddr*>(&peer), &length);
    if (s == INVALID_SOCKET) throw SocketLibraryError(WSAGetLastError(), L"CSocketMaster.PostSocket");
    long handle = static_cast<long>(static_cast<std::uint32_t>(s));
    try {
        RegisterAccept(handle);
    } catch (...) {
        closesocket(s);
        UnregisterSocket(handle);
        throw;
    }

    std::wstring savedHost = m_remoteHost;
    std::optional<std::uint32_t> savedHostOf = m_remoteHostOf;
    bool savedHostNamed = m_remoteHostNamed;
    std::wstring savedHostIP = m_remoteHostIP;
    long savedPort = m_remotePort;
    // Also when the handler raises: the listener gets its own remote fields
    // back and an untaken connection is not left behind in the registry,
    // even when the handler destroyed the listener.
    std::weak_ptr<const void> life = LifeToken();
    auto finish = [&] {
        if (!life.expired() && m_state == sckListening) {
            m_remoteHost = savedHost;
            m_remoteHostOf = savedHostOf;
            m_remoteHostNamed = savedHostNamed;
            m_remoteHostIP = savedHostIP;
            m_remotePort = savedPort;
        }
        if (IsAcceptRegistered(handle)) {
            closesocket(s);
            UnregisterSocket(handle);
            UnregisterAccept(handle);   // releases the temporary object; it does not close the socket again
        }
    };
    try {
        GetPeerAddress(s);
        (void)RaiseConnectionRequest(handle);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

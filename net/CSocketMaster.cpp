// The socket object's life and its notifications: making and destroying the
// object, the dispatcher's delivery of messages 2048 and 2049 (WndProc, and
// PostSocket, which hands each network event to the part of the object that
// handles it), and the hand-over of a connection a listener accepted
// (Accept).
//
// The object's code is split by concern over CSocketMaster*.cpp:
//   CSocketMasterEvents.cpp    - raising the seven events, reporting failures;
//   CSocketMasterLookup.cpp    - host names and addresses, look-ups;
//   CSocketMasterSocket.cpp    - properties, making, binding and closing the
//                                socket, the remote address fields;
//   CSocketMasterClient.cpp    - connecting, by address or by name;
//   CSocketMasterServer.cpp    - listening and accepting;
//   CSocketMasterDatagrams.cpp - what only datagrams need;
//   CSocketMasterData.cpp      - sending, receiving, the byte images.
// Each of them calls only those listed above it, and this file calls them
// all. The dispatcher (modSocketMaster) calls into this file alone
// (construction, WndProc, the hand-over for its temporary objects), so the
// other files may call the dispatcher without any two files calling each
// other back.
#include "net/CSocketMaster.h"

#include <memory>

#include "net/CSocketMasterShared.h"

using namespace modSocketMaster;
using namespace CSocketMasterShared;

CSocketMaster::CSocketMaster()
{
    InitiateProcesses();
}

CSocketMaster::~CSocketMaster()
{
    CancelResolutions();
    // A destructor cannot pass on a failed closesocket, and the dispatcher's
    // routes must not outlive this object: the handle is forgotten either way.
    if (!m_acceptObject && m_socket != -1) {
        closesocket(Handle());
        UnregisterSocket(m_socket);
        m_socket = -1;
    }
    try {
        FinalizeProcesses();
    } catch (...) {
    }
}

LRESULT CSocketMaster::WndProc(HWND, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    long word = static_cast<long>(static_cast<std::uint32_t>(lParam));
    if (uMsg == ResolutionMessage)
        PostResolution(static_cast<long>(static_cast<std::uint32_t>(wParam)), HiWord(word));
    else if (uMsg == SocketMessage)
        PostSocket(LoWord(word), HiWord(word));
    return 0;
}

void CSocketMaster::PostSocket(long lngEventID, long lngErrorCode)
{
    if (lngErrorCode != 0) {
        ReportFailure(lngErrorCode, L"CSocketMaster.PostSocket");
        return;
    }
    switch (lngEventID) {
    case FD_CONNECT:
        if (m_state == sckConnecting) {
            sockaddr_in peer{};
            int length = sizeof peer;
            if (getpeername(Handle(), reinterpret_cast<sockaddr*>(&peer), &length) == 0) {
                m_remotePort = IntegerToUnsigned(static_cast<std::int16_t>(ntohs(peer.sin_port)));
                m_remoteHostIP = StringFromPointer(inet_ntoa(peer.sin_addr));
            }
            ReadLocalAddress();
            m_state = sckConnected;
            (void)RaiseConnect();
        }
        break;
    case FD_CLOSE:
        if (m_state == sckConnected) {
            m_state = sckClosing;
            (void)RaiseCloseSck();
        }
        break;
    case FD_READ:
        if (m_protocol == sckTCPProtocol && m_state == sckConnected) {
            if (RecvDataToBuffer() > 0) DeliverReceived();
        } else if (m_protocol == sckUDPProtocol && m_state == sckOpen) {
            // A datagram the handler leaves is thrown away, or it would hold
            // up every later one; a datagram it took is not followed by a
            // discard, which would lose the next one unseen. Nor is one
            // discarded when the handler closed or replaced the socket, or
            // destroyed the object.
            std::uint64_t sequenceBefore = m_receiveSequence;
            std::weak_ptr<const void> life = LifeToken();
            auto discardUntaken = [&] {
                if (!life.expired() && m_receiveSequence == sequenceBefore) DiscardDatagram();
            };
            try {
                if (long n = PendingBytes(); n > 0) (void)RaiseDataArrival(n);
            } catch (...) {
                discardUntaken();
                throw;
            }
            discardUntaken();
        }
        break;
    case FD_WRITE:
        if (m_state == sckConnected && !m_sendBuffer.Empty()) SendBufferedDataByProtocol();
        break;
    case FD_ACCEPT:
        if (m_state == sckListening) AcceptConnection();
        break;
    default:
        break;
    }
}

void CSocketMaster::Accept(long& requestID)
{
    AcceptHandle(requestID, false);
}

void CSocketMaster::AcceptHandle(long& requestID, bool blnDispatcher)
{
    const wchar_t* source = L"CSocketMaster.Accept";
    if (m_state != sckClosed) throw Raise(SocketError::InvalidOperation, source, InvalidOperationText);
    m_protocol = sckTCPProtocol;
    // Takes the handle and sets its options; a failure lets go of it again.
    auto adopt = [this, requestID] {
        m_socket = requestID;
        try {
            ProcessOptions();
        } catch (...) {
            m_socket = -1;
            throw;
        }
    };

    if (!IsAcceptRegistered(requestID)) {
        // A socket of another object, or (from a user) a handle that is no
        // pending connection at all, such as one already refused and closed.
        // The object keeps no such handle: it could close a socket that is
        // not its own.
        if (!blnDispatcher || IsSocketRegistered(requestID))
            throw Raise(SocketError::WrongProtocolOrState, source, WrongStateText);
        adopt();
        // The dispatcher's own call for a connection a listener accepted: the
        // socket inherits the listener's event selection.
        m_acceptObject = true;
        m_state = sckConnected;
        RegisterSocket(requestID, this, false);
        return;
    }

    // A socket left behind in state 0 by a failed bind or listen would
    // otherwise stay open and registered to this object.
    if (m_socket != -1) CloseSck();
    adopt();
    std::shared_ptr<CSocketMaster> temporary = GetAcceptedSocket(requestID);
    UnregisterAccept(requestID);
    // Notifications come to this object from here on. Taken over before
    // anything that can fail, so no route is left to the released temporary.
    ChangeSocketOwner(requestID, this);

    sockaddr_in local{};
    int length = sizeof local;
    if (getsockname(Handle(), reinterpret_cast<sockaddr*>(&local), &length) == SOCKET_ERROR) {
        long code = WSAGetLastError();
        closesocket(Handle());
        UnregisterSocket(m_socket);
        m_socket = -1;
        throw SocketLibraryError(code, source);
    }
    m_boundPort = IntegerToUnsigned(static_cast<std::int16_t>(ntohs(local.sin_port)));
    m_localIP = StringFromPointer(inet_ntoa(local.sin_addr));
    GetPeerAddress(Handle());
    m_state = sckConnected;

    // What arrived before the hand-over, moved as bytes (a detour through
    // text could alter bytes that the code page does not map).
    if (temporary->BytesReceived() > 0) {
        Variant gathered;
        temporary->GetData(gathered);
        if (const ByteArray* bytes = gathered.Get<ByteArray>()) m_recvBuffer.Append(bytes->data(), bytes->size());
        m_recvShown = m_recvBuffer.Size();
    }
    if (!m_recvBuffer.Empty() && !RaiseDataArrival(ClampedCount(m_recvBuffer.Size()))) return;
    // The peer closed before the hand-over (unless the handler above has
    // closed this object already).
    if (temporary->State() == sckClosing && m_state == sckConnected && m_socket == requestID) {
        m_state = sckClosing;
        (void)RaiseCloseSck();
    }
}

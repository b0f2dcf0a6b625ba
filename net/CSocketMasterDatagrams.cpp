// What only datagram (UDP) objects need: the size of the next waiting
// datagram, throwing away one that nobody took, and sending the send buffer
// as one datagram.
#include "net/CSocketMaster.h"

#include <algorithm>
#include <climits>

#include "net/CSocketMasterShared.h"

using namespace modSocketMaster;
using namespace CSocketMasterShared;

// Datagram bytes waiting in the system, 0 when none or on failure. Wine
// reports the next datagram's size; Windows may count every waiting one.
long CSocketMaster::PendingBytes() const noexcept
{
    if (m_socket == -1) return 0;
    u_long pending = 0;
    if (ioctlsocket(Handle(), FIONREAD, &pending) == SOCKET_ERROR) return 0;
    return ClampedCount(pending);
}

// Takes the next waiting datagram, if any, and throws it away.
void CSocketMaster::DiscardDatagram() noexcept
{
    if (m_socket == -1) return;
    char scratch;
    if (recv(Handle(), &scratch, 1, 0) != SOCKET_ERROR || WSAGetLastError() == WSAEMSGSIZE) ++m_receiveSequence;
}

// The send buffer goes out as one datagram to RemoteHost:RemotePort.
void CSocketMaster::SendBufferedDataUDP()
{
    const wchar_t* source = L"CSocketMaster.SendBufferedDataUDP";
    // A reply to the sender of the last datagram goes to its address, which
    // needs no look-up of its name and back.
    HostAddress destination;
    if (m_remoteHostOf)
        destination.address = *m_remoteHostOf;
    else
        destination = GetAddressFromHost(m_remoteHost);
    if (destination.error != 0) {
        m_sendBuffer.Clear();
        if (destination.error == WSAEAFNOSUPPORT) throw SocketLibraryError(WSAEAFNOSUPPORT, source);
        throw Raise(SocketError::OutOfRange, source, InvalidArgumentText);
    }
    ByteArray datagram(m_sendBuffer.Data(), m_sendBuffer.Data() + m_sendBuffer.Size());
    m_sendBuffer.Clear();
    sockaddr_in to = SocketAddress(m_remotePort, destination.address);
    // Past the largest int no datagram can go out; the system refuses the
    // size (10040) rather than a length cut to a negative number.
    int length = static_cast<int>(std::min<size_t>(datagram.size(), INT_MAX));
    if (sendto(Handle(), reinterpret_cast<const char*>(datagram.data()), length, 0,
               reinterpret_cast<const sockaddr*>(&to), sizeof to) == SOCKET_ERROR)
        ReportFailure(WSAGetLastError(), source);
}

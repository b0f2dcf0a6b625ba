// The bytes of the socket object: SendData and the send loop, receiving into
// the receive buffer, GetData and PeekData (a stream's buffer or the next
// datagram), and the byte images values are sent and taken as.
#include "net/CSocketMaster.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <new>

#include "net/CSocketMasterShared.h"
#include "net/WireText.h"

using namespace modSocketMaster;
using namespace CSocketMasterShared;

namespace {

// The least that one send or receive call is offered; the system's buffer
// size when that is larger. Each call costs far more than the bytes it
// moves (under Wine every one is a round trip to its server), so a bulk
// transfer moves as much as it can with each: a receive takes whatever has
// arrived, up to this, and a send offers the buffer, up to this. (A
// reported size is no guide: 0 would make the send loop spin, and Wine
// reports 16 KiB for sending while the system takes megabytes.)
constexpr long CallSize = 1024 * 1024;

size_t ChunkSize(long bufferSize)
{
    return static_cast<size_t>(std::max(bufferSize, CallSize));
}

// The most that one DataArrival reports of a receive (see DeliverReceived).
// A handler that takes what it is told of so gets arrays of at most this
// size, which the heap serves from memory it keeps; under Wine a larger
// array is mapped when it is made and unmapped when it is freed, at a cost
// of several receive calls.
constexpr size_t ArrivalSize = 64 * 1024;

// True once the socket has a local port of its own.
bool DatagramSocketBound(SOCKET s)
{
    sockaddr_in sa{};
    int length = sizeof sa;
    return getsockname(s, reinterpret_cast<sockaddr*>(&sa), &length) == 0 && sa.sin_port != 0;
}

template <typename T>
ByteArray ImageOf(T value)
{
    ByteArray bytes(sizeof value);
    std::memcpy(bytes.data(), &value, sizeof value);
    return bytes;
}

template <typename T>
T ValueOf(const ByteArray& bytes)
{
    T value;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

size_t FixedWidth(long kind)
{
    switch (kind) {
    case KindBoolean: case KindInt16: return 2;
    case KindInt32: case KindSingle: return 4;
    case KindCurrency: case KindDate: case KindDouble: return 8;
    case KindByte: return 1;
    default: return 0;
    }
}

Variant FromImage(long kind, const ByteArray& bytes)
{
    switch (kind) {
    case KindBoolean: return Variant(Variant::Boolean{ValueOf<std::int16_t>(bytes)});
    case KindInt16: return Variant(ValueOf<std::int16_t>(bytes));
    case KindInt32: return Variant(ValueOf<std::int32_t>(bytes));
    case KindSingle: return Variant(ValueOf<float>(bytes));
    case KindCurrency: return Variant(Variant::Currency{ValueOf<std::int64_t>(bytes)});
    case KindDate: return Variant(Variant::Date{ValueOf<double>(bytes)});
    case KindDouble: return Variant(ValueOf<double>(bytes));
    default: return Variant(bytes[0]);
    }
}

}  // namespace

long CSocketMaster::BytesReceived() const noexcept
{
    return ClampedCount(Available());
}

// The bytes GetData could take now, without the 32-bit limit of the count
// that BytesReceived reports.
size_t CSocketMaster::Available() const noexcept
{
    if (m_protocol == sckTCPProtocol) return m_recvShown;
    return static_cast<size_t>(PendingBytes());
}

ByteArray CSocketMaster::ToWireBytes(const Variant& data)
{
    switch (data.Kind()) {
    case KindInt16: return ImageOf(*data.Get<std::int16_t>());
    case KindInt32: return ImageOf(*data.Get<std::int32_t>());
    case KindSingle: return ImageOf(*data.Get<float>());
    case KindDouble: return ImageOf(*data.Get<double>());
    case KindCurrency: return ImageOf(data.Get<Variant::Currency>()->scaled);
    case KindDate: return ImageOf(data.Get<Variant::Date>()->days);
    case KindBoolean: return ImageOf(data.Get<Variant::Boolean>()->bits);
    case KindByte: return ImageOf(*data.Get<std::uint8_t>());
    case KindText: return WireText::ToBytes(*data.Get<std::wstring>());
    case KindByteArray: return *data.Get<ByteArray>();
    default:
        throw Raise(SocketError::UnsupportedType, L"CSocketMaster.SendData", UnsupportedTypeText);
    }
}

void CSocketMaster::SendData(const Variant& data)
{
    if (m_protocol == sckTCPProtocol && m_state != sckConnected) {
        // Reported by event with number 0 and never with a message box.
        bool cancelDisplay = false;
        (void)RaiseError(0, L"CSocketMaster.SendData", cancelDisplay);
        return;
    }
    if (m_protocol != sckTCPProtocol) {
        if (!SocketExists()) return;
        // A datagram socket stays bound after a failed send (state 9); binding
        // it again would fail and leave the object unable to send for good.
        if (!DatagramSocketBound(Handle()) && !BindInternal()) return;
        m_state = sckOpen;
    }
    // A byte array is sent as it is; any other kind by way of its byte image.
    ByteArray image;
    const ByteArray* bytes = data.Get<ByteArray>();
    if (bytes == nullptr) {
        image = ToWireBytes(data);
        bytes = &image;
    }
    if (bytes->empty()) return;
    if (!m_sendBuffer.Empty()) {
        // A run is under way, or waits for the write notification.
        m_sendBuffer.Append(bytes->data(), bytes->size());
        return;
    }
    if (m_protocol != sckTCPProtocol) {
        m_sendBuffer.Append(bytes->data(), bytes->size());
        SendBufferedDataUDP();
        return;
    }
    // Room for all of it first, so that running out of memory stops the
    // call before anything is sent; then straight from the caller's bytes,
    // with only what the system does not take copied into the buffer.
    (void)m_sendBuffer.Room(bytes->size());
    SendBufferedData(bytes->data(), bytes->size());
}

void CSocketMaster::SendBufferedDataByProtocol()
{
    if (m_protocol == sckTCPProtocol)
        SendBufferedData();
    else
        SendBufferedDataUDP();
}

// Sends the `headSize` bytes at `head` (those of a SendData into an empty
// buffer, not copied into it), then the send buffer, until the system
// refuses more; what it has not taken of the head then waits in the buffer.
// The run's count is kept in 64 bits: a run may pass 2 GiB when the peer
// keeps up, and the events report it clamped to their 32-bit numbers.
void CSocketMaster::SendBufferedData(const std::uint8_t* head, size_t headSize)
{
    std::uint64_t sent = 0;   // bytes of this run
    while (headSize != 0 || !m_sendBuffer.Empty()) {
        const std::uint8_t* from = headSize != 0 ? head : m_sendBuffer.Data();
        size_t chunk = std::min(ChunkSize(m_sendBufferSize), headSize != 0 ? headSize : m_sendBuffer.Size());
        int n = send(Handle(), reinterpret_cast<const char*>(from), static_cast<int>(chunk), 0);
        if (n == SOCKET_ERROR) {
            long code = WSAGetLastError();
            m_sendBuffer.Append(head, headSize);   // within the room made for it
            if (code == WSAEWOULDBLOCK) {
                if (sent > 0) (void)RaiseSendProgress(ClampedCount(sent), ClampedCount(m_sendBuffer.Size()));
            } else {
                m_state = sckError;
                bool cancelDisplay = true;
                (void)RaiseError(code, L"CSocketMaster.SendBufferedData", cancelDisplay);
            }
            return;
        }
        sent += static_cast<std::uint64_t>(n);
        if (headSize != 0) {
            head += n;
            headSize -= static_cast<size_t>(n);
            if (headSize != 0) continue;
            m_sendBuffer.Fit();
        } else if (m_sendBuffer.Size() > static_cast<size_t>(n)) {
            m_sendBuffer.Drop(static_cast<size_t>(n));
            continue;
        } else {
            m_sendBuffer.Clear();
        }
        if (!RaiseSendProgress(ClampedCount(sent), 0)) return;
        if (!RaiseSendComplete()) return;
        sent = 0;
    }
}

// One receive into the buffer. Returns the count taken, 0 when the peer has
// closed or nothing is there right now; what it took is reported by
// DeliverReceived.
long CSocketMaster::RecvDataToBuffer()
{
    // Straight into the back of the receive buffer. The room the receive
    // did not fill is given back once its bytes have been reported and
    // taken (DeliverReceived), or here when none came.
    size_t size = ChunkSize(m_recvBufferSize);
    std::uint8_t* room = m_recvBuffer.Room(size);
    int n = recv(Handle(), reinterpret_cast<char*>(room), static_cast<int>(size), 0);
    if (n == SOCKET_ERROR) {
        long code = WSAGetLastError();
        if (m_delivering == 0) m_recvBuffer.Fit();
        // Nothing to read after all: a healthy connection stays as it is.
        if (code == WSAEWOULDBLOCK) return 0;
        m_state = sckError;
        throw SocketLibraryError(code, L"CSocketMaster.RecvDataToBuffer");
    }
    m_recvBuffer.Commit(static_cast<size_t>(n));
    if (n == 0 && m_delivering == 0) m_recvBuffer.Fit();
    return n;
}

// Reports the bytes received and not yet reported, at most ArrivalSize more
// with each DataArrival, until all are reported or the handler has closed
// or replaced the socket; a read-ahead of a megabyte reaches the holder as
// the arrivals of a system that delivered it in pieces. However the handler
// leaves, nothing stays unreported, and the buffer gives back the room it
// does not need once the last delivery under way ends.
void CSocketMaster::DeliverReceived()
{
    std::weak_ptr<const void> life = LifeToken();
    long socket = m_socket;
    ++m_delivering;
    auto finish = [&] {
        if (life.expired()) return;
        m_recvShown = m_recvBuffer.Size();
        if (--m_delivering == 0) m_recvBuffer.Fit();
    };
    try {
        while (m_recvShown < m_recvBuffer.Size()) {
            m_recvShown += std::min(ArrivalSize, m_recvBuffer.Size() - m_recvShown);
            if (!RaiseDataArrival(ClampedCount(m_recvShown))) return;
            if (m_socket != socket || (m_state != sckConnected && m_state != sckClosing)) break;
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// Takes `count` reported bytes off the front of the receive buffer. While a
// delivery is under way the buffer keeps its block (it is the read-ahead's,
// and shrinking it at each arrival would copy the rest again and again).
void CSocketMaster::DropReceived(size_t count) noexcept
{
    m_recvShown -= count;
    if (m_delivering != 0)
        m_recvBuffer.Consume(count);
    else
        m_recvBuffer.Drop(count);
}

void CSocketMaster::GetData(Variant& data, const std::optional<Variant>& varType, Variant* maxLen)
{
    GetOrPeek(data, false, varType, maxLen, L"CSocketMaster.GetData");
}

void CSocketMaster::PeekData(Variant& data, const std::optional<Variant>& varType, Variant* maxLen)
{
    GetOrPeek(data, true, varType, maxLen, L"CSocketMaster.PeekData");
}

void CSocketMaster::GetOrPeek(Variant& data, bool blnPeek, const std::optional<Variant>& varType, Variant* maxLen,
                              const wchar_t* source)
{
    if (m_protocol == sckTCPProtocol) {
        bool allowed = m_state == sckConnected || (!blnPeek && m_acceptObject);
        if (!allowed) throw Raise(SocketError::WrongProtocolOrState, source, WrongStateText);
    } else {
        if (m_state != sckOpen) throw Raise(SocketError::WrongProtocolOrState, source, WrongStateText);
        if (BytesReceived() == 0) return;
    }
    if (maxLen != nullptr) {
        if (!maxLen->IsNumeric())
            *maxLen = Variant(static_cast<std::int32_t>(BytesReceived()));
        else if (maxLen->ToDouble() < 0)
            throw Raise(SocketError::OutOfRange, source, OutOfRangeText);
    }
    RecvData(data, blnPeek, varType, maxLen);
}

void CSocketMaster::RecvData(Variant& data, bool blnPeek, const std::optional<Variant>& varType, Variant* maxLen)
{
    size_t available = Available();
    long kind = data.Kind() != KindEmpty ? data.Kind() : varType ? varType->ToLong() : KindByteArray;

    if (kind == KindText || kind == KindByteArray) {
        size_t size = available;
        if (maxLen != nullptr) {
            double limit = RoundHalfEven(maxLen->ToDouble());
            if (limit < static_cast<double>(size)) size = static_cast<size_t>(limit);
        }
        if (size == 0) {
            data = Variant(ByteArray());
            if (m_protocol == sckUDPProtocol && maxLen != nullptr) {
                // No room for the waiting datagram: it is thrown away.
                DiscardDatagram();
                throw SocketLibraryError(WSAEMSGSIZE, L"CSocketMaster.RecvData");
            }
            return;
        }
        long error = 0;
        if (kind == KindText && m_protocol == sckTCPProtocol) {
            // Converted where the bytes lie and dropped only once the text
            // exists: a text that cannot be had leaves them all in place.
            std::wstring text;
            try {
                text = WireText::FromBytes(m_recvBuffer.Data(), size);
            } catch (const std::bad_alloc&) {
                throw Raise(SocketError::OutOfMemory, L"CSocketMaster.RecvData", L"Out of memory");
            }
            if (!blnPeek) DropReceived(size);
            data = Variant(std::move(text));
            return;
        }
        ByteArray bytes = TakeBytes(size, blnPeek, error);
        if (kind == KindText)
            data = Variant(WireText::FromBytes(bytes.data(), bytes.size()));
        else
            data = Variant(std::move(bytes));
        if (error != 0) throw SocketLibraryError(error, L"CSocketMaster.RecvData");
        return;
    }
    size_t width = FixedWidth(kind);
    if (width == 0) throw Raise(SocketError::UnsupportedType, L"CSocketMaster.RecvData", UnsupportedTypeText);
    if (available < width) return;
    long error = 0;
    ByteArray bytes = TakeBytes(width, blnPeek, error);
    if (bytes.size() == width) data = FromImage(kind, bytes);
    if (error != 0) throw SocketLibraryError(error, L"CSocketMaster.RecvData");
}

ByteArray CSocketMaster::TakeBytes(size_t count, bool blnPeek, long& lngError)
{
    lngError = 0;
    if (m_protocol == sckTCPProtocol) {
        count = std::min(count, m_recvShown);
        ByteArray bytes(m_recvBuffer.Data(), m_recvBuffer.Data() + count);
        if (!blnPeek) DropReceived(count);
        return bytes;
    }
    // One datagram. Some systems report every waiting datagram as pending,
    // so the array is cut to what the receive actually delivered.
    ByteArray bytes(count);
    sockaddr_in from{};
    int fromLength = sizeof from;
    int n = recvfrom(Handle(), reinterpret_cast<char*>(bytes.data()), static_cast<int>(count),
                     blnPeek ? MSG_PEEK : 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    bool received = n != SOCKET_ERROR;
    if (!received) {
        lngError = WSAGetLastError();
        // A datagram longer than count fills the array and is cut; after any
        // other failure the array holds nothing that arrived.
        received = lngError == WSAEMSGSIZE;
        if (!received) bytes.clear();
    } else {
        bytes.resize(static_cast<size_t>(n));
    }
    if (received && !blnPeek) ++m_receiveSequence;
    // The sender becomes the remote end, so a reply goes back to it. A failed
    // receive names no sender and leaves the remote fields alone.
    if (received && from.sin_family == AF_INET) DecodeAddress(from);
    return bytes;
}

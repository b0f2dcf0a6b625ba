// The socket object: properties and their checks, the TCP client path
// (connect by dotted address or by host name, the connect and close
// notifications), closing, the send loop, the receive buffer and the
// conversion of values to and from their byte images; binding, listening
// and the hand-over of accepted connections; connecting from a chosen local
// address; datagrams.
#include "net/CSocketMaster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "net/WireText.h"
#include "net/modSocketMaster.h"
#include "support/Ansi.h"
#include "support/RaisedError.h"

using namespace modSocketMaster;

namespace {

const wchar_t* const WrongStateText = L"Wrong protocol or connection state for the requested transaction or request";
const wchar_t* const OutOfRangeText =
    L"The argument passed to a function was not in the correct format or in the specified range.";
const wchar_t* const InvalidArgumentText = L"Invalid argument";
const wchar_t* const UnsupportedTypeText = L"Unsupported variant type.";
const wchar_t* const InvalidOperationText = L"Invalid operation at current state";

// The smallest chunk handed to one send or receive call. A reported buffer
// size of 0 would make the send loop spin without progress and the read take
// nothing; and a small one (Wine reports 16 KiB for sending while the system
// takes far more) multiplies the calls, each costly, for no gain.
constexpr long MinimumChunkSize = 65536;

size_t ChunkSize(long bufferSize)
{
    return static_cast<size_t>(std::max(bufferSize, MinimumChunkSize));
}

RaisedError Raise(long number, const wchar_t* source, const std::wstring& description)
{
    return RaisedError(number, source, description);
}

RaisedError SocketLibraryError(long code, const wchar_t* source)
{
    return RaisedError(code, source, GetErrorDescription(code));
}

// A port argument: numeric (else 40018) and within lowest..65535 (else 40014).
long PortArgument(const Variant& value, long lowest, const wchar_t* source)
{
    if (!value.IsNumeric()) throw Raise(SocketError::UnsupportedType, source, UnsupportedTypeText);
    double port = RoundHalfEven(value.ToDouble());
    if (port < lowest || port > 65535) throw Raise(SocketError::OutOfRange, source, OutOfRangeText);
    return static_cast<long>(port);
}

std::wstring DottedAddress(std::uint32_t address)
{
    const auto* b = reinterpret_cast<const unsigned char*>(&address);
    return std::to_wstring(b[0]) + L"." + std::to_wstring(b[1]) + L"." + std::to_wstring(b[2]) + L"." +
           std::to_wstring(b[3]);
}

std::uint32_t FirstAddress(const hostent* entry)
{
    std::uint32_t address = 0;
    std::memcpy(&address, entry->h_addr_list[0], sizeof address);
    return address;
}

sockaddr_in SocketAddress(long port, std::uint32_t address)
{
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<u_short>(UnsignedToInteger(port)));
    sa.sin_addr.s_addr = address;
    return sa;
}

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

// ---- properties -----------------------------------------------------------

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

long CSocketMaster::BytesReceived() const noexcept
{
    return ClampedCount(Available());
}

// The bytes GetData could take now, without the 32-bit limit of the count
// that BytesReceived reports.
size_t CSocketMaster::Available() const noexcept
{
    if (m_protocol == sckTCPProtocol) return m_recvBuffer.Size();
    return static_cast<size_t>(PendingBytes());
}

// ---- events ---------------------------------------------------------------

// Each raise copies the handler first, so a handler may replace itself, and
// holds only a weak reference to the object's life across the call, so a
// handler may destroy the object.
bool CSocketMaster::RaiseCloseSck()
{
    std::weak_ptr<const void> life = LifeToken();
    if (auto handler = Events.CloseSck) handler();
    return !life.expired();
}

bool CSocketMaster::RaiseConnect()
{
    std::weak_ptr<const void> life = LifeToken();
    if (auto handler = Events.Connect) handler();
    return !life.expired();
}

bool CSocketMaster::RaiseConnectionRequest(long requestID)
{
    std::weak_ptr<const void> life = LifeToken();
    if (auto handler = Events.ConnectionRequest) handler(requestID);
    return !life.expired();
}

bool CSocketMaster::RaiseDataArrival(long bytesTotal)
{
    std::weak_ptr<const void> life = LifeToken();
    if (auto handler = Events.DataArrival) handler(bytesTotal);
    return !life.expired();
}

bool CSocketMaster::RaiseSendComplete()
{
    std::weak_ptr<const void> life = LifeToken();
    if (auto handler = Events.SendComplete) handler();
    return !life.expired();
}

bool CSocketMaster::RaiseSendProgress(long bytesSent, long bytesRemaining)
{
    std::weak_ptr<const void> life = LifeToken();
    if (auto handler = Events.SendProgress) handler(bytesSent, bytesRemaining);
    return !life.expired();
}

bool CSocketMaster::RaiseError(long number, const std::wstring& source, bool& cancelDisplay)
{
    std::weak_ptr<const void> life = LifeToken();
    std::wstring description = number == 0 ? WrongStateText : GetErrorDescription(number);
    if (auto handler = Events.Error)
        handler(static_cast<std::int16_t>(number), description, 0, source, std::wstring(), 0, cancelDisplay);
    return !life.expired();
}

// An asynchronous failure: state 9, the Error event, and a message box only
// when the handler asked for one by clearing CancelDisplay. The box needs
// nothing of the object, so it shows even when the handler destroyed it;
// every caller ends its work after this.
void CSocketMaster::ReportFailure(long code, const wchar_t* source)
{
    m_state = sckError;
    bool cancelDisplay = true;
    (void)RaiseError(code, source, cancelDisplay);
    if (!cancelDisplay) MessageBoxW(nullptr, GetErrorDescription(code).c_str(), source, MB_OK);
}

// ---- notifications ----------------------------------------------------------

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
            if (RecvDataToBuffer() > 0) (void)RaiseDataArrival(ClampedCount(m_recvBuffer.Size()));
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

// ---- connecting -------------------------------------------------------------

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

// The address of a dotted host, or nothing when a look-up has been started
// (its completion goes on with the connect) or could not be started (that
// has been reported). Every dotted address is usable, 1.0.0.0 included.
std::optional<std::uint32_t> CSocketMaster::ResolveIfHostname(const std::wstring& host, long action)
{
    std::string name = ToAnsi(host);
    unsigned long address = inet_addr(name.c_str());
    if (address != INADDR_NONE) return static_cast<std::uint32_t>(address);

    m_state = sckResolvingHost;
    m_hostBlock.reset(new (std::nothrow) char[HostBlockSize]);
    if (!m_hostBlock) {
        m_state = sckError;
        throw Raise(SocketError::OutOfMemory, L"CSocketMaster.ResolveIfHostname", L"Out of memory");
    }
    long request = ResolveHost(host, m_hostBlock.get(), this);
    if (request != 0) {
        m_pendingResolutions[request] = action;
        return std::nullopt;
    }
    long code = WSAGetLastError();
    m_hostBlock.reset();
    ReportFailure(code, L"CSocketMaster.ResolveIfHostname");
    return std::nullopt;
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

CSocketMaster::HostAddress CSocketMaster::GetAddressFromHost(const std::wstring& strHost)
{
    HostAddress result;
    if (strHost.empty()) {
        result.error = WSAEAFNOSUPPORT;
        result.address = 1;
        return result;
    }
    std::string name = ToAnsi(strHost);
    unsigned long address = inet_addr(name.c_str());
    if (address != INADDR_NONE) {
        result.address = static_cast<std::uint32_t>(address);
        result.dotted = strHost;
        return result;
    }
    const hostent* entry = gethostbyname(name.c_str());
    if (entry == nullptr || entry->h_addr_list[0] == nullptr) {
        result.error = entry == nullptr ? WSAGetLastError() : WSANO_DATA;
        result.address = 1;
        return result;
    }
    result.address = FirstAddress(entry);
    result.dotted = DottedAddress(result.address);
    return result;
}

std::wstring CSocketMaster::GetLocalHostName()
{
    char name[256] = {};
    if (gethostname(name, sizeof name) == SOCKET_ERROR)
        throw SocketLibraryError(WSAGetLastError(), L"CSocketMaster.GetLocalHostName");
    name[sizeof name - 1] = 0;
    return StringFromPointer(name);
}

std::wstring CSocketMaster::GetLocalIP()
{
    std::string name = ToAnsi(GetLocalHostName());
    const hostent* entry = gethostbyname(name.c_str());
    if (entry == nullptr) throw SocketLibraryError(WSAGetLastError(), L"CSocketMaster.GetLocalIP");
    if (entry->h_addr_list[0] == nullptr) throw SocketLibraryError(WSANO_DATA, L"CSocketMaster.GetLocalIP");
    return DottedAddress(FirstAddress(entry));
}

// ---- closing ----------------------------------------------------------------

void CSocketMaster::CloseSck()
{
    if (m_socket == -1) return;
    m_state = sckClosing;
    CancelResolutions();
    DestroySocket();
    m_boundPort = 0;
    m_remoteHostIP.clear();
    m_recvBuffer.Release();
    m_sendBuffer.Release();
    m_sendBufferSize = 0;
    m_recvBufferSize = 0;
    m_state = sckClosed;
}

// Every route of this object's look-ups, finished ones included, is
// withdrawn: a completion that still comes finds no route, and no later
// look-up that gets the same request handle is routed here. A look-up still
// under way is abandoned, not cancelled: a cancel cannot be relied on (on
// Windows a successful one posts no completion, under Wine the resolver
// still writes into the block and posts it), while an uncancelled look-up
// always ends with exactly one completion, after its last write. So its
// result block goes to the dispatcher, which frees it on that completion.
void CSocketMaster::CancelResolutions() noexcept
{
    for (long request : m_finishedResolutions) UnregisterResolution(request);
    m_finishedResolutions.clear();
    for (const auto& [request, action] : m_pendingResolutions) UnregisterResolution(request);
    if (m_hostBlock && !m_pendingResolutions.empty())
        RetireHostBlock(m_pendingResolutions.begin()->first, std::move(m_hostBlock));
    m_hostBlock.reset();   // no look-up writes into it
    m_pendingResolutions.clear();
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

// ---- sending ----------------------------------------------------------------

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
    ByteArray bytes = ToWireBytes(data);
    if (bytes.empty()) return;
    bool wasEmpty = m_sendBuffer.Empty();
    m_sendBuffer.Append(bytes.data(), bytes.size());
    if (wasEmpty) SendBufferedDataByProtocol();
}

void CSocketMaster::SendBufferedDataByProtocol()
{
    if (m_protocol == sckTCPProtocol)
        SendBufferedData();
    else
        SendBufferedDataUDP();
}

// The run's count is kept in 64 bits: a run may pass 2 GiB when the peer
// keeps up, and the events report it clamped to their 32-bit numbers.
void CSocketMaster::SendBufferedData()
{
    std::uint64_t sent = 0;   // bytes of this run
    while (!m_sendBuffer.Empty()) {
        size_t chunk = std::min(ChunkSize(m_sendBufferSize), m_sendBuffer.Size());
        int n = send(Handle(), reinterpret_cast<const char*>(m_sendBuffer.Data()), static_cast<int>(chunk), 0);
        if (n == SOCKET_ERROR) {
            long code = WSAGetLastError();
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
        if (m_sendBuffer.Size() > static_cast<size_t>(n)) {
            m_sendBuffer.Drop(static_cast<size_t>(n));
            continue;
        }
        m_sendBuffer.Clear();
        if (!RaiseSendProgress(ClampedCount(sent), 0)) return;
        if (!RaiseSendComplete()) return;
        sent = 0;
    }
}

// ---- receiving --------------------------------------------------------------

// One receive into the buffer. Returns the count taken, 0 when the peer has
// closed or nothing is there right now.
long CSocketMaster::RecvDataToBuffer()
{
    // Straight into the back of the receive buffer, which keeps no more
    // than its reserve once drained.
    size_t size = ChunkSize(m_recvBufferSize);
    std::uint8_t* room = m_recvBuffer.Room(size);
    int n = recv(Handle(), reinterpret_cast<char*>(room), static_cast<int>(size), 0);
    if (n == SOCKET_ERROR) {
        long code = WSAGetLastError();
        // Nothing to read after all: a healthy connection stays as it is.
        if (code == WSAEWOULDBLOCK) return 0;
        m_state = sckError;
        throw SocketLibraryError(code, L"CSocketMaster.RecvDataToBuffer");
    }
    m_recvBuffer.Commit(static_cast<size_t>(n));
    return n;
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
            if (!blnPeek) m_recvBuffer.Drop(size);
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
        count = std::min(count, m_recvBuffer.Size());
        ByteArray bytes(m_recvBuffer.Data(), m_recvBuffer.Data() + count);
        if (!blnPeek) m_recvBuffer.Drop(count);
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

// ---- binding, listening, accepting ------------------------------------------

void CSocketMaster::Bind(const std::optional<Variant>& LocalPort, const std::optional<Variant>& LocalIP)
{
    if (m_state != sckClosed)
        throw Raise(SocketError::InvalidOperation, L"CSocketMaster.Bind", InvalidOperationText);
    // A bound TCP object waits in state 1 until it listens.
    if (BindInternal(LocalPort, LocalIP)) m_state = sckOpen;
}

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
    }
    if (!m_recvBuffer.Empty() && !RaiseDataArrival(ClampedCount(m_recvBuffer.Size()))) return;
    // The peer closed before the hand-over (unless the handler above has
    // closed this object already).
    if (temporary->State() == sckClosing && m_state == sckConnected && m_socket == requestID) {
        m_state = sckClosing;
        (void)RaiseCloseSck();
    }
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

// ---- connecting from a chosen local address ----------------------------------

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

// ---- datagrams -----------------------------------------------------------------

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

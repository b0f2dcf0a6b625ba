// The asynchronous socket object: owns at most one Windows Sockets socket
// (a TCP client, a listener, an accepted connection or a UDP endpoint),
// keeps a state number, resolves host names without blocking, buffers the
// bytes it sends and receives, and reports what happens through its seven
// events. Notifications reach it from the dispatcher (modSocketMaster) as
// calls of WndProc on the message-loop thread; events are raised
// synchronously from there and from inside the public methods.
//
// Synchronous failures are raised as RaisedError; asynchronous ones set the
// state to sckError and raise the Error event.
#pragma once

#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/ByteQueue.h"
#include "net/modSocketMaster.h"
#include "support/Variant.h"

enum SocketState : long {
    sckClosed = 0,
    sckOpen = 1,
    sckListening = 2,
    sckConnectionPending = 3,   // reserved, never entered
    sckResolvingHost = 4,
    sckHostResolved = 5,
    sckConnecting = 6,
    sckConnected = 7,
    sckClosing = 8,
    sckError = 9,
};

enum ProtocolConstants : long {
    sckTCPProtocol = 0,
    sckUDPProtocol = 1,
};

// The socket object's own error numbers.
namespace SocketError {
constexpr long OutOfMemory = 7;
constexpr long WrongProtocolOrState = 40006;
constexpr long OutOfRange = 40014;
constexpr long UnsupportedType = 40018;
constexpr long InvalidOperation = 40020;
}

// The events, in slot order. A holder assigns the ones it wants; raising an
// event that nobody assigned does nothing. Handlers may call the object
// again (GetData inside DataArrival is the usual case). DataArrival tells of
// at most 64 KiB more at a time: a receive that took more is reported by
// several, one after the other, before the notification returns.
struct SocketEvents {
    std::function<void()> CloseSck;
    std::function<void()> Connect;
    std::function<void(long requestID)> ConnectionRequest;
    std::function<void(long bytesTotal)> DataArrival;
    // Description and CancelDisplay are passed by reference: what the handler
    // leaves in them is what the object sees when the event returns.
    std::function<void(std::int16_t number, std::wstring& Description, long sCode, const std::wstring& Source,
                       const std::wstring& HelpFile, long HelpContext, bool& CancelDisplay)>
        Error;
    std::function<void()> SendComplete;
    std::function<void(long bytesSent, long bytesRemaining)> SendProgress;
};

class CSocketMaster {
public:
    CSocketMaster();
    ~CSocketMaster();
    CSocketMaster(const CSocketMaster&) = delete;
    CSocketMaster& operator=(const CSocketMaster&) = delete;

    SocketEvents Events;

    // Called by the dispatcher only, for messages 2048 and 2049.
    LRESULT WndProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

    long RemotePort() const noexcept { return m_remotePort; }
    void RemotePort(long lngPort);
    // The peer's name after an accept or a datagram is looked up when read.
    std::wstring RemoteHost() const;
    void RemoteHost(const std::wstring& strHost);
    std::wstring RemoteHostIP() const { return m_remoteHostIP; }
    long LocalPort() const noexcept { return m_boundPort != 0 ? m_boundPort : m_localPort; }
    void LocalPort(long lngPort);
    long State() const noexcept { return m_state; }
    std::wstring LocalHostName() const { return GetLocalHostName(); }
    std::wstring LocalIP() const { return m_localIP; }
    long BytesReceived() const noexcept;
    long SocketHandle() const noexcept { return m_socket; }
    std::wstring Tag() const { return m_tag; }
    void Tag(const std::wstring& strTag) { m_tag = strTag; }
    long Protocol() const noexcept { return m_protocol; }
    void Protocol(long enmProtocol);

    void CloseSck();
    void Connect(const std::optional<Variant>& RemoteHost = std::nullopt,
                 const std::optional<Variant>& RemotePort = std::nullopt);
    // Makes the socket and binds it (state 1), TCP as well as UDP. Without
    // LocalIP the machine's first address is used, never the wildcard.
    void Bind(const std::optional<Variant>& LocalPort = std::nullopt,
              const std::optional<Variant>& LocalIP = std::nullopt);
    void SendData(const Variant& data);
    // `data` receives the bytes. maxLen == nullptr means it was left out; a
    // maxLen that is not numeric is replaced by the available count.
    void GetData(Variant& data, const std::optional<Variant>& varType = std::nullopt, Variant* maxLen = nullptr);
    void PeekData(Variant& data, const std::optional<Variant>& varType = std::nullopt, Variant* maxLen = nullptr);
    // Listens with a backlog of 5, binding first when still in state 0.
    void Listen();
    // Takes over a connection offered by ConnectionRequest (state 7, or 8
    // when the peer has already closed it).
    void Accept(long& requestID);
    // Connects from a chosen local address (the machine's first address when
    // LocalIP is left out or empty) to RemoteHost:RemotePort.
    void Bind_Connect(const std::optional<Variant>& LocalIP = std::nullopt,
                      const std::optional<Variant>& RemoteHost = std::nullopt,
                      const std::optional<Variant>& RemotePort = std::nullopt);

    // The byte image a value is sent as (little-endian for numbers, ANSI for
    // text). Raises 40018 for a kind that cannot be sent.
    static ByteArray ToWireBytes(const Variant& data);

private:
    // The dispatcher makes the temporary object of an accepted connection
    // through the same hand-over as a user's Accept, but only it may take a
    // handle that is neither pending nor registered.
    friend void modSocketMaster::RegisterAccept(long lngSocket);
    void AcceptHandle(long& requestID, bool blnDispatcher);

    struct HostAddress {
        std::uint32_t address = 0;    // network byte order
        std::wstring dotted;
        long error = 0;
    };

    bool SocketExists();
    void ProcessOptions();
    std::optional<std::uint32_t> ResolveIfHostname(const std::wstring& host, long action);
    void PostResolution(long lngAsynHandle, long lngErrorCode);
    void ConnectToIP(std::uint32_t address, long lngErrorCode);
    void BindConnectToIP(std::uint32_t bindAddress, std::uint32_t address, long lngErrorCode);
    void StartConnect(std::uint32_t address);
    bool BindForConnect();
    void ReadLocalAddress();
    void SetRemoteHost(const std::wstring& host);
    bool BindInternal(const std::optional<Variant>& varLocalPort = std::nullopt,
                      const std::optional<Variant>& varLocalIP = std::nullopt);
    static HostAddress GetAddressFromHost(const std::wstring& strHost);
    long GetBoundPort(SOCKET lngSocket);
    static std::wstring GetLocalHostName();
    static std::wstring GetLocalIP();
    void PostSocket(long lngEventID, long lngErrorCode);
    void CancelResolutions() noexcept;
    void DestroySocket();

    void AcceptConnection();
    bool GetPeerAddress(SOCKET lngSocket);
    void DecodeAddress(const sockaddr_in& address);
    long PendingBytes() const noexcept;
    size_t Available() const noexcept;
    void DiscardDatagram() noexcept;
    void SendBufferedDataUDP();

    void SendBufferedDataByProtocol();
    void SendBufferedData(const std::uint8_t* head = nullptr, size_t headSize = 0);
    long RecvDataToBuffer();
    void DeliverReceived();
    void DropReceived(size_t count) noexcept;
    void RecvData(Variant& data, bool blnPeek, const std::optional<Variant>& varType, Variant* maxLen);
    // The bytes taken, and the receive error of a datagram (0 for none).
    ByteArray TakeBytes(size_t count, bool blnPeek, long& lngError);
    void GetOrPeek(Variant& data, bool blnPeek, const std::optional<Variant>& varType, Variant* maxLen,
                   const wchar_t* source);

    // Each raise answers whether the object still lives: a handler may
    // destroy it (a holder unloading its control), and after that nothing of
    // the object may be touched.
    void ReportFailure(long code, const wchar_t* source);
    [[nodiscard]] bool RaiseError(long number, const std::wstring& source, bool& cancelDisplay);
    [[nodiscard]] bool RaiseCloseSck();
    [[nodiscard]] bool RaiseConnect();
    [[nodiscard]] bool RaiseConnectionRequest(long requestID);
    [[nodiscard]] bool RaiseDataArrival(long bytesTotal);
    [[nodiscard]] bool RaiseSendComplete();
    [[nodiscard]] bool RaiseSendProgress(long bytesSent, long bytesRemaining);
    // Expires when the object is destroyed; a raise holds a weak reference
    // across the handler.
    std::weak_ptr<const void> LifeToken() const noexcept { return m_life; }
    SOCKET Handle() const noexcept { return static_cast<SOCKET>(static_cast<unsigned long>(m_socket)); }

    long m_socket = -1;
    long m_state = sckClosed;
    std::wstring m_tag;
    // RemoteHost; after an accept or a datagram, the peer's address
    // (network byte order) whose name it is, looked up at the first read.
    // Datagrams go to that address until RemoteHost is set again.
    mutable std::wstring m_remoteHost;
    std::optional<std::uint32_t> m_remoteHostOf;
    mutable bool m_remoteHostNamed = false;
    long m_remotePort = 0;
    std::wstring m_remoteHostIP;
    long m_localPort = 0;
    long m_boundPort = 0;
    std::wstring m_localIP;
    long m_protocol = sckTCPProtocol;
    std::unique_ptr<char[]> m_hostBlock;
    long m_sendBufferSize = 0;
    long m_recvBufferSize = 0;
    ByteQueue m_sendBuffer;
    ByteQueue m_recvBuffer;
    // The bytes at the front of the receive buffer that DataArrival has
    // reported; GetData and PeekData see these. A receive reads ahead, and
    // its bytes are reported in arrivals of a limited size (see
    // DeliverReceived), all of them before the notification returns.
    size_t m_recvShown = 0;
    int m_delivering = 0;   // deliveries under way (a handler may pump messages)
    bool m_acceptObject = false;
    std::map<long, long> m_pendingResolutions;   // request handle -> action (0 connect)
    // Look-ups of this object that have finished; their routes stay until
    // the object closes or goes, and are withdrawn then.
    std::vector<long> m_finishedResolutions;
    std::uint32_t m_bindAddress = 0;
    // Moves on with every datagram taken off the socket and with every
    // socket made or closed, and never repeats: the read notification
    // discards only a datagram its DataArrival handler did not take, which
    // a comparison of handle values (reused by the system) cannot tell.
    std::uint64_t m_receiveSequence = 0;
    std::shared_ptr<const void> m_life = std::make_shared<char>();
};

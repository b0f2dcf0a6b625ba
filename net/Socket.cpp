// The socket control: pass-through of properties, methods and events to and
// from its socket object, its persisted properties and its fixed size.
#include "net/Socket.h"

#include <vector>

namespace {

// The persisted properties' defaults.
const Variant DefaultPort = Variant(std::int32_t(0));
// With TCP as the default, a TCP control saves no Protocol entry, and a store without one loads as
// TCP.
const Variant DefaultProtocol = Variant(std::int32_t(sckTCPProtocol));
const Variant DefaultText = Variant(std::wstring());

}  // namespace

// m_index is declared before cmSocket, so it is set before any handler below can read it. The
// lambdas capture this, and the control owns the object through cmSocket, so the object goes away
// with the control.
Socket::Socket(std::int16_t Index) : m_index(Index), cmSocket(std::make_unique<CSocketMaster>())
{
    // Each event of the object is raised again at once, inside the object's
    // own raising, with the index in front. The handler is copied before the
    // call, so a handler may replace itself.
    SocketEvents& e = cmSocket->Events;
    e.CloseSck = [this] {
        if (auto handler = Events.CloseSck) handler(m_index);
    };
    e.Connect = [this] {
        if (auto handler = Events.Connect) handler(m_index);
    };
    e.ConnectionRequest = [this](long requestID) {
        if (auto handler = Events.ConnectionRequest) handler(m_index, requestID);
    };
    e.DataArrival = [this](long bytesTotal) {
        if (auto handler = Events.DataArrival) handler(m_index, bytesTotal);
    };
    // Description and CancelDisplay are the object's own variables: what the
    // window's handler leaves in them is what the object sees afterwards.
    e.Error = [this](std::int16_t number, std::wstring& Description, long sCode, const std::wstring& Source,
                     const std::wstring& HelpFile, long HelpContext, bool& CancelDisplay) {
        // Description and CancelDisplay pass by reference through both layers, so with no window
        // handler they keep the values the object put in them.
        if (auto handler = Events.Error)
            handler(m_index, number, Description, sCode, Source, HelpFile, HelpContext, CancelDisplay);
    };
    e.SendComplete = [this] {
        if (auto handler = Events.SendComplete) handler(m_index);
    };
    e.SendProgress = [this](long bytesSent, long bytesRemaining) {
        if (auto handler = Events.SendProgress) handler(m_index, bytesSent, bytesRemaining);
    };
}

// Releasing the object cancels its look-ups, closes its socket and counts it
// out of the dispatcher.
Socket::~Socket() = default;

// Each property call goes straight to the object, so its checks apply here. For example,
// RemotePort and RemoteHost can be set on a TCP object only while it is closed, and LocalPort and
// Protocol only while closed, whatever the protocol.
long Socket::RemotePort() const { return cmSocket->RemotePort(); }
void Socket::RemotePort(long lngPort) { cmSocket->RemotePort(lngPort); }
// Reading RemoteHost can block: once a peer address has been decoded, the first read looks up its
// name.
std::wstring Socket::RemoteHost() const { return cmSocket->RemoteHost(); }
void Socket::RemoteHost(const std::wstring& strHost) { cmSocket->RemoteHost(strHost); }
std::wstring Socket::RemoteHostIP() const { return cmSocket->RemoteHostIP(); }
long Socket::LocalPort() const { return cmSocket->LocalPort(); }
void Socket::LocalPort(long lngPort) { cmSocket->LocalPort(lngPort); }
long Socket::State() const { return cmSocket->State(); }
std::wstring Socket::LocalHostName() const { return cmSocket->LocalHostName(); }
std::wstring Socket::LocalIP() const { return cmSocket->LocalIP(); }
long Socket::BytesReceived() const { return cmSocket->BytesReceived(); }
long Socket::SocketHandle() const { return cmSocket->SocketHandle(); }
std::wstring Socket::Tag() const { return cmSocket->Tag(); }
void Socket::Tag(const std::wstring& strTag) { cmSocket->Tag(strTag); }
long Socket::Protocol() const { return cmSocket->Protocol(); }
void Socket::Protocol(long enmProtocol) { cmSocket->Protocol(enmProtocol); }

// This belongs inside the ConnectionRequest handler, with that handler's requestID: a connection
// nobody takes over by the time the handler returns is closed by the listener.
void Socket::Accept(long& requestID) { cmSocket->Accept(requestID); }

void Socket::Bind(const std::optional<Variant>& LocalPort, const std::optional<Variant>& LocalIP)
{
    cmSocket->Bind(LocalPort, LocalIP);
}

void Socket::CloseSck() { cmSocket->CloseSck(); }

void Socket::Connect(const std::optional<Variant>& RemoteHost, const std::optional<Variant>& RemotePort)
{
    cmSocket->Connect(RemoteHost, RemotePort);
}

void Socket::Bind_Connect(const std::optional<Variant>& LocalIP, const std::optional<Variant>& RemoteHost,
                          const std::optional<Variant>& RemotePort)
{
    cmSocket->Bind_Connect(LocalIP, RemoteHost, RemotePort);
}

void Socket::GetData(Variant& data, const std::optional<Variant>& varType, Variant* maxLen)
{
    cmSocket->GetData(data, varType, maxLen);
}

// The object creates and binds its socket first unless it is already open, then listens with a
// backlog of 5. It raises InvalidOperation in any state other than closed or open.
void Socket::Listen() { cmSocket->Listen(); }

void Socket::PeekData(Variant& data, const std::optional<Variant>& varType, Variant* maxLen)
{
    cmSocket->PeekData(data, varType, maxLen);
}

void Socket::SendData(const Variant& data) { cmSocket->SendData(data); }

// Each property goes through its setter and so through the object's checks. Protocol is set before
// RemoteHost and RemotePort, whose state check depends on the protocol. A setter that raises (a
// Protocol other than TCP or UDP, or a port outside 0..65535) stops the load with earlier
// properties already set, and on an object that is not closed the first call, LocalPort, raises
// already.
void Socket::LoadDesign(const DesignProperties& design)
{
    LocalPort(design.Read(L"LocalPort", DefaultPort).ToLong());
    Protocol(design.Read(L"Protocol", DefaultProtocol).ToLong());
    RemoteHost(design.Read(L"RemoteHost", DefaultText).ToText());
    RemotePort(design.Read(L"RemotePort", DefaultPort).ToLong());
    Tag(design.Read(L"Tag", DefaultText).ToText());
}

// Write removes a name whose value equals its default, so saving a control at its defaults leaves
// those names out of the store instead of adding them.
void Socket::SaveDesign(DesignProperties& design) const
{
    design.Write(L"LocalPort", Variant(std::int32_t(LocalPort())), DefaultPort);
    design.Write(L"Protocol", Variant(std::int32_t(Protocol())), DefaultProtocol);
    // This goes through the getter, so once a peer address has been decoded into the object, the
    // saved text is the peer's looked-up name rather than a host set earlier.
    design.Write(L"RemoteHost", Variant(RemoteHost()), DefaultText);
    design.Write(L"RemotePort", Variant(std::int32_t(RemotePort())), DefaultPort);
    design.Write(L"Tag", Variant(Tag()), DefaultText);
}

// The requested size is stored and then overwritten at once by OnResize, so Resize(1000, 500)
// leaves Width and Height at 420.
void Socket::Resize(long Width, long Height)
{
    m_width = Width;
    m_height = Height;
    OnResize();
}

// 28 x 28 pixels at 15 twips per pixel, whatever size was asked for.
void Socket::OnResize() noexcept
{
    m_width = SizeTwips;
    m_height = SizeTwips;
}

const std::vector<MemberDescription>& Socket::MemberDescriptions()
{
    // This is built once, on the first call, and returned by reference, so the reference stays
    // valid for the rest of the program's run.
    static const std::vector<MemberDescription> table = {
        {L"RemotePort", L"Returns/Sets the port to be connected to on the remote computer"},
        {L"RemoteHost", L"Returns/Sets the name used to identify the remote computer"},
        {L"RemoteHostIP", L"Returns the remote host IP address"},
        {L"LocalPort", L"Returns/Sets the port used on the local computer"},
        {L"State", L"Returns the state of the socket connection"},
        {L"LocalHostName", L"Returns the local machine name"},
        {L"LocalIP", L"Returns the local machine IP address"},
        {L"BytesReceived", L"Returns the number of bytes received on this connection"},
        {L"SocketHandle", L"Returns the socket handle"},
        {L"Tag", L"Returns or sets an expression that stores any extra data needed for your program"},
        {L"Protocol", L"Returns/Sets the socket protocol"},
        {L"Accept", L"Accept an incoming connection request"},
        {L"Bind", L"Binds socket to specific port and adapter"},
        {L"CloseSck", L"Close current connection"},
        {L"Connect", L"Connect to the remote computer"},
        {L"Bind_Connect", nullptr},
        {L"GetData", L"Retrieve data sent by the remote computer"},
        {L"Listen", L"Listen for incoming connection requests"},
        {L"PeekData", L"Look at incoming data without removing it from the buffer"},
        {L"SendData", L"Send data to remote computer"},
    };
    return table;
}

const std::vector<MemberDescription>& Socket::EventDescriptions()
{
    // CloseSck and Connect carry nullptr instead of help text, as Bind_Connect does in the member
    // table, so a reader of Description has to allow for nullptr.
    static const std::vector<MemberDescription> table = {
        {L"CloseSck", nullptr},
        {L"Connect", nullptr},
        {L"ConnectionRequest", L"Occurs when a remote client is attempting to connect"},
        {L"DataArrival", L"Occurs when data has been received from the remote computer"},
        {L"Error", L"Error occurred"},
        {L"SendComplete", L"Occurs after a send operation has completed"},
        {L"SendProgress", L"Occurs during process of sending data"},
    };
    return table;
}

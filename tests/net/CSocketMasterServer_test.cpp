// The socket object's server side and datagrams on 127.0.0.1: binding,
// listening, a connection taken over inside ConnectionRequest (with bytes
// and a close that came before the hand-over), a connection nobody took,
// Accept of handles that are not pending, connecting from a chosen local
// address, and UDP objects exchanging, discarding and refusing datagrams
// (none lost when a handler reopens the socket under the same handle).
#include <gtest/gtest.h>

#include "LoopbackPeer.h"
#include "NetTestSupport.h"
#include "net/CSocketMaster.h"
#include "net/modSocketMaster.h"
#include "support/RaisedError.h"

using namespace looptest;

namespace {

struct ErrorSeen {
    std::int16_t number;
    std::wstring description;
    std::wstring source;
};

// Names of the events one object raised, in order, with what they carried.
struct Events {
    std::vector<std::string> names;
    std::vector<long> values;   // requestID or bytesTotal
    std::vector<ErrorSeen> errors;

    void Attach(CSocketMaster& s)
    {
        s.Events.CloseSck = [this] { names.push_back("CloseSck"); };
        s.Events.Connect = [this] { names.push_back("Connect"); };
        s.Events.ConnectionRequest = [this](long id) {
            names.push_back("ConnectionRequest");
            values.push_back(id);
        };
        s.Events.DataArrival = [this](long total) {
            names.push_back("DataArrival");
            values.push_back(total);
        };
        s.Events.Error = [this](std::int16_t number, std::wstring& description, long, const std::wstring& source,
                                const std::wstring&, long, bool&) {
            names.push_back("Error");
            errors.push_back({number, description, source});
        };
    }
};

const std::wstring InvalidOperationText = L"Invalid operation at current state";
const std::wstring WrongStateText = L"Wrong protocol or connection state for the requested transaction or request";

// The machine's first address, which a bind without an address uses.
std::wstring FirstLocalAddress()
{
    char name[256] = {};
    gethostname(name, sizeof name);
    const hostent* entry = gethostbyname(name);
    if (entry == nullptr) return L"";
    const auto* b = reinterpret_cast<const unsigned char*>(entry->h_addr_list[0]);
    return std::to_wstring(b[0]) + L"." + std::to_wstring(b[1]) + L"." + std::to_wstring(b[2]) + L"." +
           std::to_wstring(b[3]);
}

// A listening object on 127.0.0.1 with a port the system chose.
void StartListening(CSocketMaster& listener)
{
    listener.Bind(std::int32_t(0), L"127.0.0.1");
    listener.Listen();
}

std::wstring TextOf(const Variant& v) { return v.IsEmpty() ? L"" : v.ToText(); }

// An object client bound to 127.0.0.1.
void ConnectFromLoopback(CSocketMaster& client, long port)
{
    client.Bind_Connect(L"127.0.0.1", L"127.0.0.1", std::int32_t(port));
}

}  // namespace

// ---- binding and listening ---------------------------------------------------------

TEST(CSocketMasterServer, BindPortZeroThenListenAndTheirStateRules)
{
    WinsockUser winsock;
    CSocketMaster sock;
    sock.Bind(std::int32_t(0));
    EXPECT_EQ(sock.State(), sckOpen);
    EXPECT_GT(sock.LocalPort(), 0);
    EXPECT_EQ(sock.LocalIP(), FirstLocalAddress());
    RaisedError again = Caught([&] { sock.Bind(std::int32_t(0)); });
    EXPECT_EQ(again.Number(), 40020);
    EXPECT_EQ(again.Source(), L"CSocketMaster.Bind");
    EXPECT_EQ(again.Description(), InvalidOperationText);

    long port = sock.LocalPort();
    sock.Listen();   // from state 1: no second bind
    EXPECT_EQ(sock.State(), sckListening);
    EXPECT_EQ(sock.LocalPort(), port);
    RaisedError twice = Caught([&] { sock.Listen(); });
    EXPECT_EQ(twice.Number(), 40020);
    EXPECT_EQ(twice.Source(), L"CSocketMaster.Listen");
    long id = 0;
    EXPECT_EQ(Caught([&] { sock.Accept(id); }).Number(), 40020);

    sock.CloseSck();
    EXPECT_EQ(sock.State(), sckClosed);
    EXPECT_EQ(sock.LocalPort(), 0);
}

TEST(CSocketMasterServer, ListenFromStateZeroBindsToTheLocalPort)
{
    WinsockUser winsock;
    RefusingPort taken;   // only to learn a free port number
    long port = taken.Port();
    taken = RefusingPort();
    CSocketMaster sock;
    sock.LocalPort(port);
    sock.Listen();
    EXPECT_EQ(sock.State(), sckListening);
    EXPECT_EQ(sock.LocalPort(), port);
}

// ---- accepting ---------------------------------------------------------------------

TEST(CSocketMasterServer, AcceptInsideTheHandlerTakesTheConnection)
{
    WinsockUser winsock;
    CSocketMaster listener;
    listener.RemoteHost(L"before");
    listener.RemotePort(1);
    StartListening(listener);
    CSocketMaster server;
    CSocketMaster client;
    Events serverEvents;
    serverEvents.Attach(server);

    std::wstring peerIPDuring;
    long peerPortDuring = -1;
    long requestSeen = 0;
    listener.Events.ConnectionRequest = [&](long requestID) {
        requestSeen = requestID;
        peerIPDuring = listener.RemoteHostIP();
        peerPortDuring = listener.RemotePort();
        EXPECT_TRUE(modSocketMaster::IsAcceptRegistered(requestID));
        server.Accept(requestID);
    };
    ConnectFromLoopback(client, listener.LocalPort());
    ASSERT_TRUE(PumpUntil([&] { return server.State() == sckConnected && client.State() == sckConnected; }));

    // Bind_Connect leaves LocalPort alone: the client's port is the system's.
    long clientPort = PortOf(static_cast<SOCKET>(client.SocketHandle()));
    EXPECT_EQ(peerIPDuring, L"127.0.0.1");
    EXPECT_EQ(peerPortDuring, clientPort);
    EXPECT_EQ(server.SocketHandle(), requestSeen);
    EXPECT_EQ(server.RemoteHostIP(), L"127.0.0.1");
    EXPECT_EQ(server.RemotePort(), clientPort);
    EXPECT_EQ(server.LocalPort(), listener.LocalPort());
    EXPECT_EQ(server.LocalIP(), L"127.0.0.1");
    EXPECT_EQ(listener.State(), sckListening);
    EXPECT_EQ(listener.RemoteHost(), L"before");
    EXPECT_EQ(listener.RemotePort(), 1);
    EXPECT_EQ(listener.RemoteHostIP(), L"");
    EXPECT_FALSE(modSocketMaster::IsAcceptRegistered(requestSeen));
    EXPECT_EQ(modSocketMaster::Testing::LiveObjects(), 3);   // the temporary object is gone

    // The taken-over socket's notifications come to the server now.
    client.SendData(L"ping");
    ASSERT_TRUE(PumpUntil([&] { return server.BytesReceived() == 4; }));
    EXPECT_EQ(serverEvents.names, std::vector<std::string>{"DataArrival"});
    server.SendData(L"pong");
    ASSERT_TRUE(PumpUntil([&] { return client.BytesReceived() == 4; }));
    client.CloseSck();
    ASSERT_TRUE(PumpUntil([&] { return server.State() == sckClosing; }));
    EXPECT_EQ(serverEvents.names.back(), "CloseSck");
}

TEST(CSocketMasterServer, WhatArrivedBeforeAcceptIsHandedOver)
{
    struct Case {
        const char* name;
        std::string sent;
        bool peerCloses;
        std::vector<std::string> events;
        long state;
    } cases[] = {
        {"nothing", "", false, {}, sckConnected},
        {"bytes", "early", false, {"DataArrival"}, sckConnected},
        {"bytes and close", "early", true, {"DataArrival", "CloseSck"}, sckClosing},
        {"close only", "", true, {"CloseSck"}, sckClosing},
    };
    WinsockUser winsock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSocketMaster listener;
        StartListening(listener);
        CSocketMaster server;
        Events events;
        events.Attach(server);
        std::wstring textInsideArrival;
        server.Events.DataArrival = [&](long total) {
            events.names.push_back("DataArrival");
            events.values.push_back(total);
            EXPECT_EQ(server.State(), sckConnected);
            Variant data;
            server.PeekData(data, KindText);
            textInsideArrival = TextOf(data);
        };
        RawSocket client;
        listener.Events.ConnectionRequest = [&](long requestID) {
            // Let the temporary object gather what the peer does first.
            auto temporary = modSocketMaster::GetAcceptedSocket(requestID);
            ASSERT_TRUE(PumpUntil([&] {
                return temporary->BytesReceived() == static_cast<long>(c.sent.size()) &&
                       (!c.peerCloses || temporary->State() == sckClosing);
            }));
            server.Accept(requestID);
        };
        client = RawConnect(listener.LocalPort());
        client.SendText(c.sent);
        if (c.peerCloses) client.Close();
        ASSERT_TRUE(PumpUntil([&] { return server.State() != sckClosed; }));
        PumpFor(100);
        EXPECT_EQ(events.names, c.events);
        EXPECT_EQ(server.State(), c.state);
        EXPECT_EQ(server.BytesReceived(), static_cast<long>(c.sent.size()));
        if (!c.sent.empty()) {
            EXPECT_EQ(events.values, std::vector<long>{static_cast<long>(c.sent.size())});
            EXPECT_EQ(textInsideArrival, L"early");
        }
    }
}

TEST(CSocketMasterServer, ConnectionNotAcceptedIsClosedAndReleased)
{
    WinsockUser winsock;
    CSocketMaster listener;
    StartListening(listener);
    Events listenerEvents;
    listenerEvents.Attach(listener);
    CSocketMaster client;
    Events clientEvents;
    clientEvents.Attach(client);

    ConnectFromLoopback(client, listener.LocalPort());
    ASSERT_TRUE(PumpUntil([&] { return client.State() == sckClosing; }));
    EXPECT_EQ(listenerEvents.names, std::vector<std::string>{"ConnectionRequest"});
    EXPECT_EQ(clientEvents.names, (std::vector<std::string>{"Connect", "CloseSck"}));
    long refused = listenerEvents.values[0];
    EXPECT_FALSE(modSocketMaster::IsAcceptRegistered(refused));
    EXPECT_FALSE(modSocketMaster::IsSocketRegistered(refused));
    EXPECT_EQ(modSocketMaster::Testing::LiveObjects(), 2);
    EXPECT_EQ(listener.State(), sckListening);

    // A user's Accept of that closed handle: neither pending nor registered.
    CSocketMaster late;
    RaisedError e = Caught([&] { late.Accept(refused); });
    EXPECT_EQ(e.Number(), 40006);
    EXPECT_EQ(e.Description(), WrongStateText);
    EXPECT_EQ(e.Source(), L"CSocketMaster.Accept");
    EXPECT_EQ(late.SocketHandle(), -1);
    EXPECT_EQ(late.State(), sckClosed);
}

TEST(CSocketMasterServer, AcceptOfAHandleAnotherObjectOwnsRaises40006)
{
    WinsockUser winsock;
    CSocketMaster listener;
    StartListening(listener);
    CSocketMaster server;
    CSocketMaster intruder;
    listener.Events.ConnectionRequest = [&](long requestID) {
        server.Accept(requestID);
        long sameID = requestID;
        RaisedError e = Caught([&] { intruder.Accept(sameID); });
        EXPECT_EQ(e.Number(), 40006);
        EXPECT_EQ(e.Source(), L"CSocketMaster.Accept");
    };
    RawSocket client = RawConnect(listener.LocalPort());
    ASSERT_TRUE(PumpUntil([&] { return server.State() == sckConnected; }));
    EXPECT_EQ(intruder.SocketHandle(), -1);
    EXPECT_EQ(intruder.State(), sckClosed);
    // The refused object holds nothing it could close: the connection lives.
    intruder.CloseSck();
    client.SendText("still");
    ASSERT_TRUE(PumpUntil([&] { return server.BytesReceived() == 5; }));
}

TEST(CSocketMasterServer, HandlerThatRaisesStillLeavesNoPendingConnection)
{
    WinsockUser winsock;
    CSocketMaster listener;
    listener.RemoteHost(L"kept");
    StartListening(listener);
    long seen = 0;
    listener.Events.ConnectionRequest = [&](long requestID) {
        seen = requestID;
        throw RaisedError(5, L"handler", L"failed");
    };
    RawSocket client = RawConnect(listener.LocalPort());
    ASSERT_TRUE(PumpUntil([&] { return seen != 0 && !modSocketMaster::IsAcceptRegistered(seen); }));
    EXPECT_EQ(listener.RemoteHost(), L"kept");
    client.SetReceiveTimeout(5000);
    EXPECT_TRUE(client.Receive(1).empty());   // closed by the listener
}

// ---- connecting from a chosen local address ----------------------------------------

TEST(CSocketMasterServer, BindConnectFromAChosenAddress)
{
    struct Case {
        const char* name;
        std::optional<Variant> localIP;
        std::wstring host;
        std::wstring expectedLocalIP;
    } cases[] = {
        {"dotted local and remote", Variant(L"127.0.0.1"), L"127.0.0.1", L"127.0.0.1"},
        {"remote by name", Variant(L"127.0.0.1"), L"localhost", L"127.0.0.1"},
    };
    WinsockUser winsock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawListener listener;
        CSocketMaster sock;
        Events events;
        events.Attach(sock);
        sock.Bind_Connect(c.localIP, c.host, std::int32_t(listener.Port()));
        EXPECT_EQ(sock.State(), c.host == L"localhost" ? sckResolvingHost : sckConnecting);
        RawSocket peer = listener.Accept();
        ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckConnected; }));
        EXPECT_EQ(events.names, std::vector<std::string>{"Connect"});
        EXPECT_EQ(sock.LocalIP(), c.expectedLocalIP);
        EXPECT_EQ(sock.RemoteHostIP(), L"127.0.0.1");
        EXPECT_EQ(sock.RemotePort(), listener.Port());
        sockaddr_in from{};
        int length = sizeof from;
        getpeername(peer.get(), reinterpret_cast<sockaddr*>(&from), &length);
        EXPECT_EQ(std::wstring(c.expectedLocalIP), std::to_wstring(from.sin_addr.S_un.S_un_b.s_b1) + L"." +
                                                       std::to_wstring(from.sin_addr.S_un.S_un_b.s_b2) + L"." +
                                                       std::to_wstring(from.sin_addr.S_un.S_un_b.s_b3) + L"." +
                                                       std::to_wstring(from.sin_addr.S_un.S_un_b.s_b4));
    }
}

TEST(CSocketMasterServer, BindConnectFailures)
{
    WinsockUser winsock;
    RawListener listener;
    {
        // A local address that does not resolve is refused before anything.
        CSocketMaster sock;
        RaisedError e = Caught([&] { sock.Bind_Connect(UnresolvableName(), L"127.0.0.1", std::int32_t(listener.Port())); });
        EXPECT_EQ(e.Number(), 40014);
        EXPECT_EQ(e.Description(), L"Invalid argument");
        EXPECT_EQ(sock.State(), sckClosed);
        EXPECT_EQ(sock.SocketHandle(), -1);
    }
    {
        // An address that is not the machine's cannot be bound: reported, no connect.
        CSocketMaster sock;
        Events events;
        events.Attach(sock);
        sock.Bind_Connect(L"192.0.2.1", L"127.0.0.1", std::int32_t(listener.Port()));
        EXPECT_EQ(sock.State(), sckError);
        ASSERT_EQ(events.errors.size(), 1u);
        EXPECT_EQ(events.errors[0].number, 10049);
        EXPECT_EQ(events.errors[0].source, L"CSocketMaster.ConnectToIP");
    }
    {
        CSocketMaster sock;
        sock.Bind_Connect(L"127.0.0.1", L"127.0.0.1", std::int32_t(listener.Port()));
        RaisedError e = Caught([&] { sock.Bind_Connect(L"127.0.0.1", L"127.0.0.1", std::int32_t(listener.Port())); });
        EXPECT_EQ(e.Number(), 40020);
        EXPECT_EQ(e.Source(), L"CSocketMaster.Connect");
        EXPECT_EQ(Caught([&] { CSocketMaster other; other.Bind_Connect(L"127.0.0.1", L"127.0.0.1", 0); }).Number(),
                  40014);
    }
    {
        CSocketMaster sock;
        Events events;
        events.Attach(sock);
        sock.Bind_Connect(L"127.0.0.1", UnresolvableName(), std::int32_t(listener.Port()));
        ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckError; }));
        ASSERT_EQ(events.errors.size(), 1u);
        EXPECT_EQ(events.errors[0].number, 11001);
        EXPECT_EQ(events.errors[0].source, L"CSocketMaster.ConnectToIP");
    }
}

TEST(CSocketMasterServer, BindConnectWithoutLocalAddressUsesTheMachinesFirst)
{
    // The remote name never resolves, so nothing is sent from that address.
    WinsockUser winsock;
    std::wstring first = FirstLocalAddress();
    for (std::optional<Variant> localIP : {std::optional<Variant>(), std::optional<Variant>(Variant(L""))}) {
        SCOPED_TRACE(localIP.has_value());
        CSocketMaster sock;
        sock.Bind_Connect(localIP, UnresolvableName(), std::int32_t(80));
        EXPECT_EQ(sock.State(), sckResolvingHost);
        EXPECT_EQ(sock.LocalIP(), first);
        ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckError; }));
    }
}

// ---- datagrams ---------------------------------------------------------------------

namespace {

// A UDP object bound to 127.0.0.1 on a port the system chose.
void OpenDatagram(CSocketMaster& sock)
{
    sock.Protocol(sckUDPProtocol);
    sock.Bind(std::int32_t(0), L"127.0.0.1");
}

// Collects the texts of the datagrams an object receives.
void Collect(CSocketMaster& sock, std::vector<std::wstring>& got)
{
    sock.Events.DataArrival = [&sock, &got](long) {
        Variant data;
        sock.GetData(data, KindText);
        got.push_back(TextOf(data));
    };
}

void SendTo(CSocketMaster& from, const CSocketMaster& to, const std::wstring& text)
{
    from.RemoteHost(L"127.0.0.1");
    from.RemotePort(to.LocalPort());
    from.SendData(text);
}

}  // namespace

TEST(CSocketMasterDatagram, TwoObjectsExchangeAndTheReplyGoesToTheSender)
{
    WinsockUser winsock;
    CSocketMaster a, b;
    OpenDatagram(a);
    OpenDatagram(b);
    Events aEvents, bEvents;
    aEvents.Attach(a);
    bEvents.Attach(b);
    std::vector<std::wstring> bGot;
    b.Events.DataArrival = [&](long total) {
        bEvents.values.push_back(total);
        Variant data;
        b.GetData(data, KindText);
        bGot.push_back(TextOf(data));
        b.SendData(L"re:" + bGot.back());   // back to the sender just named
    };
    std::vector<std::wstring> aGot;
    a.Events.DataArrival = [&](long) {
        Variant data;
        a.GetData(data, KindText);
        aGot.push_back(TextOf(data));
    };

    SendTo(a, b, L"hello");
    EXPECT_EQ(a.State(), sckOpen);
    ASSERT_TRUE(PumpUntil([&] { return aGot.size() == 1; }));
    EXPECT_EQ(bGot, std::vector<std::wstring>{L"hello"});
    EXPECT_EQ(bEvents.values, std::vector<long>{5});
    EXPECT_EQ(aGot, std::vector<std::wstring>{L"re:hello"});
    EXPECT_EQ(b.RemoteHostIP(), L"127.0.0.1");
    EXPECT_EQ(b.RemotePort(), a.LocalPort());
    EXPECT_EQ(a.RemotePort(), b.LocalPort());
    EXPECT_TRUE(aEvents.errors.empty());
    EXPECT_TRUE(bEvents.errors.empty());
}

namespace {

// A name server that takes half a second for every reverse look-up.
int g_nameLookUps = 0;
std::wstring SlowNameOf(std::uint32_t)
{
    ++g_nameLookUps;
    Sleep(500);
    return L"player.lan";
}

struct SlowNameServer {
    SlowNameServer()
    {
        g_nameLookUps = 0;
        modSocketMaster::Testing::SetNameOfAddressHook(SlowNameOf);
    }
    ~SlowNameServer() { modSocketMaster::Testing::SetNameOfAddressHook(nullptr); }
};

}  // namespace

// Taking a datagram or a connection costs no name look-up: the name is
// looked up once, when RemoteHost is read, and it is the same name.
TEST(CSocketMasterDatagram, ThePeersNameIsLookedUpOnlyWhenRead)
{
    WinsockUser winsock;
    SlowNameServer names;
    CSocketMaster receiver, sender;
    OpenDatagram(receiver);
    OpenDatagram(sender);
    std::vector<std::wstring> got, replies;
    receiver.Events.DataArrival = [&](long) {
        Variant data;
        receiver.GetData(data, KindText);
        got.push_back(TextOf(data));
        receiver.SendData(L"re:" + got.back());   // to the sender, by its address
    };
    Collect(sender, replies);
    for (int i = 0; i < 10; ++i) SendTo(sender, receiver, L"answer " + std::to_wstring(i));
    ASSERT_TRUE(PumpUntil([&] { return replies.size() == 10; }));
    EXPECT_EQ(got.size(), 10u);
    EXPECT_EQ(replies.back(), L"re:answer 9");
    EXPECT_EQ(g_nameLookUps, 0);

    EXPECT_EQ(receiver.RemoteHost(), L"player.lan");
    EXPECT_EQ(receiver.RemoteHost(), L"player.lan");
    EXPECT_EQ(g_nameLookUps, 1);
    EXPECT_EQ(receiver.RemoteHostIP(), L"127.0.0.1");
    // A host set by the caller is the destination again.
    receiver.RemoteHost(L"127.0.0.1");
    EXPECT_EQ(receiver.RemoteHost(), L"127.0.0.1");

    CSocketMaster listener, server, client;
    StartListening(listener);
    std::wstring nameDuring;
    listener.Events.ConnectionRequest = [&](long requestID) {
        nameDuring = listener.RemoteHost();
        server.Accept(requestID);
    };
    ConnectFromLoopback(client, listener.LocalPort());
    ASSERT_TRUE(PumpUntil([&] { return server.State() == sckConnected && client.State() == sckConnected; }));
    EXPECT_EQ(nameDuring, L"player.lan");
    EXPECT_EQ(g_nameLookUps, 2);
    EXPECT_EQ(server.RemoteHost(), L"player.lan");
    EXPECT_EQ(g_nameLookUps, 3);
}

TEST(CSocketMasterDatagram, ConnectOnlyBindsAndStoresTheDestination)
{
    // Bound to the machine's first address, which need not be loopback:
    // nothing is sent from it.
    WinsockUser winsock;
    CSocketMaster sender;
    Events senderEvents;
    senderEvents.Attach(sender);
    sender.Protocol(sckUDPProtocol);
    sender.Connect(L"127.0.0.1", std::int32_t(9));
    EXPECT_EQ(sender.State(), sckOpen);
    EXPECT_GT(sender.LocalPort(), 0);
    EXPECT_EQ(sender.LocalIP(), FirstLocalAddress());
    EXPECT_EQ(sender.RemoteHost(), L"127.0.0.1");
    EXPECT_EQ(sender.RemotePort(), 9);
    PumpFor(50);
    EXPECT_TRUE(senderEvents.names.empty());
}

TEST(CSocketMasterDatagram, BindConnectBindsToTheChosenAddressAndSends)
{
    WinsockUser winsock;
    CSocketMaster receiver, sender;
    OpenDatagram(receiver);
    std::vector<std::wstring> got;
    Collect(receiver, got);
    sender.Protocol(sckUDPProtocol);
    sender.Bind_Connect(L"127.0.0.1", L"127.0.0.1", std::int32_t(receiver.LocalPort()));
    EXPECT_EQ(sender.State(), sckOpen);
    EXPECT_EQ(sender.LocalIP(), L"127.0.0.1");
    sender.SendData(L"via");
    ASSERT_TRUE(PumpUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got, std::vector<std::wstring>{L"via"});
    EXPECT_EQ(receiver.RemotePort(), sender.LocalPort());
}

TEST(CSocketMasterDatagram, ReadNotificationDiscardsOnlyWhatTheHandlerLeft)
{
    struct Case {
        const char* name;
        bool take;
        std::vector<std::wstring> got;
    } cases[] = {
        // Taking one does not cost the next: each gets its own notification.
        {"handler takes each", true, {L"one", L"two"}},
        // A datagram left untaken is thrown away, and so is the next.
        {"handler takes none", false, {}},
    };
    WinsockUser winsock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSocketMaster receiver, sender;
        OpenDatagram(receiver);
        OpenDatagram(sender);
        int arrivals = 0;
        std::vector<std::wstring> got;
        receiver.Events.DataArrival = [&](long total) {
            ++arrivals;
            EXPECT_EQ(total, 3);
            if (!c.take) return;
            Variant data;
            receiver.GetData(data, KindText);
            got.push_back(TextOf(data));
        };
        // Both wait in the system before the receiver runs its messages.
        SendTo(sender, receiver, L"one");
        sender.SendData(L"two");
        ASSERT_TRUE(PumpUntil([&] { return arrivals == 2; }));
        PumpFor(100);
        EXPECT_EQ(arrivals, 2);
        EXPECT_EQ(got, c.got);
        EXPECT_EQ(receiver.BytesReceived(), 0);

        // Nothing is stuck: a later datagram still arrives.
        sender.SendData(L"new");
        ASSERT_TRUE(PumpUntil([&] { return arrivals == 3; }));
    }
}

TEST(CSocketMasterDatagram, ASocketReopenedInsideTheHandlerLosesNoDatagram)
{
    WinsockUser winsock;
    CSocketMaster receiver, sender;
    OpenDatagram(receiver);
    OpenDatagram(sender);
    long port = receiver.LocalPort();
    long firstHandle = receiver.SocketHandle();
    long reopenedHandle = -1;
    std::vector<std::wstring> got;
    receiver.Events.DataArrival = [&](long) {
        if (reopenedHandle == -1) {
            // Leaves "one", closes, and opens again on the same port; "two"
            // waits in the new socket before the handler returns.
            receiver.CloseSck();
            receiver.Bind(std::int32_t(port), L"127.0.0.1");
            reopenedHandle = receiver.SocketHandle();
            sender.SendData(L"two");
            for (int i = 0; i < 1000 && receiver.BytesReceived() == 0; ++i) Sleep(2);
            EXPECT_EQ(receiver.BytesReceived(), 3);
            return;
        }
        Variant data;
        receiver.GetData(data, KindText);
        got.push_back(TextOf(data));
    };
    SendTo(sender, receiver, L"one");
    ASSERT_TRUE(PumpUntil([&] { return reopenedHandle != -1; }));
    // The system gave the new socket the old handle value, which therefore
    // cannot tell the two sockets apart.
    EXPECT_EQ(reopenedHandle, firstHandle);
    ASSERT_TRUE(PumpUntil([&] { return !got.empty(); }, 3000));
    EXPECT_EQ(got, std::vector<std::wstring>{L"two"});
}

TEST(CSocketMasterDatagram, MaxLenTooSmallRaises10040)
{
    struct Case {
        const char* name;
        std::int32_t maxLen;
        ByteArray data;
    } cases[] = {
        {"zero", 0, {}},
        {"shorter than the datagram", 3, {'h', 'e', 'l'}},
    };
    WinsockUser winsock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSocketMaster receiver, sender;
        OpenDatagram(receiver);
        OpenDatagram(sender);
        std::vector<Variant> got;
        std::vector<RaisedError> raised;
        receiver.Events.DataArrival = [&](long) {
            Variant data;
            Variant maxLen(c.maxLen);
            if (got.empty()) {
                try {
                    receiver.GetData(data, KindByteArray, &maxLen);
                } catch (const RaisedError& e) {
                    raised.push_back(e);
                }
            } else {
                receiver.GetData(data, KindByteArray);
            }
            got.push_back(data);
        };
        SendTo(sender, receiver, L"hello");
        sender.SendData(L"next");
        ASSERT_TRUE(PumpUntil([&] { return got.size() == 2; }));
        ASSERT_EQ(raised.size(), 1u);
        EXPECT_EQ(raised[0].Number(), 10040);
        EXPECT_EQ(raised[0].Description(), L"Message too long.");
        EXPECT_EQ(raised[0].Source(), L"CSocketMaster.RecvData");
        EXPECT_EQ(got[0], Variant(c.data));
        // The datagram that did not fit is gone; the next is intact.
        EXPECT_EQ(got[1], Variant(ByteArray{'n', 'e', 'x', 't'}));
    }
}

TEST(CSocketMasterDatagram, BadDestinationRaisesAndSendsNothing)
{
    struct Case {
        const char* name;
        std::wstring host;
        long number;
        std::wstring description;
    } cases[] = {
        {"empty host", L"", 10047, L"Address family not supported by protocol family."},
        {"host that does not resolve", UnresolvableName(), 40014, L"Invalid argument"},
    };
    WinsockUser winsock;
    CSocketMaster receiver;
    OpenDatagram(receiver);
    std::vector<std::wstring> got;
    Collect(receiver, got);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSocketMaster sender;
        OpenDatagram(sender);
        sender.RemoteHost(c.host);
        sender.RemotePort(receiver.LocalPort());
        RaisedError e = Caught([&] { sender.SendData(L"lost"); });
        EXPECT_EQ(e.Number(), c.number);
        EXPECT_EQ(e.Description(), c.description);
        EXPECT_EQ(e.Source(), L"CSocketMaster.SendBufferedDataUDP");
        // The buffer was emptied: the next datagram goes out alone.
        sender.RemoteHost(L"127.0.0.1");
        sender.SendData(L"ok");
        ASSERT_TRUE(PumpUntil([&] { return !got.empty(); }));
        EXPECT_EQ(got, std::vector<std::wstring>{L"ok"});
        got.clear();
    }
}

TEST(CSocketMasterDatagram, FailedSendIsReportedAndTheObjectCanSendAgain)
{
    WinsockUser winsock;
    CSocketMaster receiver, sender;
    OpenDatagram(receiver);
    OpenDatagram(sender);
    std::vector<std::wstring> got;
    Collect(receiver, got);
    Events events;
    events.Attach(sender);
    sender.RemoteHost(L"127.0.0.1");
    sender.RemotePort(0);   // no datagram can go to port 0
    sender.SendData(L"x");
    ASSERT_EQ(events.errors.size(), 1u);
    EXPECT_EQ(events.errors[0].source, L"CSocketMaster.SendBufferedDataUDP");
    EXPECT_EQ(sender.State(), sckError);

    Variant data;
    EXPECT_EQ(Caught([&] { sender.GetData(data); }).Number(), 40006);
    sender.RemotePort(receiver.LocalPort());
    sender.SendData(L"y");
    EXPECT_EQ(sender.State(), sckOpen);
    ASSERT_TRUE(PumpUntil([&] { return !got.empty(); }));
    EXPECT_EQ(got, std::vector<std::wstring>{L"y"});
}

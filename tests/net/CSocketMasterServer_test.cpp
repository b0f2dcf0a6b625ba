// The socket object's server side on 127.0.0.1: binding, listening, a
// connection taken over inside ConnectionRequest (with bytes and a close
// that came before the hand-over), a connection nobody took, Accept of
// handles that are not pending, and connecting from a chosen local address.
#include <gtest/gtest.h>

#include "LoopbackPeer.h"
#include "NetTestSupport.h"
#include "ServerSocketSupport.h"
#include "net/CSocketMaster.h"
#include "net/modSocketMaster.h"
#include "support/RaisedError.h"

using namespace looptest;
using namespace looptest::server;

namespace {

const std::wstring InvalidOperationText = L"Invalid operation at current state";
const std::wstring WrongStateText = L"Wrong protocol or connection state for the requested transaction or request";

}  // namespace

// ---- binding and listening ---------------------------------------------------------

TEST(CSocketMasterServer, BindPortZeroThenListenAndTheirStateRules)
{
    WinsockUser winsock;
    CSocketMaster sock;
    // Port zero lets the system choose a free port, so only a positive LocalPort can be checked,
    // and LocalIP comes out as the machine's first address with no address given.
    sock.Bind(std::int32_t(0));
    EXPECT_EQ(sock.State(), sckOpen);
    EXPECT_GT(sock.LocalPort(), 0);
    EXPECT_EQ(sock.LocalIP(), FirstLocalAddress());
    // Once bound, the object is open rather than closed, so a second Bind is refused with 40020
    // instead of binding again.
    RaisedError again = Caught([&] { sock.Bind(std::int32_t(0)); });
    EXPECT_EQ(again.Number(), 40020);
    EXPECT_EQ(again.Source(), L"CSocketMaster.Bind");
    EXPECT_EQ(again.Description(), InvalidOperationText);

    long port = sock.LocalPort();
    // Listen keeps the port that Bind chose, which the next check compares against the value saved
    // just before.
    sock.Listen();   // from state 1: no second bind
    EXPECT_EQ(sock.State(), sckListening);
    EXPECT_EQ(sock.LocalPort(), port);
    RaisedError twice = Caught([&] { sock.Listen(); });
    EXPECT_EQ(twice.Number(), 40020);
    EXPECT_EQ(twice.Source(), L"CSocketMaster.Listen");
    // Accept on the listening object itself is refused with the same 40020 state error as the
    // second Bind and Listen.
    long id = 0;
    EXPECT_EQ(Caught([&] { sock.Accept(id); }).Number(), 40020);

    // CloseSck resets LocalPort to 0 as well as the state, so the port bound earlier is not kept
    // after closing.
    sock.CloseSck();
    EXPECT_EQ(sock.State(), sckClosed);
    EXPECT_EQ(sock.LocalPort(), 0);
}

TEST(CSocketMasterServer, ListenFromStateZeroBindsToTheLocalPort)
{
    WinsockUser winsock;
    RefusingPort taken;   // only to learn a free port number
    long port = taken.Port();
    // Replaces the port holder so that Listen below can bind the port number just learned.
    taken = RefusingPort();
    CSocketMaster sock;
    // Setting LocalPort while closed makes Listen bind that port itself, without a Bind call
    // first.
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
    // RemoteHost and RemotePort are set before listening so the end of the test can show that the
    // connection request leaves them as they were on the listener.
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
    // While this handler runs, the listener reports the peer's address and port, and the request
    // id stays registered for Accept until some object takes it.
    listener.Events.ConnectionRequest = [&](long requestID) {
        requestSeen = requestID;
        peerIPDuring = listener.RemoteHostIP();
        peerPortDuring = listener.RemotePort();
        EXPECT_TRUE(modSocketMaster::IsAcceptRegistered(requestID));
        // Accept moves the pending handle onto server, so afterwards server.SocketHandle equals
        // the request id.
        server.Accept(requestID);
    };
    ConnectFromLoopback(client, listener.LocalPort());
    // Both objects learn of their connection only through notifications handled while pumping, so
    // both states are awaited together.
    ASSERT_TRUE(PumpUntil([&] { return server.State() == sckConnected && client.State() == sckConnected; }));

    // Bind_Connect leaves LocalPort alone: the client's port is the system's.
    long clientPort = PortOf(static_cast<SOCKET>(client.SocketHandle()));
    EXPECT_EQ(peerIPDuring, L"127.0.0.1");
    // The port the listener reported during the handler is the client's system-chosen port, read
    // here from its handle.
    EXPECT_EQ(peerPortDuring, clientPort);
    EXPECT_EQ(server.SocketHandle(), requestSeen);
    EXPECT_EQ(server.RemoteHostIP(), L"127.0.0.1");
    EXPECT_EQ(server.RemotePort(), clientPort);
    EXPECT_EQ(server.LocalPort(), listener.LocalPort());
    EXPECT_EQ(server.LocalIP(), L"127.0.0.1");
    // After the handler returns, the listener is still listening and shows its own RemoteHost and
    // RemotePort again, with RemoteHostIP empty.
    EXPECT_EQ(listener.State(), sckListening);
    EXPECT_EQ(listener.RemoteHost(), L"before");
    EXPECT_EQ(listener.RemotePort(), 1);
    EXPECT_EQ(listener.RemoteHostIP(), L"");
    // Once taken, the id is no longer registered for Accept.
    EXPECT_FALSE(modSocketMaster::IsAcceptRegistered(requestSeen));
    // Three live objects remain: listener, server and client.
    EXPECT_EQ(modSocketMaster::Testing::LiveObjects(), 3);   // the temporary object is gone

    // The taken-over socket's notifications come to the server now.
    client.SendData(L"ping");
    ASSERT_TRUE(PumpUntil([&] { return server.BytesReceived() == 4; }));
    // Only DataArrival reaches the accepting object; no Connect event is raised for a connection
    // taken over by Accept.
    EXPECT_EQ(serverEvents.names, std::vector<std::string>{"DataArrival"});
    server.SendData(L"pong");
    ASSERT_TRUE(PumpUntil([&] { return client.BytesReceived() == 4; }));
    client.CloseSck();
    // The peer's close moves server to sckClosing, and CloseSck is its latest event.
    ASSERT_TRUE(PumpUntil([&] { return server.State() == sckClosing; }));
    EXPECT_EQ(serverEvents.names.back(), "CloseSck");
}

TEST(CSocketMasterServer, WhatArrivedBeforeAcceptIsHandedOver)
{
    // Each case gives what the raw client sends before Accept, whether it also closes, the events
    // server must then see in order, and its final state.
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
        // This handler replaces the one Events attached, so it logs the name and total itself; the
        // state check shows that DataArrival comes while still connected, even when a close
        // follows.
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
            // Accept hands over what was gathered, and server then raises DataArrival for the
            // bytes and CloseSck for the close, in that order.
            server.Accept(requestID);
        };
        client = RawConnect(listener.LocalPort());
        client.SendText(c.sent);
        if (c.peerCloses) client.Close();
        // Waits for the hand-over, then pumps another 100 ms so that a repeated or late event
        // would still show up in the comparison.
        ASSERT_TRUE(PumpUntil([&] { return server.State() != sckClosed; }));
        PumpFor(100);
        EXPECT_EQ(events.names, c.events);
        EXPECT_EQ(server.State(), c.state);
        // BytesReceived matches what was sent, for example 5 for "early", so nothing gathered
        // before the hand-over is lost.
        EXPECT_EQ(server.BytesReceived(), static_cast<long>(c.sent.size()));
        if (!c.sent.empty()) {
            // A single DataArrival reports the whole count, for example 5, rather than one event
            // for each read the temporary object made.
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

    // No ConnectionRequest handler is set, so nothing calls Accept; the client still sees Connect,
    // then CloseSck when the connection is closed from the listener's side.
    ConnectFromLoopback(client, listener.LocalPort());
    ASSERT_TRUE(PumpUntil([&] { return client.State() == sckClosing; }));
    EXPECT_EQ(listenerEvents.names, std::vector<std::string>{"ConnectionRequest"});
    EXPECT_EQ(clientEvents.names, (std::vector<std::string>{"Connect", "CloseSck"}));
    // The single logged value is the request id, used below to show that it left both registries.
    long refused = listenerEvents.values[0];
    EXPECT_FALSE(modSocketMaster::IsAcceptRegistered(refused));
    EXPECT_FALSE(modSocketMaster::IsSocketRegistered(refused));
    // Only the listener and client remain live; nothing is kept for the refused connection.
    EXPECT_EQ(modSocketMaster::Testing::LiveObjects(), 2);
    EXPECT_EQ(listener.State(), sckListening);

    // A user's Accept of that closed handle: neither pending nor registered.
    CSocketMaster late;
    RaisedError e = Caught([&] { late.Accept(refused); });
    EXPECT_EQ(e.Number(), 40006);
    EXPECT_EQ(e.Description(), WrongStateText);
    EXPECT_EQ(e.Source(), L"CSocketMaster.Accept");
    // The failed Accept leaves late without a handle and still closed.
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
    // server takes the request first, so the same id is no longer pending when intruder tries it,
    // and the attempt raises 40006.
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
    // The data still reaches server, showing that neither the refused Accept nor intruder's
    // CloseSck touched the handle.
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
        // The throw ends the handler early; the wait below shows that the request is still
        // withdrawn, and the error does not come out of the pump.
        throw RaisedError(5, L"handler", L"failed");
    };
    RawSocket client = RawConnect(listener.LocalPort());
    ASSERT_TRUE(PumpUntil([&] { return seen != 0 && !modSocketMaster::IsAcceptRegistered(seen); }));
    // The RemoteHost set before listening is back on the listener even though the handler left by
    // throwing.
    EXPECT_EQ(listener.RemoteHost(), L"kept");
    // An empty one-byte receive means the connection was closed; the five-second timeout keeps the
    // test from hanging if it was not.
    client.SetReceiveTimeout(5000);
    EXPECT_TRUE(client.Receive(1).empty());   // closed by the listener
}

// ---- connecting from a chosen local address ----------------------------------------

TEST(CSocketMasterServer, BindConnectFromAChosenAddress)
{
    // Each case gives the local address to bind, the remote host, and the source address the peer
    // must see.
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
        // A dotted remote address goes straight to sckConnecting; a name such as localhost passes
        // through sckResolvingHost first.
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
        // An unresolvable local address is rejected before any socket exists: 40014 is raised, the
        // state stays closed and the handle stays -1.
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
        // The bind failure comes back at once through a single Error event from ConnectToIP, and
        // the state is sckError without any pumping.
        sock.Bind_Connect(L"192.0.2.1", L"127.0.0.1", std::int32_t(listener.Port()));
        EXPECT_EQ(sock.State(), sckError);
        ASSERT_EQ(events.errors.size(), 1u);
        EXPECT_EQ(events.errors[0].number, 10049);
        EXPECT_EQ(events.errors[0].source, L"CSocketMaster.ConnectToIP");
    }
    {
        CSocketMaster sock;
        sock.Bind_Connect(L"127.0.0.1", L"127.0.0.1", std::int32_t(listener.Port()));
        // While the first call is still in progress, a second Bind_Connect is refused with 40020,
        // and the error's source is Connect.
        RaisedError e = Caught([&] { sock.Bind_Connect(L"127.0.0.1", L"127.0.0.1", std::int32_t(listener.Port())); });
        EXPECT_EQ(e.Number(), 40020);
        EXPECT_EQ(e.Source(), L"CSocketMaster.Connect");
        // A remote port of 0 is rejected as an invalid argument, 40014.
        EXPECT_EQ(Caught([&] { CSocketMaster other; other.Bind_Connect(L"127.0.0.1", L"127.0.0.1", 0); }).Number(),
                  40014);
    }
    {
        CSocketMaster sock;
        Events events;
        events.Attach(sock);
        // An unresolvable remote name fails only after pumping, through one Error event from
        // ConnectToIP.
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
    // Two cases: no local address at all, and an empty one; both must fall back to
    // FirstLocalAddress.
    for (std::optional<Variant> localIP : {std::optional<Variant>(), std::optional<Variant>(Variant(L""))}) {
        SCOPED_TRACE(localIP.has_value());
        CSocketMaster sock;
        sock.Bind_Connect(localIP, UnresolvableName(), std::int32_t(80));
        EXPECT_EQ(sock.State(), sckResolvingHost);
        // LocalIP is already set while the remote name is still resolving.
        EXPECT_EQ(sock.LocalIP(), first);
        // Waits for the resolve failure so that the socket is finished before the next case
        // starts.
        ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckError; }));
    }
}

// The socket object against real loopback peers, its connection: the
// connect path by address and by name, refusals and failed look-ups,
// notifications inside a handler that pumps, property rules and closing.
#include <gtest/gtest.h>

#include <cstring>

#include "ConnectedSocket.h"
#include "FreedMemoryGuard.h"
#include "LoopbackPeer.h"
#include "NetTestSupport.h"
#include "net/CSocketMaster.h"
#include "net/modSocketMaster.h"
#include "support/RaisedError.h"

using namespace looptest;
using namespace looptest::client;

// ---- connecting ---------------------------------------------------------------

TEST(CSocketMasterConnect, DottedAddressConnectsAndRaisesConnectOnce)
{
    WinsockUser winsock;
    RawListener listener;
    CSocketMaster sock;
    EventLog log;
    log.Attach(sock);

    // Connect returns at once in sckConnecting with a real handle; the connection completes only
    // when the message loop delivers the system's notification, hence the PumpUntil.
    sock.Connect(L"127.0.0.1", listener.PortText());
    EXPECT_EQ(sock.State(), sckConnecting);
    EXPECT_NE(sock.SocketHandle(), -1);
    ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckConnected; }));
    // Pumping on after reaching sckConnected gives a second Connect event time to appear, so the
    // exact one-element log proves the event is raised once.
    PumpFor(100);

    EXPECT_EQ(log.names, std::vector<std::string>{"Connect"});
    EXPECT_EQ(sock.RemotePort(), listener.Port());
    EXPECT_EQ(sock.RemoteHostIP(), L"127.0.0.1");
    EXPECT_EQ(sock.RemoteHost(), L"127.0.0.1");
    // Bound before connecting: to a port of the system's choice and the
    // machine's first address, never the wildcard.
    EXPECT_GT(sock.LocalPort(), 0);
    EXPECT_FALSE(sock.LocalIP().empty());
    EXPECT_NE(sock.LocalIP(), L"0.0.0.0");
    EXPECT_FALSE(sock.LocalHostName().empty());

    // The peer's view of the far end must match LocalPort, so LocalPort reports the port actually
    // bound, not a stored setting.
    RawSocket peer = listener.Accept();
    sockaddr_in from{};
    int len = sizeof from;
    getpeername(peer.get(), reinterpret_cast<sockaddr*>(&from), &len);
    EXPECT_EQ(ntohs(from.sin_port), sock.LocalPort());
}

TEST(CSocketMasterConnect, HostNameResolvesThenConnects)
{
    WinsockUser winsock;
    RawListener listener;
    CSocketMaster sock;
    EventLog log;
    log.Attach(sock);

    // A name instead of a dotted address puts the object in sckResolvingHost before returning: the
    // look-up runs asynchronously and the connect follows it through the message loop.
    sock.Connect(L"localhost", static_cast<std::int32_t>(listener.Port()));
    EXPECT_EQ(sock.State(), sckResolvingHost);
    ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckConnected; }));
    PumpFor(100);
    EXPECT_EQ(log.names, std::vector<std::string>{"Connect"});
    EXPECT_EQ(sock.RemoteHostIP(), L"127.0.0.1");
    // RemoteHost keeps the text the caller gave, while RemoteHostIP holds the address the name
    // resolved to.
    EXPECT_EQ(sock.RemoteHost(), L"localhost");
}

TEST(CSocketMasterConnect, FailuresEndInErrorStateWithTheirEvent)
{
    WinsockUser winsock;
    RefusingPort refusing;
    // Each case pairs a failure with the fields its Error event must carry: a refusal comes back
    // after the connect is posted, while an unresolvable name fails at the look-up, so the sources
    // differ.
    struct Case {
        std::wstring host;
        long number;
        std::wstring description;
        std::wstring source;
    } cases[] = {
        {L"127.0.0.1", 10061, L"Connection refused.", L"CSocketMaster.PostSocket"},
        {UnresolvableName(), 11001, L"Host not found.", L"CSocketMaster.ConnectToIP"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        CSocketMaster sock;
        EventLog log;
        log.Attach(sock);
        sock.Connect(c.host, static_cast<std::int32_t>(refusing.Port()));
        // PumpFor after reaching sckError lets a duplicate Error event show up before the log is
        // checked for exactly one.
        ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckError; }));
        PumpFor(50);
        ASSERT_EQ(log.errors.size(), 1u);
        const ErrorArgs& e = log.errors[0];
        EXPECT_EQ(e.number, c.number);
        EXPECT_EQ(e.description, c.description);
        EXPECT_EQ(e.source, c.source);
        EXPECT_EQ(e.sCode, 0);
        EXPECT_EQ(e.helpFile, L"");
        EXPECT_EQ(e.helpContext, 0);
        EXPECT_TRUE(e.cancelDisplay);
        EXPECT_EQ(log.names, std::vector<std::string>{"Error"});

        // Only CloseSck leaves state 9.
        EXPECT_EQ(Caught([&] { sock.Connect(); }).Number(), 40020);
        // CloseSck is the way back to sckClosed, and it also drops the handle to -1 so the loop's
        // next case starts from a fresh object.
        sock.CloseSck();
        EXPECT_EQ(sock.State(), sckClosed);
        EXPECT_EQ(sock.SocketHandle(), -1);
    }
}

// The system hands a closed socket's handle value to the next socket at
// once; a refusal queued for the old socket must not reach the new one.
TEST(CSocketMasterConnect, ANotificationOfAClosedSocketNeverReachesTheNextOneWithItsHandle)
{
    WinsockUser winsock;
    RawListener listener;
    RefusingPort refusing;
    // A second live socket keeps the message window, and its queue, alive.
    CSocketMaster holder;
    holder.Connect(L"127.0.0.1", listener.PortText());
    ASSERT_TRUE(PumpUntil([&] { return holder.State() == sckConnected; }));
    // Accepting holds the holder's peer end open so it stays connected through every attempt.
    RawSocket holderPeer = listener.Accept();
    PumpFor(50);

    // The system may hand out a few handles of its own in between (the first
    // connects of a process, under Wine): the case is set up again until the
    // new socket gets the old one's handle value.
    HWND window = modSocketMaster::Testing::MessageWindow();
    for (int attempt = 0; attempt < 5; ++attempt) {
        PumpFor(50);   // what the last attempt left in the queue
        EventLog aLog, cLog;
        auto a = std::make_unique<CSocketMaster>();
        aLog.Attach(*a);
        a->Connect(L"127.0.0.1", static_cast<std::int32_t>(refusing.Port()));
        // The handle value is kept so the queued message can be matched by its wParam, and so the
        // next socket can be checked for the same value.
        const long handle = a->SocketHandle();
        // Without delivering anything, wait until the refusal is in the queue.
        auto refusalQueued = [&] {
            MSG msg;
            // PM_NOREMOVE only looks at the queue, leaving the refusal pending so it is still
            // there when the handle value is handed out again; the error sits in the high word of
            // lParam.
            return PeekMessageA(&msg, window, modSocketMaster::SocketMessage, modSocketMaster::SocketMessage,
                                PM_NOREMOVE) &&
                   static_cast<long>(msg.wParam) == handle && HIWORD(msg.lParam) == WSAECONNREFUSED;
        };
        // Polls for at most 400 times 5 ms, about two seconds, without pumping, since pumping
        // would deliver the refusal to the live object.
        for (int i = 0; i < 400 && !refusalQueued(); ++i) Sleep(5);
        ASSERT_TRUE(refusalQueued());
        // Closing while the refusal is still queued is the case under test: the notification now
        // names a handle with no object behind it.
        a->CloseSck();

        auto c = std::make_unique<CSocketMaster>();
        cLog.Attach(*c);
        // The new socket connects to the live listener, so it can only end up in sckError if the
        // stale refusal is wrongly delivered to it.
        c->Connect(L"127.0.0.1", listener.PortText());
        const bool reused = c->SocketHandle() == handle;
        // Waits for the connect to settle either way, then accepts so the listener's backlog is
        // empty before any retry.
        ASSERT_TRUE(PumpUntil([&] { return c->State() != sckConnecting; }));
        RawSocket cPeer = listener.Accept();
        PumpFor(50);
        // A socket that got a different handle value cannot show the mix-up, so the attempt is set
        // up again.
        if (!reused) continue;
        EXPECT_EQ(c->State(), sckConnected);
        EXPECT_EQ(cLog.names, std::vector<std::string>{"Connect"});
        // The closed object must raise nothing for its queued refusal.
        EXPECT_TRUE(aLog.names.empty());
        EXPECT_EQ(holder.State(), sckConnected);
        EXPECT_EQ(modSocketMaster::Testing::StaleSockets(), 0u);
        return;
    }
    FAIL() << "no socket was given the handle value of the one closed before it";
}

// The connect leaves from whichever address the system's routes pick for
// the peer, not from the machine's first address, and LocalIP says which.
TEST(CSocketMasterConnect, AConnectionTo127002ComesFromLoopback)
{
    WinsockUser winsock;
    RawListener listener("127.0.0.2");
    CSocketMaster sock;
    sock.Connect(L"127.0.0.2", listener.PortText());
    ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckConnected; }));
    sockaddr_in from{};
    int length = sizeof from;
    RawSocket peer(accept(listener.get(), reinterpret_cast<sockaddr*>(&from), &length));
    ASSERT_NE(peer.get(), INVALID_SOCKET);
    // sin_addr is in network order, so b[0] is the first octet; 127 shows the connection left from
    // a loopback address, and the stream text prints the full dotted address on failure.
    const auto* b = reinterpret_cast<const unsigned char*>(&from.sin_addr);
    EXPECT_EQ(b[0], 127) << int(b[0]) << "." << int(b[1]) << "." << int(b[2]) << "." << int(b[3]);
    // LocalIP must name the same address the peer saw, not the address of the machine's first
    // interface.
    EXPECT_EQ(sock.LocalIP(), modSocketMaster::StringFromPointer(inet_ntoa(from.sin_addr)));
    EXPECT_EQ(sock.LocalPort(), ntohs(from.sin_port));
    EXPECT_EQ(sock.RemoteHostIP(), L"127.0.0.2");
}

TEST(CSocketMasterConnect, ArgumentErrorsRaiseBeforeAnythingHappens)
{
    struct Case {
        Variant port;
        long number;
        std::wstring description;
    } cases[] = {
        {Variant(L"eighty"), 40018, L"Unsupported variant type."},
        {Variant(0), 40014, RangeText},
        {Variant(65536), 40014, RangeText},
        {Variant(L"-5"), 40014, RangeText},
        {Variant(), 40018, L"Unsupported variant type."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        CSocketMaster sock;
        // A port set beforehand shows that a rejected Connect leaves RemotePort unchanged.
        sock.RemotePort(1234);
        // Text that is not a number and an empty Variant raise 40018, while numbers outside 1 to
        // 65535, including the text L"-5", raise 40014; all before a socket is made, as the handle
        // check shows.
        RaisedError e = Caught([&] { sock.Connect(L"127.0.0.2", c.port); });
        EXPECT_EQ(e.Number(), c.number);
        EXPECT_EQ(e.Description(), c.description);
        EXPECT_EQ(e.Source(), L"CSocketMaster.Connect");
        EXPECT_EQ(sock.State(), sckClosed);
        EXPECT_EQ(sock.SocketHandle(), -1);
        EXPECT_EQ(sock.RemotePort(), 1234);
        EXPECT_EQ(sock.RemoteHost(), L"127.0.0.2");   // the host was taken before the port check
    }
}

TEST(CSocketMasterConnect, PortTextIsTakenAsANumber)
{
    WinsockUser winsock;
    RawListener listener;
    CSocketMaster sock;
    sock.RemoteHost(L"127.0.0.1");
    // std::nullopt keeps the RemoteHost set above; the port text is parsed, so RemotePort reads
    // back as the listener's number.
    sock.Connect(std::nullopt, listener.PortText());
    EXPECT_EQ(sock.State(), sckConnecting);
    EXPECT_EQ(sock.RemotePort(), listener.Port());
    EXPECT_TRUE(PumpUntil([&] { return sock.State() == sckConnected; }));
}

TEST(CSocketMasterConnect, NotificationsAreDeliveredInsideAnEventHandlerThatPumps)
{
    WinsockUser winsock;
    RawListener listener;
    CSocketMaster sock;
    EventLog log;
    log.Attach(sock);
    RawSocket peer;
    bool nestedArrival = false;
    // The handler logs itself, accepts the peer, makes it send two bytes and pumps until they are
    // counted, all before returning.
    sock.Events.Connect = [&] {
        log.names.push_back("Connect");
        peer = listener.Accept();
        peer.SendText("hi");
        // Like the front end's connect wait: pump inside a handler.
        nestedArrival = PumpUntil([&] { return sock.BytesReceived() == 2; });
        log.names.push_back("Connect returns");
    };
    sock.Connect(L"127.0.0.1", listener.PortText());
    // Three entries appear only once the nested DataArrival has been raised and the handler has
    // returned; the order proves DataArrival ran inside the Connect handler.
    ASSERT_TRUE(PumpUntil([&] { return log.names.size() >= 3; }));
    EXPECT_TRUE(nestedArrival);
    EXPECT_EQ(log.names, (std::vector<std::string>{"Connect", "DataArrival", "Connect returns"}));
}

// ---- properties -----------------------------------------------------------------

TEST(CSocketMasterProperties, PortRangesAndProtocolValues)
{
    CSocketMaster sock;
    // 0 and 65535 are the accepted ends of both port ranges; each failing case below lies one step
    // outside them, and Protocol accepts only the two protocol values.
    sock.RemotePort(0);
    sock.RemotePort(65535);
    sock.LocalPort(0);
    sock.LocalPort(65535);
    struct Case {
        const char* name;
        std::function<void()> let;
        std::wstring source;
    } cases[] = {
        {"RemotePort 65536", [&] { sock.RemotePort(65536); }, L"CSocketMaster.RemotePort"},
        {"RemotePort -1", [&] { sock.RemotePort(-1); }, L"CSocketMaster.RemotePort"},
        {"LocalPort 65536", [&] { sock.LocalPort(65536); }, L"CSocketMaster.LocalPort"},
        {"LocalPort -1", [&] { sock.LocalPort(-1); }, L"CSocketMaster.LocalPort"},
        {"Protocol 2", [&] { sock.Protocol(2); }, L"CSocketMaster.Protocol"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RaisedError e = Caught(c.let);
        EXPECT_EQ(e.Number(), 40014);
        EXPECT_EQ(e.Description(), RangeText);
        EXPECT_EQ(e.Source(), c.source);
    }
    // The rejected sets leave the last accepted values in place.
    EXPECT_EQ(sock.RemotePort(), 65535);
    EXPECT_EQ(sock.LocalPort(), 65535);
    EXPECT_EQ(sock.Protocol(), sckTCPProtocol);
}

TEST_F(Connected, PropertiesAndConnectRefuseChangesOutsideStateZero)
{
    struct Case {
        const char* name;
        std::function<void()> call;
        std::wstring source;
    } cases[] = {
        {"RemotePort", [&] { sock.RemotePort(80); }, L"CSocketMaster.RemotePort"},
        {"RemoteHost", [&] { sock.RemoteHost(L"x"); }, L"CSocketMaster.RemoteHost"},
        {"LocalPort", [&] { sock.LocalPort(80); }, L"CSocketMaster.LocalPort"},
        {"Protocol", [&] { sock.Protocol(1); }, L"CSocketMaster.Protocol"},
        {"Connect", [&] { sock.Connect(L"127.0.0.3", 80); }, L"CSocketMaster.Connect"},
    };
    // Connected, each setter and Connect raise 40020 with the member's own source rather than
    // changing anything.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RaisedError e = Caught(c.call);
        EXPECT_EQ(e.Number(), 40020);
        EXPECT_EQ(e.Description(), StateText);
        EXPECT_EQ(e.Source(), c.source);
    }
    // None of the refused calls changed the connection or its settings.
    EXPECT_EQ(sock.State(), sckConnected);
    EXPECT_EQ(sock.RemoteHost(), L"127.0.0.1");
    EXPECT_EQ(sock.RemotePort(), listener.Port());
    EXPECT_EQ(sock.Protocol(), sckTCPProtocol);
}

TEST(CSocketMasterProperties, DatagramObjectKeepsRemoteFieldsChangeable)
{
    CSocketMaster sock;
    sock.Protocol(sckUDPProtocol);
    sock.Connect(L"127.0.0.1", 9);   // a datagram socket only binds: nothing is sent
    // A datagram Connect ends in sckOpen, not sckConnecting, and raises no connect event.
    EXPECT_EQ(sock.State(), sckOpen);
    // Unlike a connected stream, an open datagram object still lets RemoteHost and RemotePort
    // change, since each send can go to a new destination.
    sock.RemoteHost(L"127.0.0.2");
    sock.RemotePort(10);
    EXPECT_EQ(sock.RemoteHost(), L"127.0.0.2");
    EXPECT_EQ(sock.RemotePort(), 10);
    // LocalPort and Protocol stay locked while the socket is open.
    EXPECT_EQ(Caught([&] { sock.LocalPort(5); }).Number(), 40020);
    EXPECT_EQ(Caught([&] { sock.Protocol(0); }).Number(), 40020);
    // The bind took a port the system chose.
    EXPECT_GT(sock.LocalPort(), 0);
    sock.CloseSck();
    EXPECT_EQ(sock.State(), sckClosed);
}

// ---- closing ----------------------------------------------------------------------

TEST_F(Connected, CloseSckEmptiesTheConnectionButKeepsTheSettings)
{
    PeerSends("abc");
    long chosenPort = sock.LocalPort();
    EXPECT_GT(chosenPort, 0);
    sock.Tag(L"kept");
    // CloseSck is called with the three bytes already reported but unread.
    sock.CloseSck();
    PumpFor(100);

    // Only the DataArrival from before the close is logged: the object's own CloseSck raises no
    // close event.
    EXPECT_TRUE(log.names == std::vector<std::string>{"DataArrival"});
    EXPECT_EQ(sock.State(), sckClosed);
    EXPECT_EQ(sock.SocketHandle(), -1);
    // The connection's values are cleared while the settings (RemoteHost, RemotePort, Tag) stay
    // for the next Connect.
    EXPECT_EQ(sock.RemoteHostIP(), L"");
    EXPECT_EQ(sock.BytesReceived(), 0);
    EXPECT_EQ(sock.LocalPort(), 0);
    EXPECT_EQ(sock.RemoteHost(), L"127.0.0.1");
    EXPECT_EQ(sock.RemotePort(), listener.Port());
    EXPECT_EQ(sock.Tag(), L"kept");
    // Receive returning no bytes is the peer's end of stream.
    EXPECT_EQ(peer.Receive(1).size(), 0u);   // the peer sees the close

    sock.CloseSck();   // no socket: nothing changes
    EXPECT_EQ(sock.State(), sckClosed);
}

TEST(CSocketMasterClose, CloseDuringResolutionCancelsIt)
{
    WinsockUser winsock;
    RawListener listener;
    // The resolver writes its answer after the close: into a block that is
    // still there.
    FreedMemoryGuard guard;
    CSocketMaster sock;
    EventLog log;
    log.Attach(sock);
    sock.Connect(L"localhost", static_cast<std::int32_t>(listener.Port()));
    ASSERT_EQ(sock.State(), sckResolvingHost);
    // One resolution route is registered while the look-up runs, and CloseSck must remove it.
    EXPECT_EQ(modSocketMaster::Testing::ResolutionRoutes().size(), 1u);
    sock.CloseSck();
    EXPECT_EQ(sock.State(), sckClosed);
    EXPECT_TRUE(modSocketMaster::Testing::ResolutionRoutes().empty());
    // The resolver's late answer must neither reopen the connect nor raise any event.
    PumpFor(300);
    EXPECT_EQ(sock.State(), sckClosed);
    EXPECT_TRUE(log.names.empty());
}

TEST_F(Connected, PeerCloseKeepsUnreadBytesUntilCloseSck)
{
    PeerSends("hello");
    peer.Close();
    // The peer's close moves the object to sckClosing and raises CloseSck once, while the five
    // unread bytes stay counted.
    ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckClosing; }));
    EXPECT_EQ(log.Count("CloseSck"), 1u);
    EXPECT_EQ(sock.BytesReceived(), 5);
    Variant data;
    // GetData is refused in sckClosing with 40006, and Connect with 40020, so CloseSck is the one
    // way on.
    RaisedError e = Caught([&] { sock.GetData(data); });
    EXPECT_EQ(e.Number(), 40006);
    EXPECT_EQ(e.Description(), WrongStateText);
    EXPECT_EQ(e.Source(), L"CSocketMaster.GetData");
    EXPECT_EQ(Caught([&] { sock.Connect(); }).Number(), 40020);
    // CloseSck discards the unread bytes.
    sock.CloseSck();
    EXPECT_EQ(sock.BytesReceived(), 0);
    EXPECT_EQ(sock.State(), sckClosed);
}

TEST_F(Connected, BytesSentJustBeforeThePeerClosesAllArrive)
{
    std::string bulk(3 * 1024 * 1024, '\0');
    for (size_t i = 0; i < bulk.size(); ++i) bulk[i] = static_cast<char>(i * 7 + i / 251);
    // The peer closes right after handing over 3 MiB, so much of it is still in flight when the
    // close is sent.
    peer.SendText(bulk);
    peer.Close();
    ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckClosing; }));
    // By the time sckClosing is reached every byte has been counted, and CloseSck is the last
    // event, after all DataArrivals.
    EXPECT_EQ(sock.BytesReceived(), static_cast<long>(bulk.size()));
    EXPECT_EQ(log.names.back(), "CloseSck");
}

TEST_F(Connected, NotificationsOutsideTheirStateAreIgnored)
{
    // A close notification outside state 7, a connect outside state 6, and a
    // read with nothing to read (the system answers "would block").
    HWND hwnd = modSocketMaster::Testing::MessageWindow();
    // WndProc is called directly rather than through the queue, with wParam 0 and the event in
    // lParam's low word, so no real notification is involved.
    sock.WndProc(hwnd, 2049, 0, FD_CONNECT);
    sock.WndProc(hwnd, 2049, 0, FD_READ);
    sock.WndProc(hwnd, 2049, 0, 4);   // out-of-band: not handled
    EXPECT_EQ(sock.State(), sckConnected);
    EXPECT_TRUE(log.names.empty());

    peer.Close();
    ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckClosing; }));
    // A second close notification in sckClosing raises no second CloseSck event.
    sock.WndProc(hwnd, 2049, 0, FD_CLOSE);
    EXPECT_EQ(log.Count("CloseSck"), 1u);
}

TEST(CSocketMasterClose, DestructionForgetsTheSocketEvenWhenClosingItFails)
{
    WinsockUser winsock;
    RawListener listener;
    {
        CSocketMaster sock;
        sock.Connect(L"127.0.0.1", listener.PortText());
        ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckConnected; }));
        // Closing the handle behind the object's back makes its own close fail when the destructor
        // runs.
        closesocket(static_cast<SOCKET>(sock.SocketHandle()));
    }
    // After that failing destructor the socket's route is gone, and with no live object left the
    // message window is destroyed too.
    EXPECT_TRUE(modSocketMaster::Testing::SocketRoutes().empty());
    EXPECT_EQ(modSocketMaster::Testing::MessageWindow(), nullptr);
    EXPECT_EQ(modSocketMaster::Testing::LiveObjects(), 0);
}

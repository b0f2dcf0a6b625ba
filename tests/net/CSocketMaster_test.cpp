// The socket object against real loopback peers: the connect path by
// address and by name, refusals and failed look-ups, closing, property
// rules, the send loop with the system refusing part of a send, the
// receive buffer, a failed receive, the memory of both buffers after a
// burst, and the byte images of every kind of value.
#include <gtest/gtest.h>

#include <cstring>

#include "FreedMemoryGuard.h"
#include "LoopbackPeer.h"
#include "NetTestSupport.h"
#include "net/CSocketMaster.h"
#include "net/modSocketMaster.h"
#include "support/RaisedError.h"

using namespace looptest;

namespace {

// Copies of each argument of one Error event as the handler saw them on entry, so a test can
// compare the number, text, source and the cancelDisplay value the object offered before anything
// changed it.
struct ErrorArgs {
    std::int16_t number;
    std::wstring description;
    long sCode;
    std::wstring source;
    std::wstring helpFile;
    long helpContext;
    bool cancelDisplay;
};

// Records every event of one object, in order.
struct EventLog {
    // Event names in the order they were raised. note() appends to this and to statesAtEvents
    // together, so for events logged through note() the same index gives the object's State() at
    // that moment.
    std::vector<std::string> names;
    std::vector<ErrorArgs> errors;
    // One (sent, remaining) pair per SendProgress event, in the order raised.
    std::vector<std::pair<long, long>> progress;
    // The count passed to each DataArrival event, in the order raised.
    std::vector<long> arrivals;
    std::vector<long> statesAtEvents;

    // Sets six handlers on the object's Events, each logging into this log. Attaching again
    // overwrites them, so only the latest attached log receives events.
    void Attach(CSocketMaster& s)
    {
        // Captures this log and the socket by reference, so both must outlive the handlers. Each
        // handler below copies note and so carries its own pointers to them.
        auto note = [this, &s](const char* name) {
            names.push_back(name);
            statesAtEvents.push_back(s.State());
        };
        s.Events.CloseSck = [=] { note("CloseSck"); };
        s.Events.Connect = [=] { note("Connect"); };
        // The explicit this lets the handler reach arrivals as well as the copied note.
        s.Events.DataArrival = [=, this](long total) {
            note("DataArrival");
            arrivals.push_back(total);
        };
        // The description and cancelDisplay arrive by reference. They are recorded unchanged, so
        // the values stored are the object's own defaults, not values set by a handler.
        s.Events.Error = [=, this](std::int16_t number, std::wstring& description, long sCode,
                                   const std::wstring& source, const std::wstring& helpFile, long helpContext,
                                   bool& cancelDisplay) {
            note("Error");
            errors.push_back({number, description, sCode, source, helpFile, helpContext, cancelDisplay});
        };
        s.Events.SendComplete = [=] { note("SendComplete"); };
        s.Events.SendProgress = [=, this](long sent, long remaining) {
            note("SendProgress");
            progress.emplace_back(sent, remaining);
        };
    }
    // How many times an event of this name appears in the log; zero if it never did.
    size_t Count(const std::string& name) const { return std::count(names.begin(), names.end(), name); }
};

// The exact descriptions that raised errors and Error events are compared against below. RangeText
// goes with 40014, StateText with 40020, and WrongStateText with 40006 and with the number-0 send
// event.
const std::wstring RangeText =
    L"The argument passed to a function was not in the correct format or in the specified range.";
const std::wstring StateText = L"Invalid operation at current state";
const std::wstring WrongStateText = L"Wrong protocol or connection state for the requested transaction or request";

// A socket object connected to a raw peer accepted by a raw listener.
class Connected : public ::testing::Test {
protected:
    // Connects by dotted address, pumps until the object reports sckConnected, then accepts the
    // raw peer. The log is reset and attached again so no test sees the Connect event from setup.
    void SetUp() override
    {
        log.Attach(sock);
        sock.Connect(L"127.0.0.1", listener.PortText());
        // A fatal assertion here ends SetUp, and gtest then skips the test body.
        ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckConnected; }));
        peer = listener.Accept();
        ASSERT_NE(peer.get(), INVALID_SOCKET);
        // Assigning a fresh log keeps the same object address, so the handlers' pointer to it
        // stays valid through the reset.
        log = EventLog();
        log.Attach(sock);
    }

    // Sends from the peer and waits until the object has buffered them all.
    void PeerSends(const std::string& bytes)
    {
        // Waits on BytesReceived rather than on DataArrival, because the bytes may come in more
        // than one read. For example, with 3 already buffered, sending "defg" waits until at least
        // 7 are counted.
        long before = sock.BytesReceived();
        peer.SendText(bytes);
        ASSERT_TRUE(PumpUntil([&] { return sock.BytesReceived() >= before + static_cast<long>(bytes.size()); }));
    }

    // Members are built in declaration order and destroyed in reverse. Winsock is therefore
    // started before the listener and socket exist and stopped after they are gone, and the peer,
    // declared last, is closed first.
    WinsockUser winsock;
    RawListener listener;
    CSocketMaster sock;
    EventLog log;
    RawSocket peer;
};

}  // namespace

// ---- connecting ---------------------------------------------------------------

TEST(CSocketMasterConnect, DottedAddressConnectsAndRaisesConnectOnce)
{
    // Declared first so Winsock stays started for the whole life of the listener and the socket.
    WinsockUser winsock;
    RawListener listener;
    CSocketMaster sock;
    EventLog log;
    log.Attach(sock);

    // A dotted address skips the resolving state: the object is in sckConnecting with a handle as
    // soon as Connect returns.
    sock.Connect(L"127.0.0.1", listener.PortText());
    EXPECT_EQ(sock.State(), sckConnecting);
    EXPECT_NE(sock.SocketHandle(), -1);
    ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckConnected; }));
    // Pumping a little longer after sckConnected gives a duplicate Connect a chance to arrive, so
    // the single-entry check below would catch it.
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

    // getpeername on the accepted side gives the port the object actually connected from, which
    // must equal LocalPort.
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

    // A host name makes Connect stop in sckResolvingHost. It moves on only once the look-up answer
    // is pumped. This also uses the int32 port overload instead of port text.
    sock.Connect(L"localhost", static_cast<std::int32_t>(listener.Port()));
    EXPECT_EQ(sock.State(), sckResolvingHost);
    ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckConnected; }));
    PumpFor(100);
    EXPECT_EQ(log.names, std::vector<std::string>{"Connect"});
    EXPECT_EQ(sock.RemoteHostIP(), L"127.0.0.1");
    // RemoteHost keeps the name as it was given, while RemoteHostIP holds the address it resolved
    // to.
    EXPECT_EQ(sock.RemoteHost(), L"localhost");
}

// Each case runs against a fresh object. The refusal is reported from PostSocket and the failed
// look-up from ConnectToIP. Both come as a single Error event with sCode 0, no help file, help
// context 0 and cancelDisplay offered as true.
TEST(CSocketMasterConnect, FailuresEndInErrorStateWithTheirEvent)
{
    WinsockUser winsock;
    RefusingPort refusing;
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
        // Port text is not used here; the refusing port's number is passed as int32.
        sock.Connect(c.host, static_cast<std::int32_t>(refusing.Port()));
        ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckError; }));
        // Extra pumping lets a second Error arrive if the object raised two, which the size check
        // then catches.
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
        // CloseSck from sckError releases the socket, and SocketHandle reports -1 afterwards.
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
    // The holder connects and is accepted first, and it stays live through every attempt below.
    holder.Connect(L"127.0.0.1", listener.PortText());
    ASSERT_TRUE(PumpUntil([&] { return holder.State() == sckConnected; }));
    RawSocket holderPeer = listener.Accept();
    // Delivers the holder's own notifications, so the queue peeked below holds only those of the
    // sockets made in the loop.
    PumpFor(50);

    // The system may hand out a few handles of its own in between (the first
    // connects of a process, under Wine): the case is set up again until the
    // new socket gets the old one's handle value.
    HWND window = modSocketMaster::Testing::MessageWindow();
    // Each attempt pumps first, because earlier attempts leave a and c notifications behind. Five
    // attempts give the system room to hand out handle values of its own in between.
    for (int attempt = 0; attempt < 5; ++attempt) {
        PumpFor(50);   // what the last attempt left in the queue
        EventLog aLog, cLog;
        auto a = std::make_unique<CSocketMaster>();
        aLog.Attach(*a);
        a->Connect(L"127.0.0.1", static_cast<std::int32_t>(refusing.Port()));
        // Taken before the close, both to match the queued refusal and to test whether c gets the
        // same value.
        const long handle = a->SocketHandle();
        // Without delivering anything, wait until the refusal is in the queue.
        auto refusalQueued = [&] {
            MSG msg;
            // PM_NOREMOVE only looks. The message must carry this handle in wParam and
            // WSAECONNREFUSED as the error in the high word of lParam.
            return PeekMessageA(&msg, window, modSocketMaster::SocketMessage, modSocketMaster::SocketMessage,
                                PM_NOREMOVE) &&
                   static_cast<long>(msg.wParam) == handle && HIWORD(msg.lParam) == WSAECONNREFUSED;
        };
        // Sleeps rather than pumps, for up to 400 × 5 ms, so the refusal stays queued and
        // undelivered while a is closed.
        for (int i = 0; i < 400 && !refusalQueued(); ++i) Sleep(5);
        ASSERT_TRUE(refusalQueued());
        // Closing a with its refusal still in the queue is the case under test.
        a->CloseSck();

        auto c = std::make_unique<CSocketMaster>();
        cLog.Attach(*c);
        c->Connect(L"127.0.0.1", listener.PortText());
        // Read at once, before any pumping, since it only compares handle values.
        const bool reused = c->SocketHandle() == handle;
        // Waits only until c leaves sckConnecting. If the stale refusal had reached c, this is
        // where c would go to sckError instead of sckConnected.
        ASSERT_TRUE(PumpUntil([&] { return c->State() != sckConnecting; }));
        RawSocket cPeer = listener.Accept();
        PumpFor(50);
        // A different handle value cannot show the stale refusal was kept from c, so the case is
        // set up again.
        if (!reused) continue;
        EXPECT_EQ(c->State(), sckConnected);
        EXPECT_EQ(cLog.names, std::vector<std::string>{"Connect"});
        // The stale refusal raised no event on a either, even though it was delivered after a was
        // closed.
        EXPECT_TRUE(aLog.names.empty());
        EXPECT_EQ(holder.State(), sckConnected);
        EXPECT_EQ(modSocketMaster::Testing::StaleSockets(), 0u);
        return;
    }
    // Reached only when none of the five attempts gave c the closed socket's handle value.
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
    // accept is called directly instead of through Accept, to get the connecting side's address.
    RawSocket peer(accept(listener.get(), reinterpret_cast<sockaddr*>(&from), &length));
    ASSERT_NE(peer.get(), INVALID_SOCKET);
    // sin_addr is in network order, so b[0] is the first part of the dotted address. Only that
    // part is checked; all four are printed on failure.
    const auto* b = reinterpret_cast<const unsigned char*>(&from.sin_addr);
    EXPECT_EQ(b[0], 127) << int(b[0]) << "." << int(b[1]) << "." << int(b[2]) << "." << int(b[3]);
    // LocalIP must equal the source address the accept saw, formatted the same way through
    // inet_ntoa.
    EXPECT_EQ(sock.LocalIP(), modSocketMaster::StringFromPointer(inet_ntoa(from.sin_addr)));
    EXPECT_EQ(sock.LocalPort(), ntohs(from.sin_port));
    EXPECT_EQ(sock.RemoteHostIP(), L"127.0.0.2");
}

// No Winsock is started: every case raises from Connect before any socket exists. RemotePort is
// set to 1234 first, to show that a rejected port leaves the stored one alone.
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
        sock.RemotePort(1234);
        // "-5" is taken as a number and fails the range check (40014), while "eighty" and an empty
        // Variant fail as a type (40018).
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

// With no host given, Connect uses the RemoteHost set beforehand. The port text is converted and
// stored, so RemotePort reads back as a number.
TEST(CSocketMasterConnect, PortTextIsTakenAsANumber)
{
    WinsockUser winsock;
    RawListener listener;
    CSocketMaster sock;
    sock.RemoteHost(L"127.0.0.1");
    sock.Connect(std::nullopt, listener.PortText());
    EXPECT_EQ(sock.State(), sckConnecting);
    EXPECT_EQ(sock.RemotePort(), listener.Port());
    EXPECT_TRUE(PumpUntil([&] { return sock.State() == sckConnected; }));
}

// ---- properties -----------------------------------------------------------------

TEST(CSocketMasterProperties, PortRangesAndProtocolValues)
{
    // Both ends of the range, 0 and 65535, are accepted for each port while the object is in
    // sckClosed.
    CSocketMaster sock;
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
    // Caught runs the setter and returns what it raised. Each case must give 40014 with the range
    // text and the source of that property.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RaisedError e = Caught(c.let);
        EXPECT_EQ(e.Number(), 40014);
        EXPECT_EQ(e.Description(), RangeText);
        EXPECT_EQ(e.Source(), c.source);
    }
    // The rejected values left the last accepted ones in place, and the rejected Protocol 2 left
    // TCP.
    EXPECT_EQ(sock.RemotePort(), 65535);
    EXPECT_EQ(sock.LocalPort(), 65535);
    EXPECT_EQ(sock.Protocol(), sckTCPProtocol);
}

// While connected, each setter and Connect raise 40020 with StateText, and none of them changes
// the stored host, port or protocol.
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RaisedError e = Caught(c.call);
        EXPECT_EQ(e.Number(), 40020);
        EXPECT_EQ(e.Description(), StateText);
        EXPECT_EQ(e.Source(), c.source);
    }
    EXPECT_EQ(sock.State(), sckConnected);
    EXPECT_EQ(sock.RemoteHost(), L"127.0.0.1");
    EXPECT_EQ(sock.RemotePort(), listener.Port());
    EXPECT_EQ(sock.Protocol(), sckTCPProtocol);
}

// A datagram object needs no Winsock setup from the test and no peer.
TEST(CSocketMasterProperties, DatagramObjectKeepsRemoteFieldsChangeable)
{
    CSocketMaster sock;
    sock.Protocol(sckUDPProtocol);
    sock.Connect(L"127.0.0.1", 9);   // a datagram socket only binds: nothing is sent
    // Connect on a datagram object goes straight to sckOpen.
    EXPECT_EQ(sock.State(), sckOpen);
    // Unlike TCP in sckConnected, the remote host and port still change in sckOpen, while
    // LocalPort and Protocol raise 40020.
    sock.RemoteHost(L"127.0.0.2");
    sock.RemotePort(10);
    EXPECT_EQ(sock.RemoteHost(), L"127.0.0.2");
    EXPECT_EQ(sock.RemotePort(), 10);
    EXPECT_EQ(Caught([&] { sock.LocalPort(5); }).Number(), 40020);
    EXPECT_EQ(Caught([&] { sock.Protocol(0); }).Number(), 40020);
    // LocalPort reports the port the system bound, which is nonzero.
    EXPECT_GT(sock.LocalPort(), 0);
    sock.CloseSck();
    EXPECT_EQ(sock.State(), sckClosed);
}

// ---- closing ----------------------------------------------------------------------

TEST_F(Connected, CloseSckEmptiesTheConnectionButKeepsTheSettings)
{
    // Bytes are buffered first so the close can be shown to discard them.
    PeerSends("abc");
    long chosenPort = sock.LocalPort();
    EXPECT_GT(chosenPort, 0);
    sock.Tag(L"kept");
    sock.CloseSck();
    // Pumping after the close shows that CloseSck called by the program raises no CloseSck event;
    // the log holds only the earlier DataArrival.
    PumpFor(100);

    EXPECT_TRUE(log.names == std::vector<std::string>{"DataArrival"});
    EXPECT_EQ(sock.State(), sckClosed);
    EXPECT_EQ(sock.SocketHandle(), -1);
    EXPECT_EQ(sock.RemoteHostIP(), L"");
    EXPECT_EQ(sock.BytesReceived(), 0);
    // The port the system chose is cleared to 0, while RemoteHost, RemotePort and Tag survive the
    // close.
    EXPECT_EQ(sock.LocalPort(), 0);
    EXPECT_EQ(sock.RemoteHost(), L"127.0.0.1");
    EXPECT_EQ(sock.RemotePort(), listener.Port());
    EXPECT_EQ(sock.Tag(), L"kept");
    EXPECT_EQ(peer.Receive(1).size(), 0u);   // the peer sees the close

    sock.CloseSck();   // no socket: nothing changes
    EXPECT_EQ(sock.State(), sckClosed);
}

// Closing the object while a name look-up is still running.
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
    // One resolution route exists while the look-up runs, and CloseSck removes it. The answer
    // pumped afterwards then changes no state and raises no event.
    EXPECT_EQ(modSocketMaster::Testing::ResolutionRoutes().size(), 1u);
    sock.CloseSck();
    EXPECT_EQ(sock.State(), sckClosed);
    EXPECT_TRUE(modSocketMaster::Testing::ResolutionRoutes().empty());
    PumpFor(300);
    EXPECT_EQ(sock.State(), sckClosed);
    EXPECT_TRUE(log.names.empty());
}

// After the peer closes, the object moves to sckClosing and raises CloseSck once. The 5 bytes stay
// counted until the program calls CloseSck.
TEST_F(Connected, PeerCloseKeepsUnreadBytesUntilCloseSck)
{
    PeerSends("hello");
    peer.Close();
    ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckClosing; }));
    EXPECT_EQ(log.Count("CloseSck"), 1u);
    EXPECT_EQ(sock.BytesReceived(), 5);
    Variant data;
    // In sckClosing the buffered bytes cannot be taken: GetData raises 40006 instead.
    RaisedError e = Caught([&] { sock.GetData(data); });
    EXPECT_EQ(e.Number(), 40006);
    EXPECT_EQ(e.Description(), WrongStateText);
    EXPECT_EQ(e.Source(), L"CSocketMaster.GetData");
    EXPECT_EQ(Caught([&] { sock.Connect(); }).Number(), 40020);
    sock.CloseSck();
    EXPECT_EQ(sock.BytesReceived(), 0);
    EXPECT_EQ(sock.State(), sckClosed);
}

// 3 MiB sent, then an immediate close. When sckClosing is reached, every byte must already be
// counted, so nothing still pending at the close is lost.
TEST_F(Connected, BytesSentJustBeforeThePeerClosesAllArrive)
{
    // The pattern varies with position, although only the total count is checked here.
    std::string bulk(3 * 1024 * 1024, '\0');
    for (size_t i = 0; i < bulk.size(); ++i) bulk[i] = static_cast<char>(i * 7 + i / 251);
    peer.SendText(bulk);
    peer.Close();
    ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckClosing; }));
    // CloseSck is the last event, raised after the final DataArrival.
    EXPECT_EQ(sock.BytesReceived(), static_cast<long>(bulk.size()));
    EXPECT_EQ(log.names.back(), "CloseSck");
}

// Each notification is handed straight to WndProc in a state where it does not apply. None may
// change sckConnected or raise an event.
TEST_F(Connected, NotificationsOutsideTheirStateAreIgnored)
{
    // A close notification outside state 7, a connect outside state 6, and a
    // read with nothing to read (the system answers "would block").
    HWND hwnd = modSocketMaster::Testing::MessageWindow();
    sock.WndProc(hwnd, 2049, 0, FD_CONNECT);
    sock.WndProc(hwnd, 2049, 0, FD_READ);
    sock.WndProc(hwnd, 2049, 0, 4);   // out-of-band: not handled
    EXPECT_EQ(sock.State(), sckConnected);
    EXPECT_TRUE(log.names.empty());

    peer.Close();
    ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckClosing; }));
    // A second FD_CLOSE once sckClosing is reached raises no second CloseSck.
    sock.WndProc(hwnd, 2049, 0, FD_CLOSE);
    EXPECT_EQ(log.Count("CloseSck"), 1u);
}

// ---- sending ----------------------------------------------------------------------

TEST_F(Connected, SendDataOfALineSendsItAndCompletesBeforeReturning)
{
    // The 10-byte line goes out in one send, so both events fire before SendData returns: progress
    // (10 sent, 0 remaining), then completion.
    sock.SendData(L"press up\r\n");
    EXPECT_EQ(log.names, (std::vector<std::string>{"SendProgress", "SendComplete"}));
    EXPECT_EQ(log.progress, (std::vector<std::pair<long, long>>{{10, 0}}));
    auto bytes = peer.Receive(10);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "press up\r\n");
}

// Empty text and an empty byte array return without sending and without events. An empty Variant
// raises 40018. The 200 ms receive timeout then shows the peer got nothing.
TEST_F(Connected, EmptyTextOrArraySendsNothing)
{
    sock.SendData(L"");
    sock.SendData(ByteArray());
    PumpFor(50);
    EXPECT_TRUE(log.names.empty());
    EXPECT_EQ(Caught([&] { sock.SendData(Variant()); }).Number(), 40018);
    peer.SetReceiveTimeout(200);
    EXPECT_EQ(peer.Receive(1).size(), 0u);
}

// Outside sckConnected, SendData raises nothing. Instead it fires an Error event with number 0 and
// cancelDisplay offered as false.
TEST(CSocketMasterSend, SendDataWhenNotConnectedRaisesErrorEventNumberZero)
{
    WinsockUser winsock;
    RawListener listener;
    CSocketMaster sock;
    EventLog log;
    log.Attach(sock);
    sock.SendData(L"x");   // state 0
    sock.Connect(L"127.0.0.1", listener.PortText());
    sock.SendData(L"y");   // state 6
    ASSERT_EQ(log.errors.size(), 2u);
    for (const auto& e : log.errors) {
        EXPECT_EQ(e.number, 0);
        EXPECT_EQ(e.description, WrongStateText);
        EXPECT_EQ(e.source, L"CSocketMaster.SendData");
        EXPECT_FALSE(e.cancelDisplay);
    }
    // The states recorded show one event was raised in sckClosed and one in sckConnecting.
    EXPECT_EQ(log.statesAtEvents, (std::vector<long>{sckClosed, sckConnecting}));
    ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckConnected; }));
    RawSocket peer = listener.Accept();
    peer.SetReceiveTimeout(200);
    // Neither rejected send was kept and sent once the connection came up.
    EXPECT_EQ(peer.Receive(1).size(), 0u);   // nothing was buffered
}

// Each expected image is the value's little-endian layout. For example, Long 1 gives 1,0,0,0 (low
// byte first), Boolean true gives two 0xFF bytes, and text gives one byte per character, so é
// becomes the single byte 0xE9.
TEST(CSocketMasterSend, ByteImagesOfEveryKind)
{
    struct Case {
        const char* name;
        Variant value;
        ByteArray bytes;
    } cases[] = {
        {"Integer -2", Variant(std::int16_t(-2)), {0xFE, 0xFF}},
        {"Long 1", Variant(std::int32_t(1)), {1, 0, 0, 0}},
        {"Single 1.5", Variant(1.5f), {0, 0, 0xC0, 0x3F}},
        {"Double 1.0", Variant(1.0), {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        {"Currency 1.0", Variant(Variant::Currency{10000}), {0x10, 0x27, 0, 0, 0, 0, 0, 0}},
        {"Date 2.0", Variant(Variant::Date{2.0}), {0, 0, 0, 0, 0, 0, 0, 0x40}},
        {"Boolean true", Variant(true), {0xFF, 0xFF}},
        {"Boolean false", Variant(false), {0, 0}},
        {"Byte 200", Variant(std::uint8_t(200)), {200}},
        {"Text", Variant(L"Ab\u00e9"), {'A', 'b', 0xE9}},
        {"Bytes", Variant(ByteArray{0, 1, 255}), {0, 1, 255}},
    };
    // ToWireBytes is static, so no object or socket is needed to check the images.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CSocketMaster::ToWireBytes(c.value), c.bytes);
    }
    // An empty Variant is rejected with the SendData source, since SendData is the caller that
    // uses these images.
    RaisedError e = Caught([] { CSocketMaster::ToWireBytes(Variant()); });
    EXPECT_EQ(e.Number(), 40018);
    EXPECT_EQ(e.Description(), L"Unsupported variant type.");
    EXPECT_EQ(e.Source(), L"CSocketMaster.SendData");
}

// Three sends of 4, 2 and 2 bytes arrive back to back in call order, with nothing between them.
TEST_F(Connected, KindsGoOutOnTheWireInOrder)
{
    sock.SendData(std::int32_t(1));
    sock.SendData(true);
    sock.SendData(std::int16_t(-2));
    auto bytes = peer.Receive(8);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 0, 0, 0, 0xFF, 0xFF, 0xFE, 0xFF}));
}

// 16 MiB is expected to be more than the system accepts before the peer reads. The first SendData
// therefore returns after a single SendProgress whose sent and remaining counts add up to the
// total.
TEST_F(Connected, RefusedPartOfALongSendGoesOutOnTheWriteNotification)
{
    // The peer reads nothing until the system has refused part of the send.
    const size_t total = 16 * 1024 * 1024;
    ByteArray bulk(total);
    for (size_t i = 0; i < total; ++i) bulk[i] = static_cast<std::uint8_t>(i % 253);
    // The pattern of i % 253 lets the content check below catch bytes that are reordered or
    // repeated.
    sock.SendData(bulk);

    ASSERT_EQ(log.names, std::vector<std::string>{"SendProgress"});
    long firstSent = log.progress[0].first;
    long firstLeft = log.progress[0].second;
    EXPECT_GT(firstSent, 0);
    EXPECT_GT(firstLeft, 0);
    EXPECT_EQ(static_cast<size_t>(firstSent + firstLeft), total);

    // A second send while bytes wait is only appended: no send, no event.
    sock.SendData(L"tail");
    EXPECT_EQ(log.names.size(), 1u);

    ByteArray received;
    received.reserve(total + 4);
    // The predicate drains whatever the peer has pending on each check, which frees room for the
    // object's next write. 60 s covers the slow drain.
    ASSERT_TRUE(PumpUntil([&] {
        while (peer.Pending() > 0) {
            auto chunk = peer.Receive(peer.Pending());
            received.insert(received.end(), chunk.begin(), chunk.end());
        }
        return log.Count("SendComplete") == 1 && received.size() == total + 4;
    }, 60000));

    // Every refused run ends with progress; the last run with nothing left,
    // then the completion.
    ASSERT_GE(log.names.size(), 3u);
    EXPECT_EQ(log.names[log.names.size() - 2], "SendProgress");
    EXPECT_EQ(log.names.back(), "SendComplete");
    EXPECT_EQ(log.progress.back().second, 0);
    // Adds the sent count of every progress event. Every event but the last must still report
    // bytes remaining.
    long runs = 0;
    for (size_t i = 0; i < log.progress.size(); ++i) {
        runs += log.progress[i].first;
        if (i + 1 < log.progress.size()) {
            EXPECT_GT(log.progress[i].second, 0) << i;
        }
    }
    // Each run counts only its own bytes, so the runs add up to everything.
    EXPECT_EQ(static_cast<size_t>(runs), total + 4);
    // The bulk arrives intact and in order, with the appended "tail" after it.
    ASSERT_EQ(received.size(), total + 4);
    EXPECT_TRUE(std::equal(bulk.begin(), bulk.end(), received.begin()));
    EXPECT_EQ(std::string(received.end() - 4, received.end()), "tail");
}

// SendData is called from inside the first SendComplete.
TEST_F(Connected, SendDataFromSendCompleteStartsANestedRun)
{
    int completions = 0;
    sock.Events.SendComplete = [&] {
        if (++completions == 1) sock.SendData(L"second");
    };
    sock.SendData(L"first-");
    // The nested send has already completed when the outer SendData returns, so both completions
    // have fired and the peer reads both texts in call order.
    EXPECT_EQ(completions, 2);
    auto bytes = peer.Receive(12);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first-second");
}

// ---- receiving --------------------------------------------------------------------

TEST_F(Connected, DataArrivalReportsEverythingNotYetTaken)
{
    // DataArrival reports everything not yet taken: 3 after "abc", then 7 after "defg". After
    // GetData empties the buffer, "h" gives 1.
    PeerSends("abc");
    PeerSends("defg");
    // With "defg" arriving in one or more reads, the last report is 7 either way.
    EXPECT_EQ(log.arrivals.back(), 7);
    EXPECT_EQ(sock.BytesReceived(), 7);
    Variant data;
    sock.GetData(data, KindText);
    EXPECT_EQ(data, Variant(L"abcdefg"));
    PeerSends("h");
    EXPECT_EQ(log.arrivals.back(), 1);
}

// PeekData returns the text but leaves the count at 5.
TEST_F(Connected, GetAndPeekWithMaxLen)
{
    PeerSends("12345");
    Variant data;

    sock.PeekData(data, KindText);
    EXPECT_EQ(data, Variant(L"12345"));
    EXPECT_EQ(sock.BytesReceived(), 5);

    data = Variant();
    Variant maxLen(0);
    // A maxLen of 0 gives an empty byte array even though text was asked for, and takes nothing.
    sock.GetData(data, KindText, &maxLen);
    EXPECT_EQ(data, Variant(ByteArray()));
    EXPECT_EQ(sock.BytesReceived(), 5);

    maxLen = Variant(-1);
    RaisedError e = Caught([&] { sock.GetData(data, KindText, &maxLen); });
    EXPECT_EQ(e.Number(), 40014);
    EXPECT_EQ(e.Description(), RangeText);
    EXPECT_EQ(e.Source(), L"CSocketMaster.GetData");
    EXPECT_EQ(Caught([&] { sock.PeekData(data, KindText, &maxLen); }).Source(), L"CSocketMaster.PeekData");

    // Three bytes as bytes, left out of varType: a byte array.
    data = Variant();
    maxLen = Variant(3);
    // Leaving varType out gives a byte array. Taking 3 of the 5 bytes leaves 2.
    sock.GetData(data, std::nullopt, &maxLen);
    EXPECT_EQ(data, Variant(ByteArray{'1', '2', '3'}));
    EXPECT_EQ(sock.BytesReceived(), 2);

    // A maxLen that is no number becomes the count available.
    data = Variant();
    // A maxLen that is not a number is written back as the count available (2 here), and that many
    // bytes are taken.
    maxLen = Variant(L"all");
    sock.GetData(data, KindText, &maxLen);
    EXPECT_EQ(maxLen, Variant(std::int32_t(2)));
    EXPECT_EQ(data, Variant(L"45"));
    EXPECT_EQ(sock.BytesReceived(), 0);

    // Nothing left: an empty byte array.
    data = Variant(L"old");
    // With nothing buffered, the held text is replaced by an empty byte array.
    sock.GetData(data);
    EXPECT_EQ(data, Variant(ByteArray()));
}

// The held text decides the kind, so KindByte is ignored and the bytes come back as text.
TEST_F(Connected, KindOfDataHeldWinsOverVarType)
{
    PeerSends("xyz");
    Variant data(L"held text");
    sock.GetData(data, KindByte);
    EXPECT_EQ(data, Variant(L"xyz"));
}

// Each case sends the value's own image plus one extra byte. Peek and then Get must read the value
// back and leave exactly that extra byte.
TEST_F(Connected, FixedWidthKindsReadTheirLittleEndianImage)
{
    struct Case {
        const char* name;
        ValueKind kind;
        Variant expected;
    } cases[] = {
        {"Integer", KindInt16, Variant(std::int16_t(-2))},
        {"Long", KindInt32, Variant(std::int32_t(305419896))},
        {"Single", KindSingle, Variant(1.5f)},
        {"Double", KindDouble, Variant(-2.25)},
        {"Currency", KindCurrency, Variant(Variant::Currency{-123456789})},
        {"Date", KindDate, Variant(Variant::Date{45000.5})},
        {"Boolean pattern kept", KindBoolean, Variant(Variant::Boolean{0x1234})},
        {"Byte", KindByte, Variant(std::uint8_t(0xAB))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The image comes from ToWireBytes, so this also checks that the read side matches the
        // send side.
        ByteArray image = CSocketMaster::ToWireBytes(c.expected);
        PeerSends(std::string(image.begin(), image.end()) + "!");

        Variant data;
        sock.PeekData(data, static_cast<std::int32_t>(c.kind));
        EXPECT_EQ(data, c.expected);
        data = Variant();
        Variant maxLen(1);   // ignored for fixed widths
        sock.GetData(data, static_cast<std::int32_t>(c.kind), &maxLen);
        EXPECT_EQ(data, c.expected);
        EXPECT_EQ(sock.BytesReceived(), 1);
        // Resets data and takes the leftover byte, so the next case starts with an empty buffer.
        sock.GetData(data = Variant());
    }
}

// Three bytes are too few for a Long: data stays empty and the 3 bytes remain counted.
TEST_F(Connected, TooFewBytesForAFixedWidthLeaveDataUnchanged)
{
    PeerSends("abc");
    Variant data;
    // No error is raised for the short buffer; the call just leaves data unchanged.
    sock.GetData(data, KindInt32);
    EXPECT_TRUE(data.IsEmpty());
    EXPECT_EQ(sock.BytesReceived(), 3);
    data = Variant(std::int32_t(77));   // a held Long wins over the text asked for
    sock.GetData(data, KindText);
    EXPECT_EQ(data, Variant(std::int32_t(77)));

    RaisedError e = Caught([&] {
        Variant d;
        // A varType of 0 raises 40018 from RecvData.
        sock.GetData(d, 0);
    });
    EXPECT_EQ(e.Number(), 40018);
    EXPECT_EQ(e.Source(), L"CSocketMaster.RecvData");
}

// A fresh object in sckClosed; no Winsock is needed, since both calls raise 40006 before touching
// a socket.
TEST(CSocketMasterReceive, GetAndPeekOutsideConnectedStateRaise40006)
{
    CSocketMaster sock;
    Variant data;
    EXPECT_EQ(Caught([&] { sock.GetData(data); }).Source(), L"CSocketMaster.GetData");
    RaisedError e = Caught([&] { sock.PeekData(data); });
    EXPECT_EQ(e.Number(), 40006);
    EXPECT_EQ(e.Source(), L"CSocketMaster.PeekData");
}

// GetData called inside DataArrival. The text is gathered over however many arrivals it takes to
// reach 6 characters, and the buffer ends empty.
TEST_F(Connected, GetDataInsideDataArrivalTakesTheText)
{
    std::wstring name;
    // Replaces only the DataArrival handler that SetUp attached.
    sock.Events.DataArrival = [&](long) {
        Variant data;
        sock.GetData(data, KindText);
        name += data.ToText();
    };
    peer.SendText("<Roku>");
    ASSERT_TRUE(PumpUntil([&] { return name.size() == 6; }));
    EXPECT_EQ(name, L"<Roku>");
    EXPECT_EQ(sock.BytesReceived(), 0);
}

// ---- the failure report's message box -------------------------------------------

TEST(CSocketMasterFailureReport, MessageBoxOnlyWhenTheHandlerClearsCancelDisplay)
{
    ExpectScreenLock();
    WinsockUser winsock;
    RefusingPort refusing;
    // A timer with no window calls CloseFailureBox every 50 ms while messages are pumped. The test
    // then reads what g_box holds.
    UINT_PTR timer = SetTimer(nullptr, 0, 50, CloseFailureBox);
    // Runs twice: left true, cancelDisplay shows no box; cleared, it shows one whose title is the
    // source and whose text is the description.
    for (bool clear : {false, true}) {
        SCOPED_TRACE(clear);
        g_box = BoxSeen();
        CSocketMaster sock;
        int errors = 0;
        sock.Events.Error = [&](std::int16_t, std::wstring&, long, const std::wstring&, const std::wstring&, long,
                                bool& cancelDisplay) {
            ++errors;
            EXPECT_TRUE(cancelDisplay);
            if (clear) cancelDisplay = false;
        };
        sock.Connect(L"127.0.0.1", static_cast<std::int32_t>(refusing.Port()));
        ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckError; }));
        PumpFor(300);
        EXPECT_EQ(errors, 1);
        EXPECT_EQ(g_box.count, clear ? 1 : 0);
        if (clear) {
            EXPECT_EQ(g_box.title, "CSocketMaster.PostSocket");
            EXPECT_EQ(g_box.text, "Connection refused.");
        }
    }
    // Stops the timer, which has no window to stop it otherwise.
    KillTimer(nullptr, timer);
}

// The handle is closed underneath the object, so its next send fails. The handler clears
// cancelDisplay, yet no box may appear.
TEST_F(Connected, FailedSendAndCloseOfAHandleClosedUnderneath)
{
    UINT_PTR timer = SetTimer(nullptr, 0, 50, CloseFailureBox);
    g_box = BoxSeen();
    sock.Events.Error = [&](std::int16_t number, std::wstring& description, long, const std::wstring& source,
                            const std::wstring&, long, bool& cancelDisplay) {
        log.errors.push_back({number, description, 0, source, L"", 0, cancelDisplay});
        cancelDisplay = false;   // asks for a box, which a send failure never shows
    };
    long handle = sock.SocketHandle();
    // The object still holds the handle value that is now closed.
    closesocket(static_cast<SOCKET>(handle));

    sock.SendData(L"lost");
    PumpFor(300);
    ASSERT_EQ(log.errors.size(), 1u);
    // The failure comes as an Error event from SendBufferedData, not as a raised error, and the
    // object ends in sckError.
    EXPECT_EQ(log.errors[0].number, 10038);
    EXPECT_EQ(log.errors[0].description, L"Socket operation on nonsocket.");
    EXPECT_EQ(log.errors[0].source, L"CSocketMaster.SendBufferedData");
    // cancelDisplay was offered as true before the handler cleared it.
    EXPECT_TRUE(log.errors[0].cancelDisplay);
    EXPECT_EQ(sock.State(), sckError);
    EXPECT_EQ(g_box.count, 0);

    // Closing fails too: raised, the state stays 9 and the handle is kept.
    RaisedError e = Caught([&] { sock.CloseSck(); });
    EXPECT_EQ(e.Number(), 10038);
    EXPECT_EQ(e.Source(), L"CSocketMaster.DestroySocket");
    EXPECT_EQ(sock.State(), sckError);
    EXPECT_EQ(sock.SocketHandle(), handle);
    KillTimer(nullptr, timer);
}

// The handle is closed underneath the object before a read notification is handed in.
TEST_F(Connected, ReceiveFailureEndsInErrorStateRaisedWithoutAnEvent)
{
    long handle = sock.SocketHandle();
    closesocket(static_cast<SOCKET>(handle));
    // Handed to the object as the dispatcher does; the dispatcher swallows
    // what it raises.
    RaisedError e = Caught([&] {
        sock.WndProc(modSocketMaster::Testing::MessageWindow(), modSocketMaster::SocketMessage,
                     static_cast<WPARAM>(handle), MAKELPARAM(FD_READ, 0));
    });
    // The failure is raised from RecvDataToBuffer and the object goes to sckError. Pumping
    // afterwards shows no Error event follows.
    EXPECT_EQ(e.Number(), 10038);
    EXPECT_EQ(e.Source(), L"CSocketMaster.RecvDataToBuffer");
    EXPECT_EQ(e.Description(), L"Socket operation on nonsocket.");
    EXPECT_EQ(sock.State(), sckError);
    PumpFor(100);
    EXPECT_TRUE(log.names.empty());
}

// After a 32 MiB burst each way, private memory must come back to within 8 MiB of where it
// started.
TEST_F(Connected, BuffersGiveTheirMemoryBackAfterABurst)
{
    const size_t burst = 32 * 1024 * 1024;
    const size_t slack = 8 * 1024 * 1024;
    std::string bulk(burst, 'r');
    ByteArray outgoing(burst, 0x5A);
    // Measured before either buffer has grown.
    size_t before = PrivateBytes();

    // Received: buffered in full, then taken but for a partial line of ten
    // bytes, which must not hold on to the burst's memory.
    for (size_t sent = 0; sent < burst; sent += 65536) {
        // Sent in 64 KiB pieces, waiting after each until the object has counted it, so the whole
        // burst sits in the receive buffer at once.
        peer.SendAll(bulk.data() + sent, 65536);
        ASSERT_TRUE(PumpUntil([&] { return static_cast<size_t>(sock.BytesReceived()) >= sent + 65536; }));
    }
    {
        Variant data;
        Variant maxLen(static_cast<std::int32_t>(burst - 10));
        // Takes all but 10 bytes as a byte array, leaving a partial line of 10.
        sock.GetData(data, std::nullopt, &maxLen);
        ASSERT_EQ(data.Get<ByteArray>()->size(), burst - 10);
    }
    EXPECT_EQ(sock.BytesReceived(), 10);
    size_t afterReceive = PrivateBytes();
    // If the 10 left-over bytes kept the burst's capacity, memory would stay about 32 MiB above
    // the start and exceed the 8 MiB slack.
    EXPECT_LT(afterReceive, before + slack) << "before " << before << ", after " << afterReceive;
    {
        Variant data;
        sock.GetData(data, KindText);
        EXPECT_EQ(data.ToText(), L"rrrrrrrrrr");
    }

    // Sent: the system refuses most of it at first; the rest waits in the
    // send buffer until the peer has read it.
    sock.SendData(outgoing);
    size_t drained = 0;
    ASSERT_TRUE(PumpUntil([&] {
        while (peer.Pending() > 0) drained += peer.Receive(peer.Pending()).size();
        return log.Count("SendComplete") == 1 && drained == burst;
    }, 60000));
    size_t afterSend = PrivateBytes();
    // Once the peer has read the whole burst and SendComplete has fired, the send buffer must have
    // given its memory back too.
    EXPECT_LT(afterSend, before + slack) << "before " << before << ", after " << afterSend;
}

// The handle is closed underneath the object, so the close in its destructor fails.
TEST(CSocketMasterClose, DestructionForgetsTheSocketEvenWhenClosingItFails)
{
    WinsockUser winsock;
    RawListener listener;
    {
        CSocketMaster sock;
        sock.Connect(L"127.0.0.1", listener.PortText());
        ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckConnected; }));
        // Closed inside the scope, so the destructor runs against a handle that is already gone.
        closesocket(static_cast<SOCKET>(sock.SocketHandle()));
    }
    // Despite the failed close, the module keeps no socket route. As the only object here, it also
    // takes the message window with it and leaves no live object counted.
    EXPECT_TRUE(modSocketMaster::Testing::SocketRoutes().empty());
    EXPECT_EQ(modSocketMaster::Testing::MessageWindow(), nullptr);
    EXPECT_EQ(modSocketMaster::Testing::LiveObjects(), 0);
}

// A Connect handler that pumps messages itself. The DataArrival for "hi" must be delivered inside
// it, between "Connect" and "Connect returns".
TEST(CSocketMasterConnect, NotificationsAreDeliveredInsideAnEventHandlerThatPumps)
{
    WinsockUser winsock;
    RawListener listener;
    CSocketMaster sock;
    EventLog log;
    log.Attach(sock);
    RawSocket peer;
    bool nestedArrival = false;
    // Replaces the Connect handler that Attach set and logs names directly, so statesAtEvents does
    // not line up with names in this test.
    sock.Events.Connect = [&] {
        log.names.push_back("Connect");
        peer = listener.Accept();
        peer.SendText("hi");
        // Like the front end's connect wait: pump inside a handler.
        nestedArrival = PumpUntil([&] { return sock.BytesReceived() == 2; });
        log.names.push_back("Connect returns");
    };
    sock.Connect(L"127.0.0.1", listener.PortText());
    // Three names mean the handler has returned after its nested pump.
    ASSERT_TRUE(PumpUntil([&] { return log.names.size() >= 3; }));
    EXPECT_TRUE(nestedArrival);
    EXPECT_EQ(log.names, (std::vector<std::string>{"Connect", "DataArrival", "Connect returns"}));
}

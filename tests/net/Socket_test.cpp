// The socket control and its control array on 127.0.0.1: calls and errors
// reach the socket object unchanged, optional arguments left out stay left
// out, every event comes back with the element's index, CancelDisplay of
// Error returns to the object as the window's handler left it, unloading an
// element closes its connection, an element unloaded inside its own event
// is not touched again, and the persisted properties and the fixed size.
#include <gtest/gtest.h>

#include <cstring>

#include "FreedMemoryGuard.h"
#include "LoopbackPeer.h"
#include "NetTestSupport.h"
#include "net/DesignProperties.h"
#include "net/modSocketMaster.h"
#include "net/Socket.h"
#include "net/SocketArray.h"
#include "support/RaisedError.h"

using namespace looptest;

namespace {

// One event as the array's handlers saw it. Events that carry no values leave a and b at 0, and
// the defaulted == compares name, index, a and b, so an expected Seen{"Connect", 2} matches only a
// Connect with both values zero.
struct Seen {
    std::string name;
    std::int16_t index;
    long a = 0, b = 0;
    bool operator==(const Seen&) const = default;
};

// Records what reaches the window's handlers of an array.
void Record(SocketArray& sockets, std::vector<Seen>& seen)
{
    // The handlers keep references to sockets and seen, so both must outlive every event the array
    // raises. ConnectionRequest and Error are left for each test to set.
    sockets.Events.CloseSck = [&](std::int16_t i) { seen.push_back({"CloseSck", i}); };
    sockets.Events.Connect = [&](std::int16_t i) { seen.push_back({"Connect", i}); };
    sockets.Events.DataArrival = [&](std::int16_t i, long total) { seen.push_back({"DataArrival", i, total}); };
    sockets.Events.SendComplete = [&](std::int16_t i) { seen.push_back({"SendComplete", i}); };
    sockets.Events.SendProgress = [&](std::int16_t i, long sent, long left) {
        seen.push_back({"SendProgress", i, sent, left});
    };
}

}  // namespace

// Element 0 listens, element 2 connects, and element 1 is created inside ConnectionRequest to take
// the connection.
TEST(SocketControl, SessionThroughAControlArrayRaisesEveryEventWithItsIndex)
{
    WinsockUser winsock;
    SocketArray sockets;
    std::vector<Seen> seen;
    Record(sockets, seen);
    Socket& listener = sockets.Load(0);
    listener.Bind(std::int32_t(0), L"127.0.0.1");
    listener.Listen();
    EXPECT_EQ(listener.State(), sckListening);

    std::vector<Seen> requests;
    sockets.Events.ConnectionRequest = [&](std::int16_t i, long requestID) {
        requests.push_back({"ConnectionRequest", i, requestID});
        // The handler loads element 1 and accepts into it while the listener's own event is still
        // running; element 0 stays in sckListening.
        sockets.Load(1).Accept(requestID);
    };
    Socket& client = sockets.Load(2);
    client.Bind_Connect(L"127.0.0.1", L"127.0.0.1", std::int32_t(listener.LocalPort()));
    // Exists(1) is checked first because sockets(1) on an index that is not loaded raises error
    // 340, as the end of this test shows.
    ASSERT_TRUE(PumpUntil([&] { return sockets.Exists(1) && sockets(1).State() == sckConnected && client.State() == sckConnected; }));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].index, 0);
    // The requestID handed to ConnectionRequest is expected to be the socket handle that element 1
    // ends up with after Accept.
    EXPECT_EQ(requests[0].a, sockets(1).SocketHandle());
    // Only the client's Connect reaches seen: the accepted element raises no Connect, and
    // ConnectionRequest went to requests.
    EXPECT_EQ(seen, (std::vector<Seen>{Seen{"Connect", 2}}));
    EXPECT_EQ(sockets(1).RemoteHostIP(), L"127.0.0.1");

    seen.clear();
    client.SendData(L"hello");
    // SendProgress and SendComplete arrive inside SendData itself, before any pumping: all 5 bytes
    // of "hello" sent and 0 left.
    EXPECT_EQ(seen, (std::vector<Seen>{{"SendProgress", 2, 5, 0}, {"SendComplete", 2}}));
    // DataArrival, unlike the send events, needs the message pump; its total is the 5 bytes now
    // buffered.
    ASSERT_TRUE(PumpUntil([&] { return sockets(1).BytesReceived() == 5; }));
    EXPECT_EQ(seen.back(), (Seen{"DataArrival", 1, 5}));

    // maxLen given as 0 reaches the object as 0; left out, it stays left out
    // and everything waiting is taken.
    Variant data;
    Variant zero(std::int32_t(0));
    // maxLen 0 yields an empty byte array and leaves all 5 bytes buffered, which the next check
    // confirms.
    sockets(1).PeekData(data, Variant(std::int32_t(KindText)), &zero);
    EXPECT_EQ(data, Variant(ByteArray()));
    EXPECT_EQ(sockets(1).BytesReceived(), 5);
    data = Variant();
    // With no maxLen, GetData takes all 5 bytes and returns them as text.
    sockets(1).GetData(data, Variant(std::int32_t(KindText)));
    EXPECT_EQ(data, Variant(L"hello"));
    EXPECT_EQ(sockets(1).BytesReceived(), 0);

    // Unloading the element ends its socket object, which closes the connection.
    seen.clear();
    // After Unload the client sees the close and goes to sckClosing; seen holds only element 2's
    // CloseSck, and nothing from the unloaded element 1.
    sockets.Unload(1);
    ASSERT_TRUE(PumpUntil([&] { return client.State() == sckClosing; }));
    EXPECT_EQ(seen, (std::vector<Seen>{Seen{"CloseSck", 2}}));

    // Loading an index already loaded raises 360, and reading an unloaded one raises 340. Count is
    // 2 because elements 0 and 2 remain.
    EXPECT_EQ(Caught([&] { sockets.Load(2); }).Number(), 360);
    EXPECT_EQ(Caught([&] { sockets(1); }).Number(), 340);
    EXPECT_EQ(sockets.Count(), 2);
}

TEST(SocketControl, CallsRaiseTheObjectsErrorsUnchanged)
{
    // Each case names a call, the error number it must raise and the source that error must carry.
    // Every case runs on a fresh Socket, so the setup calls inside one case cannot leak into the
    // next.
    struct Case {
        const char* name;
        std::function<void(Socket&)> call;
        long number;
        const wchar_t* source;
    } cases[] = {
        {"RemotePort out of range", [](Socket& s) { s.RemotePort(65536); }, 40014, L"CSocketMaster.RemotePort"},
        {"LocalPort out of range", [](Socket& s) { s.LocalPort(-1); }, 40014, L"CSocketMaster.LocalPort"},
        {"Protocol unknown", [](Socket& s) { s.Protocol(2); }, 40014, L"CSocketMaster.Protocol"},
        {"Connect port not numeric", [](Socket& s) { s.Connect(L"127.0.0.1", L"port"); }, 40018,
         L"CSocketMaster.Connect"},
        {"Bind_Connect port 0", [](Socket& s) { s.Bind_Connect(L"127.0.0.1", L"127.0.0.1", std::int32_t(0)); },
         40014, L"CSocketMaster.Connect"},
        {"GetData while closed", [](Socket& s) { Variant d; s.GetData(d); }, 40006, L"CSocketMaster.GetData"},
        {"PeekData while closed", [](Socket& s) { Variant d; s.PeekData(d); }, 40006, L"CSocketMaster.PeekData"},
        {"Accept of no connection", [](Socket& s) { long id = 12345; s.Accept(id); }, 40006,
         L"CSocketMaster.Accept"},
        {"Bind while bound", [](Socket& s) { s.Bind(std::int32_t(0), L"127.0.0.1"); s.Bind(); }, 40020,
         L"CSocketMaster.Bind"},
        {"Listen twice", [](Socket& s) { s.Bind(std::int32_t(0), L"127.0.0.1"); s.Listen(); s.Listen(); }, 40020,
         L"CSocketMaster.Listen"},
        {"datagram to an empty host", [](Socket& s) { s.Protocol(1); s.Bind(std::int32_t(0), L"127.0.0.1"); s.SendData(L"x"); },
         10047, L"CSocketMaster.SendBufferedDataUDP"},
    };
    WinsockUser winsock;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Socket s;
        RaisedError e = Caught([&] { c.call(s); });
        EXPECT_EQ(e.Number(), c.number);
        EXPECT_EQ(e.Source(), c.source);
    }
}

// ---- Error and its CancelDisplay ---------------------------------------------------

TEST(SocketControl, ErrorCarriesTheIndexAndCancelDisplayGoesBackToTheObject)
{
    // The round that clears CancelDisplay shows a message box, so this test must hold the screen
    // lock.
    ExpectScreenLock();
    WinsockUser winsock;
    RefusingPort refusing;
    // A thread timer with no window calls CloseFailureBox every 50 ms. A message box's own loop
    // also dispatches it, so any box that opens gets noted into g_box and closed with OK.
    UINT_PTR timer = SetTimer(nullptr, 0, 50, CloseFailureBox);
    // In the first round CancelDisplay keeps the true the object passed in, and no box may show.
    // In the second the handler sets it to false, and the object must show exactly one box.
    for (bool clear : {false, true}) {
        SCOPED_TRACE(clear);
        g_box = BoxSeen();
        SocketArray sockets;
        std::vector<std::int16_t> indexes;
        std::vector<std::wstring> descriptions;
        sockets.Events.Error = [&](std::int16_t Index, std::int16_t number, std::wstring& Description, long sCode,
                                   const std::wstring& Source, const std::wstring& HelpFile, long HelpContext,
                                   bool& CancelDisplay) {
            indexes.push_back(Index);
            descriptions.push_back(Description);
            EXPECT_EQ(number, 10061);
            EXPECT_EQ(sCode, 0);
            EXPECT_EQ(Source, L"CSocketMaster.PostSocket");
            EXPECT_EQ(HelpFile, L"");
            EXPECT_EQ(HelpContext, 0);
            // The object offers CancelDisplay as true. What the handler leaves in it decides
            // whether a box appears.
            EXPECT_TRUE(CancelDisplay);
            if (clear) CancelDisplay = false;
        };
        Socket& sock = sockets.Load(0);
        sock.Bind_Connect(L"127.0.0.1", L"127.0.0.1", std::int32_t(refusing.Port()));
        ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckError; }));
        // The extra 300 ms gives the 50 ms timer several chances to catch a box, and lets any
        // second Error show up in the vectors.
        PumpFor(300);
        EXPECT_EQ(indexes, std::vector<std::int16_t>{0});
        EXPECT_EQ(descriptions, std::vector<std::wstring>{L"Connection refused."});
        EXPECT_EQ(g_box.count, clear ? 1 : 0);
        if (clear) {
            // The box's title is the error's source.
            EXPECT_EQ(g_box.title, "CSocketMaster.PostSocket");
        }
    }
    KillTimer(nullptr, timer);
}

// ---- an element unloaded inside its own event ---------------------------------------

namespace {

// The event inside which the holder unloads the element that raised it.
enum class UnloadedIn { SendProgress, StreamDataArrival, HandOverDataArrival, DatagramDataArrival, ConnectionRequest };

// Gives each parameter its test-name suffix through the generator passed at instantiation. The
// trailing empty return is reached only by a value outside the enum.
std::string NameOf(UnloadedIn e)
{
    switch (e) {
    case UnloadedIn::SendProgress: return "SendProgress";
    case UnloadedIn::StreamDataArrival: return "StreamDataArrival";
    case UnloadedIn::HandOverDataArrival: return "HandOverDataArrival";
    case UnloadedIn::DatagramDataArrival: return "DatagramDataArrival";
    case UnloadedIn::ConnectionRequest: return "ConnectionRequest";
    }
    return "";
}

class UnloadInsideItsEvent : public ::testing::TestWithParam<UnloadedIn> {
protected:
    // Unloads element i, once; what the array's handlers saw up to then is
    // all that element may ever raise.
    void UnloadOnce(std::int16_t i)
    {
        // Only the first call unloads. Handlers that fire again, for this element or another, then
        // just record. The handle is read before Unload because afterwards sockets(i) is gone.
        if (dead != -1) return;
        dead = i;
        deadHandle = sockets(i).SocketHandle();
        // Entries recorded from this index on must never carry the dead element's index.
        seenAtUnload = seen.size();
        sockets.Unload(i);
    }

    // Listener 0 on 127.0.0.1; every connection it is offered goes to a new
    // element 1.
    Socket& StartListener()
    {
        Socket& listener = sockets.Load(0);
        listener.Bind(std::int32_t(0), L"127.0.0.1");
        listener.Listen();
        // Replaces any earlier ConnectionRequest handler. Each case that needs different hand-over
        // behaviour sets its own after calling this.
        sockets.Events.ConnectionRequest = [this](std::int16_t i, long requestID) {
            seen.push_back({"ConnectionRequest", i, requestID});
            sockets.Load(1).Accept(requestID);
        };
        return listener;
    }

    // Every notification the dead element's socket could have had.
    void NotifyTheDeadHandle()
    {
        // The message window comes from the module's testing hook. Each event word goes into the
        // low half of lParam with error 0, and wParam holds the dead handle.
        HWND window = modSocketMaster::Testing::MessageWindow();
        ASSERT_NE(window, nullptr);
        // SendMessageA runs the dispatcher synchronously. If it still reached the freed element,
        // the guard's access-violation handler would end the run.
        for (long event : {FD_READ, FD_WRITE, FD_ACCEPT, FD_CONNECT, FD_CLOSE})
            SendMessageA(window, 2049, static_cast<WPARAM>(deadHandle), MAKELPARAM(event, 0));
        PumpFor(100);
    }

    WinsockUser winsock;
    FreedMemoryGuard guard;   // from here on, a freed object cannot be read
    // Declared after the guard so the array and its elements are allocated while it lives, and
    // destroyed before it ends and before Winsock is cleaned up.
    SocketArray sockets;
    std::vector<Seen> seen;
    std::int16_t dead = -1;
    long deadHandle = -1;
    size_t seenAtUnload = 0;
};

}  // namespace

TEST_P(UnloadInsideItsEvent, NothingOfTheElementIsTouchedAgain)
{
    Record(sockets, seen);
    switch (GetParam()) {
    case UnloadedIn::SendProgress: {
        Socket& listener = StartListener();
        Socket& client = sockets.Load(2);
        client.Bind_Connect(L"127.0.0.1", L"127.0.0.1", std::int32_t(listener.LocalPort()));
        ASSERT_TRUE(PumpUntil([&] { return sockets.Exists(1) && sockets(1).State() == sckConnected && client.State() == sckConnected; }));
        // The unloading handler is installed only after the connection is up, so the connect phase
        // runs with Record's plain handlers.
        sockets.Events.SendProgress = [this](std::int16_t i, long sent, long left) {
            seen.push_back({"SendProgress", i, sent, left});
            UnloadOnce(i);
        };
        // SendProgress fires inside SendData, so element 2 is unloaded before SendData returns.
        client.SendData(L"bye");
        // The bytes went out before the element closed.
        ASSERT_TRUE(PumpUntil([&] { return sockets(1).State() == sckClosing; }));
        // All 3 bytes of "bye" still reach element 1 before the close does.
        EXPECT_EQ(sockets(1).BytesReceived(), 3);
        break;
    }
    case UnloadedIn::StreamDataArrival: {
        Socket& listener = StartListener();
        Socket& client = sockets.Load(2);
        client.Bind_Connect(L"127.0.0.1", L"127.0.0.1", std::int32_t(listener.LocalPort()));
        ASSERT_TRUE(PumpUntil([&] { return sockets.Exists(1) && sockets(1).State() == sckConnected && client.State() == sckConnected; }));
        // Element 1 is unloaded inside its first DataArrival, and its connection closes, which the
        // client sees as sckClosing.
        sockets.Events.DataArrival = [this](std::int16_t i, long total) {
            seen.push_back({"DataArrival", i, total});
            UnloadOnce(i);
        };
        client.SendData(L"x");
        ASSERT_TRUE(PumpUntil([&] { return client.State() == sckClosing; }));
        // The send's outcome goes to element 2, never the unloaded element 1.
        client.SendData(L"more");   // to a peer that is gone
        break;
    }
    case UnloadedIn::HandOverDataArrival: {
        Socket& listener = StartListener();
        // Bytes and the close arrive before the hand-over, so the new
        // element raises DataArrival inside Accept, with a close to follow.
        sockets.Events.ConnectionRequest = [this](std::int16_t i, long requestID) {
            seen.push_back({"ConnectionRequest", i, requestID});
            // The temporary object behind the request is pumped inside the handler until it holds
            // the 5 bytes of "early" and has seen the peer's close, so Accept hands both over at
            // once.
            auto temporary = modSocketMaster::GetAcceptedSocket(requestID);
            ASSERT_TRUE(PumpUntil([&] { return temporary->BytesReceived() == 5 && temporary->State() == sckClosing; }));
            sockets.Load(1).Accept(requestID);
        };
        sockets.Events.DataArrival = [this](std::int16_t i, long total) {
            seen.push_back({"DataArrival", i, total});
            UnloadOnce(i);
        };
        // The raw peer connects, sends and closes before the hand-over happens.
        RawSocket peer = RawConnect(listener.LocalPort());
        peer.SendText("early");
        peer.Close();
        ASSERT_TRUE(PumpUntil([&] { return dead != -1; }));
        EXPECT_EQ(listener.State(), sckListening);
        // Element 1 was unloaded by the DataArrival raised during Accept, while the listener
        // itself is unaffected.
        EXPECT_FALSE(sockets.Exists(1));
        break;
    }
    case UnloadedIn::DatagramDataArrival: {
        // The receiver is unloaded in its first DataArrival. The second datagram then reaches a
        // handle with no element, and its event must not arrive.
        Socket& receiver = sockets.Load(3);
        receiver.Protocol(sckUDPProtocol);
        receiver.Bind(std::int32_t(0), L"127.0.0.1");
        Socket& sender = sockets.Load(4);   // keeps the message window
        sender.Protocol(sckUDPProtocol);
        sender.Bind(std::int32_t(0), L"127.0.0.1");
        sender.RemoteHost(L"127.0.0.1");
        sender.RemotePort(receiver.LocalPort());
        sockets.Events.DataArrival = [this](std::int16_t i, long total) {
            seen.push_back({"DataArrival", i, total});
            UnloadOnce(i);
        };
        sender.SendData(L"one");
        sender.SendData(L"two");
        ASSERT_TRUE(PumpUntil([&] { return dead != -1; }));
        break;
    }
    case UnloadedIn::ConnectionRequest: {
        Socket& listener = StartListener();
        // The listener unloads itself and never accepts, so the request is left with no one to
        // take it.
        sockets.Events.ConnectionRequest = [this](std::int16_t i, long requestID) {
            seen.push_back({"ConnectionRequest", i, requestID});
            UnloadOnce(i);
        };
        Socket& client = sockets.Load(2);
        client.Bind_Connect(L"127.0.0.1", L"127.0.0.1", std::int32_t(listener.LocalPort()));
        // The connection nobody took is closed and its temporary object
        // released, though its listener is gone.
        ASSERT_TRUE(PumpUntil([&] { return client.State() == sckClosing; }));
        EXPECT_EQ(modSocketMaster::Testing::LiveObjects(), 1);
        break;
    }
    }
    // Every case must have unloaded an element. Its index must then be gone, and once the handle
    // is notified, no later entry may carry that index.
    ASSERT_NE(dead, -1);
    EXPECT_FALSE(sockets.Exists(dead));
    NotifyTheDeadHandle();
    for (size_t k = seenAtUnload; k < seen.size(); ++k) {
        SCOPED_TRACE(seen[k].name);
        EXPECT_NE(seen[k].index, dead) << "event of an unloaded element";
    }
}

// The lambda names each instance after its event, e.g.
// SocketControl/UnloadInsideItsEvent.NothingOfTheElementIsTouchedAgain/SendProgress.
INSTANTIATE_TEST_SUITE_P(SocketControl, UnloadInsideItsEvent,
                         ::testing::Values(UnloadedIn::SendProgress, UnloadedIn::StreamDataArrival,
                                           UnloadedIn::HandOverDataArrival, UnloadedIn::DatagramDataArrival,
                                           UnloadedIn::ConnectionRequest),
                         [](const auto& info) { return NameOf(info.param); });

// ---- persisted properties and size -------------------------------------------------

TEST(SocketControl, PersistedPropertiesDefaultsAndRoundTrip)
{
    WinsockUser winsock;
    {
        // Nothing stored: every property takes its default.
        Socket s;
        s.Tag(L"old");
        // Loading an empty design resets every property, so the Tag set just before comes back
        // empty.
        s.LoadDesign(DesignProperties());
        EXPECT_EQ(s.LocalPort(), 0);
        EXPECT_EQ(s.Protocol(), sckTCPProtocol);
        EXPECT_EQ(s.RemoteHost(), L"");
        EXPECT_EQ(s.RemotePort(), 0);
        EXPECT_EQ(s.Tag(), L"");
        DesignProperties design;
        s.SaveDesign(design);
        // A Socket whose properties are all at their defaults saves nothing.
        EXPECT_TRUE(design.Names().empty());
    }
    {
        Socket s;
        s.Tag(L"t");
        s.RemotePort(8080);
        s.RemoteHost(L"127.0.0.1");
        s.Protocol(sckUDPProtocol);
        s.LocalPort(5150);
        DesignProperties design;
        s.SaveDesign(design);
        // The names come back in this order, although the setters ran in the reverse order.
        EXPECT_EQ(design.Names(), (std::vector<std::wstring>{L"LocalPort", L"Protocol", L"RemoteHost", L"RemotePort", L"Tag"}));
        Socket copy;
        copy.LoadDesign(design);
        EXPECT_EQ(copy.LocalPort(), 5150);
        EXPECT_EQ(copy.Protocol(), sckUDPProtocol);
        EXPECT_EQ(copy.RemoteHost(), L"127.0.0.1");
        EXPECT_EQ(copy.RemotePort(), 8080);
        EXPECT_EQ(copy.Tag(), L"t");

        // Back at a default, a property leaves the design.
        copy.RemoteHost(L"");
        // Saving into the same design removes the now-default RemoteHost, which takes it from 5
        // names to 4.
        copy.SaveDesign(design);
        EXPECT_FALSE(design.Contains(L"RemoteHost"));
        EXPECT_EQ(design.Names().size(), 4u);
    }
    {
        // A stored value the object refuses raises its error from the read.
        DesignProperties design;
        // A stored Protocol of 5 reaches the object's Protocol setter during LoadDesign and raises
        // there.
        design.Write(L"Protocol", Variant(std::int32_t(5)), Variant(std::int32_t(0)));
        Socket s;
        RaisedError e = Caught([&] { s.LoadDesign(design); });
        EXPECT_EQ(e.Number(), 40014);
        EXPECT_EQ(e.Source(), L"CSocketMaster.Protocol");
    }
}

TEST(SocketControl, SizeStaysAt420Twips)
{
    WinsockUser winsock;
    Socket s;
    // Normal, wide, zero and negative sizes all come back as 420 by 420.
    for (auto [w, h] : {std::pair<long, long>{420, 420}, {1000, 15}, {0, 0}, {-5, 9000}}) {
        SCOPED_TRACE(w);
        s.Resize(w, h);
        EXPECT_EQ(s.Width(), 420);
        EXPECT_EQ(s.Height(), 420);
    }
}

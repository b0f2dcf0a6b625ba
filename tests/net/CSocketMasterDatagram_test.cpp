// The socket object's datagrams on 127.0.0.1: UDP objects exchanging,
// discarding and refusing datagrams (none lost when a handler reopens the
// socket under the same handle), and the peer's name looked up only when read.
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

// The socket object against real loopback peers, its transfers: the send
// loop with the system refusing part of a send, the byte images of every
// kind of value, the receive buffer, a failed send or receive, the failure
// report's message box and the memory of both buffers after a burst.
#include <gtest/gtest.h>

#include <cstring>

#include "ConnectedSocket.h"
#include "LoopbackPeer.h"
#include "NetTestSupport.h"
#include "net/CSocketMaster.h"
#include "net/modSocketMaster.h"
#include "support/RaisedError.h"

using namespace looptest;
using namespace looptest::client;

// ---- sending ----------------------------------------------------------------------

TEST_F(Connected, SendDataOfALineSendsItAndCompletesBeforeReturning)
{
    // Sending the ten bytes finishes inside SendData: one SendProgress with 10 sent and 0 left,
    // then SendComplete, all before it returns.
    sock.SendData(L"press up\r\n");
    EXPECT_EQ(log.names, (std::vector<std::string>{"SendProgress", "SendComplete"}));
    EXPECT_EQ(log.progress, (std::vector<std::pair<long, long>>{{10, 0}}));
    auto bytes = peer.Receive(10);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "press up\r\n");
}

TEST_F(Connected, EmptyTextOrArraySendsNothing)
{
    // Empty text and an empty byte array send nothing and raise no event, even after pumping.
    sock.SendData(L"");
    sock.SendData(ByteArray());
    PumpFor(50);
    EXPECT_TRUE(log.names.empty());
    // An empty Variant has no byte image, so SendData raises 40018 instead of treating it as
    // empty.
    EXPECT_EQ(Caught([&] { sock.SendData(Variant()); }).Number(), 40018);
    peer.SetReceiveTimeout(200);
    EXPECT_EQ(peer.Receive(1).size(), 0u);
}

TEST(CSocketMasterSend, SendDataWhenNotConnectedRaisesErrorEventNumberZero)
{
    WinsockUser winsock;
    RawListener listener;
    CSocketMaster sock;
    EventLog log;
    log.Attach(sock);
    // When not connected, the failure is reported through the Error event with number 0 rather
    // than raised, once while closed and once while connecting.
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
    // statesAtEvents records the state during each Error: closed, then connecting.
    EXPECT_EQ(log.statesAtEvents, (std::vector<long>{sckClosed, sckConnecting}));
    ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckConnected; }));
    RawSocket peer = listener.Accept();
    peer.SetReceiveTimeout(200);
    // The refused sends were not kept for later: the peer reads nothing once connected.
    EXPECT_EQ(peer.Receive(1).size(), 0u);   // nothing was buffered
}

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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Worked images: Currency{10000} is 1.0, and 10000 is 0x2710, giving 0x10 0x27 then six
        // zeros; true is two 0xFF bytes; text is one byte per character, so U+00E9 becomes 0xE9.
        EXPECT_EQ(CSocketMaster::ToWireBytes(c.value), c.bytes);
    }
    // Even when ToWireBytes is called directly, the unsupported empty Variant is reported with
    // SendData as its source.
    RaisedError e = Caught([] { CSocketMaster::ToWireBytes(Variant()); });
    EXPECT_EQ(e.Number(), 40018);
    EXPECT_EQ(e.Description(), L"Unsupported variant type.");
    EXPECT_EQ(e.Source(), L"CSocketMaster.SendData");
}

TEST_F(Connected, KindsGoOutOnTheWireInOrder)
{
    sock.SendData(std::int32_t(1));
    sock.SendData(true);
    sock.SendData(std::int16_t(-2));
    auto bytes = peer.Receive(8);
    // The values arrive back to back with no separators: four bytes for the Long, two for the
    // Boolean, two for the Integer.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 0, 0, 0, 0xFF, 0xFF, 0xFE, 0xFF}));
}

TEST_F(Connected, RefusedPartOfALongSendGoesOutOnTheWriteNotification)
{
    // The peer reads nothing until the system has refused part of the send.
    const size_t total = 16 * 1024 * 1024;
    ByteArray bulk(total);
    // With i % 253 the pattern does not repeat every 256 bytes, so a chunk that ends up shifted by
    // a multiple of 256 would still fail the comparison.
    for (size_t i = 0; i < total; ++i) bulk[i] = static_cast<std::uint8_t>(i % 253);
    sock.SendData(bulk);

    // Only SendProgress so far: the first run's sent and left counts add up to the 16 MiB total,
    // e.g. 2 MiB sent and 14 MiB left.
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
    // Each pump drains whatever the peer has pending, so the system can accept more and the write
    // notification can send the rest; 60 seconds are allowed.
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
    long runs = 0;
    for (size_t i = 0; i < log.progress.size(); ++i) {
        runs += log.progress[i].first;
        if (i + 1 < log.progress.size()) {
            // Every progress except the last still has bytes left to send.
            EXPECT_GT(log.progress[i].second, 0) << i;
        }
    }
    // Each run counts only its own bytes, so the runs add up to everything.
    EXPECT_EQ(static_cast<size_t>(runs), total + 4);
    ASSERT_EQ(received.size(), total + 4);
    // The bulk arrives intact and in order, and the appended "tail" comes after all of it.
    EXPECT_TRUE(std::equal(bulk.begin(), bulk.end(), received.begin()));
    EXPECT_EQ(std::string(received.end() - 4, received.end()), "tail");
}

TEST_F(Connected, SendDataFromSendCompleteStartsANestedRun)
{
    int completions = 0;
    sock.Events.SendComplete = [&] {
        if (++completions == 1) sock.SendData(L"second");
    };
    sock.SendData(L"first-");
    // The nested SendData sends "second" and raises its own SendComplete before the outer SendData
    // returns, so both completions have already happened.
    EXPECT_EQ(completions, 2);
    auto bytes = peer.Receive(12);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first-second");
}

// ---- receiving --------------------------------------------------------------------

TEST_F(Connected, DataArrivalReportsEverythingNotYetTaken)
{
    PeerSends("abc");
    PeerSends("defg");
    // DataArrival reports every unread byte, so after "abc" and then "defg" it reports 7, not 4.
    EXPECT_EQ(log.arrivals.back(), 7);
    EXPECT_EQ(sock.BytesReceived(), 7);
    Variant data;
    sock.GetData(data, KindText);
    EXPECT_EQ(data, Variant(L"abcdefg"));
    PeerSends("h");
    // Once GetData has emptied the buffer, a single "h" is reported as 1.
    EXPECT_EQ(log.arrivals.back(), 1);
}

TEST_F(Connected, GetAndPeekWithMaxLen)
{
    PeerSends("12345");
    Variant data;

    sock.PeekData(data, KindText);
    EXPECT_EQ(data, Variant(L"12345"));
    // PeekData leaves the buffer as it was, so five bytes are still there.
    EXPECT_EQ(sock.BytesReceived(), 5);

    data = Variant();
    Variant maxLen(0);
    sock.GetData(data, KindText, &maxLen);
    // A maxLen of 0 gives an empty byte array even though text was asked for, and takes nothing.
    EXPECT_EQ(data, Variant(ByteArray()));
    EXPECT_EQ(sock.BytesReceived(), 5);

    maxLen = Variant(-1);
    RaisedError e = Caught([&] { sock.GetData(data, KindText, &maxLen); });
    EXPECT_EQ(e.Number(), 40014);
    // A negative maxLen raises 40014 with RangeText, and the source names whichever of GetData or
    // PeekData was called.
    EXPECT_EQ(e.Description(), RangeText);
    EXPECT_EQ(e.Source(), L"CSocketMaster.GetData");
    EXPECT_EQ(Caught([&] { sock.PeekData(data, KindText, &maxLen); }).Source(), L"CSocketMaster.PeekData");

    // Three bytes as bytes, left out of varType: a byte array.
    data = Variant();
    maxLen = Variant(3);
    sock.GetData(data, std::nullopt, &maxLen);
    EXPECT_EQ(data, Variant(ByteArray{'1', '2', '3'}));
    EXPECT_EQ(sock.BytesReceived(), 2);

    // A maxLen that is no number becomes the count available.
    data = Variant();
    maxLen = Variant(L"all");
    sock.GetData(data, KindText, &maxLen);
    // The maxLen that is no number is written back as the count actually used, 2.
    EXPECT_EQ(maxLen, Variant(std::int32_t(2)));
    EXPECT_EQ(data, Variant(L"45"));
    EXPECT_EQ(sock.BytesReceived(), 0);

    // Nothing left: an empty byte array.
    data = Variant(L"old");
    // With an empty buffer and no varType, the held text is replaced by an empty byte array.
    sock.GetData(data);
    EXPECT_EQ(data, Variant(ByteArray()));
}

TEST_F(Connected, KindOfDataHeldWinsOverVarType)
{
    PeerSends("xyz");
    Variant data(L"held text");
    sock.GetData(data, KindByte);
    // Because data already holds text, the result is text even though KindByte was asked for.
    EXPECT_EQ(data, Variant(L"xyz"));
}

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
        ByteArray image = CSocketMaster::ToWireBytes(c.expected);
        // Each value's own image is sent with a trailing "!", so reading exactly the fixed width
        // leaves one byte behind.
        PeerSends(std::string(image.begin(), image.end()) + "!");

        // The Boolean case holds 0x1234, and it must come back with that bit pattern rather than
        // as a plain true.
        Variant data;
        sock.PeekData(data, static_cast<std::int32_t>(c.kind));
        EXPECT_EQ(data, c.expected);
        data = Variant();
        Variant maxLen(1);   // ignored for fixed widths
        sock.GetData(data, static_cast<std::int32_t>(c.kind), &maxLen);
        EXPECT_EQ(data, c.expected);
        EXPECT_EQ(sock.BytesReceived(), 1);
        // Takes the leftover "!" so that the next case starts with an empty buffer.
        sock.GetData(data = Variant());
    }
}

TEST_F(Connected, TooFewBytesForAFixedWidthLeaveDataUnchanged)
{
    PeerSends("abc");
    Variant data;
    // Three bytes are too few for a Long: data stays empty and all three bytes stay buffered.
    sock.GetData(data, KindInt32);
    EXPECT_TRUE(data.IsEmpty());
    EXPECT_EQ(sock.BytesReceived(), 3);
    data = Variant(std::int32_t(77));   // a held Long wins over the text asked for
    sock.GetData(data, KindText);
    EXPECT_EQ(data, Variant(std::int32_t(77)));

    RaisedError e = Caught([&] {
        Variant d;
        // varType 0 is no kind that can be read, so GetData raises 40018 from RecvData.
        sock.GetData(d, 0);
    });
    EXPECT_EQ(e.Number(), 40018);
    EXPECT_EQ(e.Source(), L"CSocketMaster.RecvData");
}

TEST(CSocketMasterReceive, GetAndPeekOutsideConnectedStateRaise40006)
{
    CSocketMaster sock;
    Variant data;
    // A new object is closed, so both calls fail the state check with 40006, each naming its own
    // method as the source.
    EXPECT_EQ(Caught([&] { sock.GetData(data); }).Source(), L"CSocketMaster.GetData");
    RaisedError e = Caught([&] { sock.PeekData(data); });
    EXPECT_EQ(e.Number(), 40006);
    EXPECT_EQ(e.Source(), L"CSocketMaster.PeekData");
}

TEST_F(Connected, GetDataInsideDataArrivalTakesTheText)
{
    std::wstring name;
    // Each arrival takes what is buffered, so if the text comes in pieces it is gathered until all
    // six characters are in.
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
    // While messages are pumped, a thread timer calls CloseFailureBox every 50 ms, and the box
    // details are then read from g_box.
    UINT_PTR timer = SetTimer(nullptr, 0, 50, CloseFailureBox);
    for (bool clear : {false, true}) {
        SCOPED_TRACE(clear);
        g_box = BoxSeen();
        CSocketMaster sock;
        int errors = 0;
        sock.Events.Error = [&](std::int16_t, std::wstring&, long, const std::wstring&, const std::wstring&, long,
                                bool& cancelDisplay) {
            ++errors;
            // cancelDisplay always comes in true, so a box appears only when the handler clears
            // it.
            EXPECT_TRUE(cancelDisplay);
            if (clear) cancelDisplay = false;
        };
        sock.Connect(L"127.0.0.1", static_cast<std::int32_t>(refusing.Port()));
        ASSERT_TRUE(PumpUntil([&] { return sock.State() == sckError; }));
        PumpFor(300);
        EXPECT_EQ(errors, 1);
        EXPECT_EQ(g_box.count, clear ? 1 : 0);
        if (clear) {
            // The box is titled with the method that reported the failure and shows the error's
            // text.
            EXPECT_EQ(g_box.title, "CSocketMaster.PostSocket");
            EXPECT_EQ(g_box.text, "Connection refused.");
        }
    }
    KillTimer(nullptr, timer);
}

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
    // Closing the handle behind the object's back makes the next send fail.
    closesocket(static_cast<SOCKET>(handle));

    sock.SendData(L"lost");
    PumpFor(300);
    ASSERT_EQ(log.errors.size(), 1u);
    EXPECT_EQ(log.errors[0].number, 10038);
    EXPECT_EQ(log.errors[0].description, L"Socket operation on nonsocket.");
    EXPECT_EQ(log.errors[0].source, L"CSocketMaster.SendBufferedData");
    // cancelDisplay is logged before the handler clears it, so true here is the value the event
    // was raised with.
    EXPECT_TRUE(log.errors[0].cancelDisplay);
    EXPECT_EQ(sock.State(), sckError);
    EXPECT_EQ(g_box.count, 0);

    // Closing fails too: raised, the state stays 9 and the handle is kept.
    RaisedError e = Caught([&] { sock.CloseSck(); });
    EXPECT_EQ(e.Number(), 10038);
    EXPECT_EQ(e.Source(), L"CSocketMaster.DestroySocket");
    EXPECT_EQ(sock.State(), sckError);
    // The failed close leaves the state at sckError and keeps the closed handle.
    EXPECT_EQ(sock.SocketHandle(), handle);
    KillTimer(nullptr, timer);
}

TEST_F(Connected, ReceiveFailureEndsInErrorStateRaisedWithoutAnEvent)
{
    long handle = sock.SocketHandle();
    closesocket(static_cast<SOCKET>(handle));
    // Handed to the object as the dispatcher does; the dispatcher swallows
    // what it raises.
    RaisedError e = Caught([&] {
        // A read notification for the closed handle is passed straight to WndProc, so the failure
        // from RecvDataToBuffer comes back to the caller.
        sock.WndProc(modSocketMaster::Testing::MessageWindow(), modSocketMaster::SocketMessage,
                     static_cast<WPARAM>(handle), MAKELPARAM(FD_READ, 0));
    });
    EXPECT_EQ(e.Number(), 10038);
    EXPECT_EQ(e.Source(), L"CSocketMaster.RecvDataToBuffer");
    EXPECT_EQ(e.Description(), L"Socket operation on nonsocket.");
    EXPECT_EQ(sock.State(), sckError);
    PumpFor(100);
    // Even after pumping, no event was logged: the receive failure is only raised.
    EXPECT_TRUE(log.names.empty());
}

TEST_F(Connected, BuffersGiveTheirMemoryBackAfterABurst)
{
    const size_t burst = 32 * 1024 * 1024;
    // PrivateBytes is compared against the starting value with 8 MiB of room, which is a quarter
    // of the 32 MiB burst.
    const size_t slack = 8 * 1024 * 1024;
    std::string bulk(burst, 'r');
    ByteArray outgoing(burst, 0x5A);
    size_t before = PrivateBytes();

    // Received: buffered in full, then taken but for a partial line of ten
    // bytes, which must not hold on to the burst's memory.
    for (size_t sent = 0; sent < burst; sent += 65536) {
        // Sends 64 KiB at a time and waits until it is buffered, so the receive buffer grows to
        // the full 32 MiB.
        peer.SendAll(bulk.data() + sent, 65536);
        ASSERT_TRUE(PumpUntil([&] { return static_cast<size_t>(sock.BytesReceived()) >= sent + 65536; }));
    }
    {
        Variant data;
        Variant maxLen(static_cast<std::int32_t>(burst - 10));
        // Takes all but the last ten bytes as a byte array, since varType is left out.
        sock.GetData(data, std::nullopt, &maxLen);
        ASSERT_EQ(data.Get<ByteArray>()->size(), burst - 10);
    }
    EXPECT_EQ(sock.BytesReceived(), 10);
    size_t afterReceive = PrivateBytes();
    // Memory must be back within the slack while ten bytes are still buffered.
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
    EXPECT_LT(afterSend, before + slack) << "before " << before << ", after " << afterSend;
}

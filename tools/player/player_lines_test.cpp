// Tests of the simulated player's line protocol and discovery answers, on
// real loopback sockets, and of its options, serial and log text.
#include <winsock2.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "PlayerCore.h"
#include "PlayerTestSupport.h"

namespace {

using namespace playertest;

// Reads byte by byte up to and including the first '>'.
std::string ReadThroughPrompt(SOCKET s)
{
    std::string got;
    char ch = 0;
    while (got.find('>') == std::string::npos && recv(s, &ch, 1, 0) == 1) got += ch;
    return got;
}

TEST_F(PlayerTest, GreetsThenReportsEachLineWholeHoweverItWasSplit)
{
    PlayerOptions o;
    o.name = "Den Roku";
    o.once = true;
    Start(o);
    UniqueSocket s = Connect();
    EXPECT_EQ(ReadThroughPrompt(s.get()), "Den Roku\r\n>");

    // The second line starts in one send and ends in the next; the player
    // has certainly read the first part before the rest goes.
    SendAll(s.get(), "press up\r\npress do");
    reports.WaitFor("received: press up");
    SendAll(s.get(), "wn\r\n");
    SendAll(s.get(), "press left\r\npress right\r\n");
    SendAll(s.get(), "press sel");
    s.reset();

    EXPECT_EQ(Join(), 0);  // --once: the loop ends with the connection
    std::vector<std::string> expected = {
        "received: press up",
        "received: press down",
        "received: press left",
        "received: press right",
        "received without line end: press sel",
    };
    EXPECT_EQ(reports.Received(), expected);
}

TEST_F(PlayerTest, ServesTwoConnectionsAtOnce)
{
    Start({});
    UniqueSocket first = Connect();
    UniqueSocket second = Connect();
    // Both greetings arrive while both connections are open.
    EXPECT_EQ(ReadThroughPrompt(second.get()), "Living Room Roku\r\n>");
    EXPECT_EQ(ReadThroughPrompt(first.get()), "Living Room Roku\r\n>");

    SendAll(second.get(), "press home\r\n");
    reports.WaitFor("received: press home");
    SendAll(first.get(), "press back\r\n");
    reports.WaitFor("received: press back");
    Stop();
    EXPECT_EQ(Join(), 0);
    std::vector<std::string> expected = {"received: press home", "received: press back"};
    EXPECT_EQ(reports.Received(), expected);
}

TEST_F(PlayerTest, FloodSendsExactlyTheAskedBytesAfterTheGreeting)
{
    // Not a multiple of the flood's chunk or line, and well beyond what the
    // loopback socket buffers hold, so the player meets partial sends.
    const std::size_t floodBytes = 16 * 1024 * 1024 + 1000 + 7;
    PlayerOptions o;
    o.chattyBytes = floodBytes;
    o.once = true;
    Start(o);
    UniqueSocket s = Connect();
    // A player that stops short would leave recv waiting forever; this turns
    // that into a failure. No byte is ever that slow when the player works.
    DWORD stalled = 60 * 1000;
    setsockopt(s.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&stalled),
               sizeof stalled);
    EXPECT_EQ(ReadThroughPrompt(s.get()), "Living Room Roku\r\n>");

    std::size_t got = 0;
    std::vector<char> buffer(16 * 1024);
    bool promptInFlood = false;
    while (got < floodBytes) {
        int n = recv(s.get(), buffer.data(), static_cast<int>(buffer.size()), 0);
        ASSERT_GT(n, 0) << "stopped after " << got << " bytes, error " << WSAGetLastError();
        promptInFlood |= std::find(buffer.begin(), buffer.begin() + n, '>') != buffer.begin() + n;
        got += static_cast<std::size_t>(n);
    }
    // The player is still reading: a line now is reported, then our close
    // ends its loop, and nothing beyond the flood may have come.
    SendAll(s.get(), "press up\r\n");
    reports.WaitFor("received: press up");
    shutdown(s.get(), SD_SEND);
    int n = 0;
    while ((n = recv(s.get(), buffer.data(), static_cast<int>(buffer.size()), 0)) > 0)
        got += static_cast<std::size_t>(n);
    EXPECT_EQ(got, floodBytes);
    EXPECT_FALSE(promptInFlood);  // the remote strips '>', so the flood holds none
    EXPECT_EQ(Join(), 0);
}

TEST_F(PlayerTest, DiscoveryAnswersSearchesForPlayersFromItsOwnSocket)
{
    PlayerOptions o;
    o.address = "127.0.0.2";
    o.discoveryPort = 0;
    Start(o);
    ASSERT_NE(player().DiscoveryPort(), 0);

    UniqueSocket udp(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(udp.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    DWORD wait = 60 * 1000;
    setsockopt(udp.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);

    // Another search target and a stray text go unanswered; the search for
    // players, with header names in other letter cases, is answered.
    SendDatagram(udp.get(), "127.0.0.2", player().DiscoveryPort(),
                 "M-SEARCH * HTTP/1.1\r\nST: ssdp:all\r\nMX: 3\r\n\r\n");
    SendDatagram(udp.get(), "127.0.0.2", player().DiscoveryPort(), "hello");
    SendDatagram(udp.get(), "127.0.0.2", player().DiscoveryPort(),
                 "M-SEARCH * HTTP/1.1\r\nhost: 127.0.0.2:1900\r\nmAn: \"ssdp:discover\"\r\nst: roku:ecp\r\nmx: 3\r\n\r\n");

    char buffer[2048];
    sockaddr_in from{};
    int len = sizeof from;
    int n = recvfrom(udp.get(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &len);
    ASSERT_GT(n, 0) << WSAGetLastError();
    // Sent from the responder's own socket. Wine binds a datagram socket
    // on 127.0.0.2 to all of loopback, so its datagrams leave from
    // 127.0.0.1 there; Windows keeps 127.0.0.2.
    EXPECT_EQ(from.sin_addr.S_un.S_un_b.s_b1, 127);
    EXPECT_EQ(ntohs(from.sin_port), player().DiscoveryPort());
    std::string expected = "HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\nST: roku:ecp\r\n"
                           "USN: uuid:roku:ecp:" + DefaultSerial("127.0.0.2") + "\r\n"
                           "LOCATION: http://127.0.0.2:" + std::to_string(player().HttpPort()) + "/\r\n\r\n";
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n)), expected);

    // Exactly one answer came for the three datagrams.
    u_long pending = 0;
    ioctlsocket(udp.get(), FIONREAD, &pending);
    EXPECT_EQ(pending, 0u);
    int localLength = sizeof local;
    getsockname(udp.get(), reinterpret_cast<sockaddr*>(&local), &localLength);
    std::string sender = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
    reports.WaitFor("discovery: answered a search from " + sender);
    std::vector<std::string> received = reports.Received();
    EXPECT_TRUE(received.empty());   // searches are not commands
}

TEST(PlayerSearch, RecognisesOnlySearchesForPlayers)
{
    const std::pair<std::string_view, bool> cases[] = {
        {"M-SEARCH * HTTP/1.1\r\nST: roku:ecp\r\n\r\n", true},
        {"M-SEARCH * HTTP/1.1\r\nst:roku:ecp\r\n\r\n", true},
        {"M-SEARCH * HTTP/1.1\r\nSt:  ROKU:ECP \r\n\r\n", true},
        {"M-SEARCH * HTTP/1.1\nST: roku:ecp\n\n", true},
        {"M-SEARCH * HTTP/1.1\r\nST: ssdp:all\r\n\r\n", false},
        {"M-SEARCH * HTTP/1.1\r\nXST: roku:ecp\r\n\r\n", false},
        {"NOTIFY * HTTP/1.1\r\nST: roku:ecp\r\n\r\n", false},
        {"HTTP/1.1 200 OK\r\nST: roku:ecp\r\n\r\n", false},
        {"", false},
        {"roku:ecp", false},
    };
    for (const auto& [datagram, search] : cases) {
        SCOPED_TRACE(std::string(datagram));
        EXPECT_EQ(IsPlayerSearch(datagram), search);
    }
}

TEST(PlayerSerial, DiffersByAddress)
{
    EXPECT_EQ(DefaultSerial("127.0.0.1"), "SIM7F000001");
    EXPECT_NE(DefaultSerial("127.0.0.2"), DefaultSerial("127.0.0.3"));
    std::string error;
    auto o = ParsePlayerOptions({"--address", "127.0.0.3"}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->serial, DefaultSerial("127.0.0.3"));
}

TEST(PlayerOptions, ReadsEveryOption)
{
    std::string error;
    auto o = ParsePlayerOptions({"--port", "9090", "--name", "Den", "--chatty",
                                 "--chatty-bytes", "5000000000", "--once", "--address", "127.0.0.2",
                                 "--http-port", "0", "--discovery-port", "1900", "--serial", "X1",
                                 "--http-only", "--forbidden", "--limited", "--disabled", "--tv",
                                 "--find-remote", "--wake-port", "0", "--deep-sleep", "--mac", "aa-bb-cc-dd-ee-0f",
                                 "--location", "127.0.0.9", "--screensaver"},
                                error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->port, 9090);
    EXPECT_EQ(o->name, "Den");
    EXPECT_TRUE(o->chatty);
    EXPECT_EQ(o->chattyBytes, 5000000000ull);
    EXPECT_TRUE(o->once);
    EXPECT_EQ(o->address, "127.0.0.2");
    EXPECT_EQ(o->httpPort, 0);
    EXPECT_EQ(o->discoveryPort, std::optional<unsigned short>(1900));
    EXPECT_EQ(o->serial, "X1");
    EXPECT_TRUE(o->httpOnly);
    EXPECT_TRUE(o->forbidden);
    EXPECT_TRUE(o->limited);
    EXPECT_TRUE(o->disabled);
    EXPECT_EQ(o->locationAddress, "127.0.0.9");
    EXPECT_TRUE(o->tv && o->findRemote && o->deepSleep);
    EXPECT_EQ(o->wakePort, std::optional<unsigned short>(0));
    EXPECT_EQ(o->mac, "aa-bb-cc-dd-ee-0f");
    EXPECT_TRUE(o->screensaver);

    auto defaults = ParsePlayerOptions({}, error);
    ASSERT_TRUE(defaults) << error;
    EXPECT_EQ(defaults->address, "127.0.0.1");
    EXPECT_EQ(defaults->port, 8080);
    EXPECT_EQ(defaults->httpPort, 8060);
    EXPECT_FALSE(defaults->discoveryPort);
    EXPECT_FALSE(defaults->httpOnly || defaults->forbidden || defaults->limited || defaults->disabled ||
                 defaults->screensaver);
    EXPECT_EQ(defaults->locationAddress, "");
    EXPECT_FALSE(defaults->tv || defaults->findRemote || defaults->deepSleep || defaults->wakePort);
    EXPECT_EQ(defaults->mac, "02:00:7f:00:00:01");
}

TEST(PlayerOptions, RefusesBadCommandLines)
{
    const std::vector<std::vector<std::string_view>> bad = {
        {"--port"}, {"--port", "0"}, {"--port", "65536"}, {"--port", "80x"},
        {"--port", "-1"}, {"--name"}, {"--name", ""}, {"--chatty-bytes", "-5"},
        {"--chatty-bytes"}, {"--bind", "0.0.0.0"}, {"8080"},
        {"--address"}, {"--address", "0.0.0.0"}, {"--address", "224.0.0.1"},
        {"--address", "255.255.255.255"}, {"--address", "127.0.0"}, {"--location"}, {"--location", "0.0.0.0"},
        {"--address", "127.0.0.256"}, {"--address", "localhost"}, {"--address", "127.0.0.1 "},
        {"--http-port", "65536"}, {"--http-port"}, {"--discovery-port", "x"}, {"--serial", ""},
        {"--wake-port", "70000"}, {"--deep-sleep"}, {"--mac", "aa:bb:cc:dd:ee"}, {"--mac", "aa:bb-cc:dd:ee:ff"},
        {"--mac", "aa:bb:cc:dd:ee:fg"},
    };
    for (const auto& args : bad) {
        std::string joined;
        for (auto a : args) joined += std::string(a) + " ";
        SCOPED_TRACE(joined);
        std::string error;
        EXPECT_FALSE(ParsePlayerOptions(args, error));
        EXPECT_FALSE(error.empty());
    }
}

// An address off loopback is served only on a host of a test network of
// tools/netlab (whose adapters are all its own); this machine, with its
// own adapters, is none, so the player refuses before it binds anything.
TEST(PlayerOptions, ANetworkAddressIsServedOnlyInsideATestNetwork)
{
    WinsockSession winsock;
    ASSERT_TRUE(winsock.Ok());
    std::vector<std::string> addresses = {"10.250.2.11"};
    ULONG size = 0;
    GetIpAddrTable(nullptr, &size, FALSE);
    std::vector<std::uint8_t> buffer(size + sizeof(MIB_IPADDRTABLE));
    auto* table = reinterpret_cast<PMIB_IPADDRTABLE>(buffer.data());
    size = static_cast<ULONG>(buffer.size());
    if (GetIpAddrTable(table, &size, FALSE) == NO_ERROR) {
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            in_addr a{};
            a.s_addr = table->table[i].dwAddr;
            if (a.S_un.S_un_b.s_b1 != 127 && a.s_addr != 0) addresses.push_back(inet_ntoa(a));
        }
    }
    for (const auto& address : addresses) {
        SCOPED_TRACE(address);
        EXPECT_FALSE(InsideTestNetwork(address));
        std::string error;
        auto o = ParsePlayerOptions({"--address", address, "--port", "1", "--http-port", "0"}, error);
        ASSERT_TRUE(o) << error;
        Player player(*o, [](std::string_view) {});
        EXPECT_FALSE(player.Listen(error));
        EXPECT_NE(error.find("test network"), std::string::npos) << error;
    }
}

TEST(EscapeForLog, KeepsEachReceivedLineOnOneLogLine)
{
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"press up", "press up"},
        {"press\rup", "press\\x0Dup"},
        {std::string_view("a\0b", 3), "a\\x00b"},
        {"tab\there", "tab\\x09here"},
        {"back\\slash", "back\\\\slash"},
        {"\x7F\xE9", "\\x7F\\xE9"},
    };
    for (const auto& [in, out] : cases) {
        SCOPED_TRACE(std::string(in));
        EXPECT_EQ(EscapeForLog(in), out);
    }
}

}  // namespace

// Tests of the simulated player's power on real loopback sockets: the
// power keys and the display off, deep sleep and the wake packet.
#include <winsock2.h>

#include <gtest/gtest.h>

#include "PlayerCore.h"
#include "PlayerTestSupport.h"

namespace {

using namespace playertest;

// One request on a new connection and its answer.
Answer Ask(SOCKET s, const std::string& method, const std::string& target)
{
    SendAll(s, method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:8060\r\nContent-Length: 0\r\n\r\n");
    return ReadAnswer(s);
}

std::string Element(const std::string& body, const std::string& name)
{
    std::size_t start = body.find("<" + name + ">");
    std::size_t end = body.find("</" + name + ">");
    if (start == std::string::npos || end == std::string::npos) return "(none)";
    start += name.size() + 2;
    return body.substr(start, end - start);
}

// What device-info says of a TV and of a player, and the power keys: off
// leaves the display off (Ready), where only PowerOn and device-info are
// answered, and on again.
TEST_F(PlayerTest, PowerOffLeavesOnlyPowerOnAndDeviceInfoAnswered)
{
    for (bool tv : {false, true}) {
        SCOPED_TRACE(tv ? "a TV" : "a player");
        PlayerOptions o;
        o.tv = tv;
        o.findRemote = tv;
        Start(o);
        UniqueSocket s = Connect(true);
        std::string info = Ask(s.get(), "GET", "/query/device-info").body;
        EXPECT_EQ(Element(info, "is-tv"), tv ? "true" : "false");
        EXPECT_EQ(Element(info, "supports-find-remote"), tv ? "true" : "false");
        EXPECT_EQ(Element(info, "power-mode"), "PowerOn");
        EXPECT_EQ(Element(info, "ethernet-mac"), "02:00:7f:00:00:01");
        EXPECT_EQ(Element(info, "network-type"), "ethernet");

        EXPECT_EQ(Ask(s.get(), "POST", "/keypress/FindRemote").statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(Ask(s.get(), "POST", "/keypress/PowerOff").statusLine, "HTTP/1.1 200 OK");
        reports.WaitFor("power: Ready (display off)");
        EXPECT_EQ(Element(Ask(s.get(), "GET", "/query/device-info").body, "power-mode"), "Ready");
        for (const char* key : {"/keypress/Home", "/keypress/PowerOff", "/keypress/VolumeUp"}) {
            SCOPED_TRACE(key);
            EXPECT_EQ(Ask(s.get(), "POST", key).statusLine, "HTTP/1.1 503 Service Unavailable");
        }
        EXPECT_EQ(Ask(s.get(), "POST", "/keypress/PowerOn").statusLine, "HTTP/1.1 200 OK");
        reports.WaitFor("power: on");
        EXPECT_EQ(Ask(s.get(), "POST", "/keypress/Home").statusLine, "HTTP/1.1 200 OK");
        EXPECT_EQ(Element(Ask(s.get(), "GET", "/query/device-info").body, "power-mode"), "PowerOn");
        s.reset();
        Stop();
        Join();
    }
}

// Asleep, the player ends every connection unanswered until a wake packet
// for its own MAC comes; then it answers with its display off, PowerOn
// turns it on, and PowerOff puts it to sleep again once its answer has
// gone. Discovery answers all along, naming the MAC.
TEST_F(PlayerTest, DeepSleepEndsUntilAWakePacketForItsMac)
{
    PlayerOptions o;
    o.httpOnly = true;
    o.deepSleep = true;
    o.wakePort = 0;
    o.discoveryPort = 0;
    o.mac = "00:11:22:AA:bb:cc";
    Start(o);
    ASSERT_NE(player().WakePort(), 0);
    // The connection ends (reset or closed) without a byte of answer; the
    // request may not even go out.
    auto unanswered = [&] {
        UniqueSocket s = Connect(true);
        std::string request = "GET /query/device-info HTTP/1.1\r\n\r\n";
        send(s.get(), request.data(), static_cast<int>(request.size()), 0);
        char ch = 0;
        return recv(s.get(), &ch, 1, 0) <= 0;
    };
    EXPECT_TRUE(unanswered());
    reports.WaitFor("asleep: a connection ended unanswered");

    UniqueSocket udp(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(udp.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    int localLength = sizeof local;
    getsockname(udp.get(), reinterpret_cast<sockaddr*>(&local), &localLength);
    std::string sender = "127.0.0.1:" + std::to_string(ntohs(local.sin_port));
    DWORD wait = 60 * 1000;
    setsockopt(udp.get(), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait), sizeof wait);

    SendDatagram(udp.get(), "127.0.0.1", player().DiscoveryPort(), "M-SEARCH * HTTP/1.1\r\nST: roku:ecp\r\n\r\n");
    char buffer[2048];
    int n = recv(udp.get(), buffer, sizeof buffer, 0);
    ASSERT_GT(n, 0);
    EXPECT_NE(std::string(buffer, n).find("\r\nWAKEUP: MAC=00:11:22:AA:bb:cc;Timeout=10\r\n"), std::string::npos);

    const std::string sync(6, '\xFF');
    auto packetFor = [&](const std::string& mac) {
        std::string p = sync;
        for (int i = 0; i < 16; ++i) p += mac;
        return p;
    };
    const std::string mine("\x00\x11\x22\xAA\xBB\xCC", 6), other("\x00\x11\x22\xAA\xBB\xCD", 6);
    // Another MAC, a short packet, and the stream without its sync bytes
    // wake nothing.
    for (const std::string& datagram : {packetFor(other), packetFor(mine).substr(0, 101),
                                        std::string(6, '\x00') + packetFor(mine).substr(6)}) {
        SendDatagram(udp.get(), "127.0.0.1", player().WakePort(), datagram);
    }
    SendDatagram(udp.get(), "127.0.0.1", player().WakePort(), "stop");
    reports.WaitFor("wake: ignored a datagram from " + sender);
    EXPECT_TRUE(unanswered());

    SendDatagram(udp.get(), "127.0.0.1", player().WakePort(), packetFor(mine));
    reports.WaitFor("power: Ready (display off)");
    UniqueSocket s = Connect(true);
    EXPECT_EQ(Element(Ask(s.get(), "GET", "/query/device-info").body, "power-mode"), "Ready");
    EXPECT_EQ(Ask(s.get(), "POST", "/keypress/PowerOn").statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(Ask(s.get(), "POST", "/keypress/PowerOff").statusLine, "HTTP/1.1 200 OK");
    // The connection ends after the answer, and the player sleeps again.
    EXPECT_EQ(recv(s.get(), buffer, sizeof buffer, 0), 0);
    reports.WaitFor("power: deep sleep (waiting for a wake packet for 00:11:22:AA:bb:cc)");
    EXPECT_TRUE(unanswered());
}

}  // namespace

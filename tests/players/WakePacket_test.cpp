// Waking a player: MAC addresses as text, the packet's bytes, the WAKEUP
// header, the targets (the setting, or each adapter's broadcast address
// read from a synthetic table, never sent to), the packets at loopback
// receivers, and whole wakes of a deep-sleeping simulated player whose
// core runs in a thread. Every datagram stays on loopback.
#include <gtest/gtest.h>

#include <ws2tcpip.h>

#include <thread>

#include "PlayerCore.h"
#include "app/AppTestSupport.h"
#include "net/FreedMemoryGuard.h"
#include "players/Discovery.h"
#include "players/PlayerWake.h"
#include "players/WakePacket.h"
#include "support/Ansi.h"

namespace {

using apptest::PumpUntil;

TEST(WakeMac, ReadAndWrittenOneWay)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"d8:31:34:0a:bc:de", L"d8:31:34:0a:bc:de"},
        {L"D8:31:34:0A:BC:DE", L"d8:31:34:0a:bc:de"},
        {L"d8-31-34-0a-bc-de", L"d8:31:34:0a:bc:de"},
        {L"d8:31-34:0a:bc:de", L""},
        {L"d8:31:34:0a:bc", L""},
        {L"d8:31:34:0a:bc:de:", L""},
        {L"d83134:0a:bc:de", L""},
        {L"d8:31:34:0a:bc:dg", L""},
        {L" d8:31:34:0a:bc:d", L""},
        {L"00:00:00:00:00:00", L""},
        {L"", L""},
    };
    for (const auto& [text, written] : cases) {
        SCOPED_TRACE(ToAnsi(text));
        EXPECT_EQ(MacAddressText(text), written);
    }
}

TEST(WakeMac, FromTheWakeUpHeader)
{
    const std::pair<const char*, const wchar_t*> cases[] = {
        {"MAC=10:dd:b1:c9:00:e4;Timeout=10", L"10:dd:b1:c9:00:e4"},
        {"Timeout=10; mac = 10:DD:B1:C9:00:E4", L"10:dd:b1:c9:00:e4"},
        {"MAC=10:dd:b1:c9:00", L""},
        {"Timeout=10", L""},
        {"", L""},
    };
    for (const auto& [value, mac] : cases) {
        SCOPED_TRACE(value);
        EXPECT_EQ(WakeUpMac(value), mac);
    }
    // A discovery answer carries it.
    std::string answer = "HTTP/1.1 200 OK\r\nST: roku:ecp\r\nUSN: uuid:roku:ecp:P1\r\n"
                         "LOCATION: http://192.168.1.20:8060/\r\nWAKEUP: MAC=10:dd:b1:c9:00:e4;Timeout=10\r\n\r\n";
    auto read = ParseDiscoveryAnswer(answer, "192.168.1.20");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->wakeMac, L"10:dd:b1:c9:00:e4");
}

TEST(WakePacketBytes, SixSyncBytesThenTheMacSixteenTimes)
{
    MacAddress mac{0x00, 0x11, 0x22, 0xaa, 0xbb, 0xff};
    std::string packet = WakePacketBytes(mac);
    ASSERT_EQ(packet.size(), WakePacketSize);
    ASSERT_EQ(packet.size(), 102u);
    EXPECT_EQ(packet.substr(0, 6), std::string(6, '\xFF'));
    for (std::size_t i = 0; i < 16; ++i)
        EXPECT_EQ(packet.substr(6 + i * 6, 6), std::string("\x00\x11\x22\xaa\xbb\xff", 6)) << i;
}

// A synthetic address table: each row an address and its mask.
AddressTableSource Table(std::vector<std::pair<const char*, const char*>> rows)
{
    return [rows](PMIB_IPADDRTABLE table, PULONG size, BOOL) -> DWORD {
        ULONG need = static_cast<ULONG>(sizeof(DWORD) + rows.size() * sizeof(MIB_IPADDRROW));
        if (!table || *size < need) {
            *size = need;
            return ERROR_INSUFFICIENT_BUFFER;
        }
        table->dwNumEntries = static_cast<DWORD>(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            table->table[i] = MIB_IPADDRROW{};
            table->table[i].dwAddr = inet_addr(rows[i].first);
            table->table[i].dwMask = inet_addr(rows[i].second);
        }
        return NO_ERROR;
    };
}

TEST(WakeTargets, EachAdaptersBroadcastOrTheSetting)
{
    using Targets = std::vector<WakeTarget>;
    auto table = Table({{"127.0.0.1", "255.0.0.0"},
                        {"192.168.7.9", "255.255.240.0"},
                        {"10.1.2.3", "255.255.255.0"},
                        {"0.0.0.0", "0.0.0.0"},
                        {"172.16.0.5", "255.255.255.255"},
                        {"10.1.2.3", "255.255.255.0"}});
    // Without a setting: the broadcast address of each network, port 9,
    // from the adapter's own address; loopback, no address and a network
    // of one address are left out, a repeat is one target.
    EXPECT_EQ(WakeTargets(nullptr, table),
              (Targets{{"192.168.15.255", 9, "192.168.7.9"}, {"10.1.2.255", 9, "10.1.2.3"}}));
    EXPECT_TRUE(WakeTargets(nullptr, Table({{"127.0.0.1", "255.0.0.0"}})).empty());

    // A setting replaces them, in discovery's form; loopback targets go
    // from loopback.
    EXPECT_EQ(WakeTargets("127.0.0.3:11909, 127.0.0.1:9,nonsense,10.0.0.255:9", table),
              (Targets{{"127.0.0.3", 11909, "127.0.0.1"}, {"127.0.0.1", 9, "127.0.0.1"}, {"10.0.0.255", 9, ""}}));
    EXPECT_TRUE(WakeTargets("", table).empty());

    // The program reads the variable of its environment; the setting the
    // test program was started with is put back.
    const char* given = std::getenv(WakeTargetVariable);
    std::string before = given ? given : "";
    _putenv_s(WakeTargetVariable, "127.0.0.2:11909");
    EXPECT_EQ(WakeTargetsFromEnvironment(table), (Targets{{"127.0.0.2", 11909, "127.0.0.1"}}));
    _putenv_s(WakeTargetVariable, before.c_str());
}

// A UDP socket on 127.0.0.1 that the test reads from.
class Receiver {
public:
    Receiver()
    {
        m_socket.reset(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_socket.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
        int len = sizeof a;
        getsockname(m_socket.get(), reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        u_long on = 1;
        ioctlsocket(m_socket.get(), FIONBIO, &on);
    }
    std::uint16_t Port() const { return m_port; }
    // The datagrams that have arrived.
    std::vector<std::string> Take()
    {
        std::vector<std::string> got;
        char buffer[1024];
        int n = 0;
        while ((n = recv(m_socket.get(), buffer, sizeof buffer, 0)) >= 0) got.emplace_back(buffer, n);
        return got;
    }

private:
    ::WinsockSession m_winsock;
    UniqueSocket m_socket;
    std::uint16_t m_port = 0;
};

TEST(WakeSend, EachTargetGetsThePacketOnce)
{
    Receiver one, two;
    MacAddress mac{0x02, 0x00, 0x7f, 0x00, 0x00, 0x03};
    EXPECT_EQ(SendWakePackets(mac, {{"127.0.0.1", one.Port(), "127.0.0.1"}, {"127.0.0.1", two.Port(), "127.0.0.1"}}),
              2);
    std::vector<std::string> a, b;
    ASSERT_TRUE(PumpUntil([&] {
        for (auto& d : one.Take()) a.push_back(d);
        for (auto& d : two.Take()) b.push_back(d);
        return a.size() + b.size() >= 2;
    }));
    EXPECT_EQ(a, std::vector<std::string>{WakePacketBytes(mac)});
    EXPECT_EQ(b, std::vector<std::string>{WakePacketBytes(mac)});
}

// A deep-sleeping simulated player on 127.0.0.1 in a thread, with its wake
// port.
class SleepingPlayer {
public:
    SleepingPlayer()
    {
        PlayerOptions o;
        o.port = 0;
        o.httpPort = 0;
        o.httpOnly = true;
        o.deepSleep = true;
        o.wakePort = 0;
        m_player = std::make_unique<Player>(o, [this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_reports.emplace_back(line);
        });
        std::string error;
        EXPECT_TRUE(m_player->Listen(error)) << error;
        m_thread = std::thread([this] { m_player->Run(); });
    }
    ~SleepingPlayer()
    {
        m_player->Stop();
        m_thread.join();
    }
    Player& player() { return *m_player; }
    bool Reported(const std::string& line) { return Count(line) > 0; }
    std::size_t Count(const std::string& line)
    {
        std::lock_guard lock(m_mutex);
        return static_cast<std::size_t>(std::count(m_reports.begin(), m_reports.end(), line));
    }

private:
    ::WinsockSession m_winsock;
    std::unique_ptr<Player> m_player;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_reports;
};

TEST(PlayerWakeRun, APacketForItsMacWakesThePlayerWhichThenAnswers)
{
    SleepingPlayer sleeping;
    Receiver watcher;
    PlayerWake::Seams seams;
    seams.targets = [&] {
        return std::vector<WakeTarget>{{"127.0.0.1", watcher.Port(), "127.0.0.1"},
                                       {"127.0.0.1", sleeping.player().WakePort(), "127.0.0.1"}};
    };
    seams.port = sleeping.player().HttpPort();
    PlayerWake wake(seams);
    int done = 0;
    bool answered = false;
    wake.Done = [&](bool a) {
        ++done;
        answered = a;
    };
    auto mac = ParseMacAddress(FromAnsi(sleeping.player().Mac()));
    ASSERT_TRUE(mac);
    ASSERT_TRUE(wake.Start(L"127.0.0.1", *mac));
    EXPECT_FALSE(wake.Start(L"127.0.0.1", *mac));   // one at a time
    EXPECT_EQ(wake.PacketsSent(), 2);
    ASSERT_TRUE(PumpUntil([&] { return done > 0; }, 20000));
    EXPECT_TRUE(answered);
    EXPECT_TRUE(sleeping.Reported("power: Ready (display off)"));
    EXPECT_EQ(watcher.Take(), std::vector<std::string>{WakePacketBytes(*mac)});
    apptest::PumpFor(300);
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(wake.Running());
}

TEST(PlayerWakeRun, APlayerThatStaysAsleepEndsTheWakeInTime)
{
    SleepingPlayer sleeping;
    PlayerWake::Seams seams;
    seams.targets = [&] {
        return std::vector<WakeTarget>{{"127.0.0.1", sleeping.player().WakePort(), "127.0.0.1"}};
    };
    seams.port = sleeping.player().HttpPort();
    seams.answerWithinMs = 1500;
    seams.retryMs = 200;
    PlayerWake wake(seams);
    int done = 0;
    bool answered = true;
    wake.Done = [&](bool a) {
        ++done;
        answered = a;
    };
    // Another MAC: the packet wakes nothing.
    ASSERT_TRUE(wake.Start(L"127.0.0.1", MacAddress{0x02, 0x00, 0x00, 0x00, 0x00, 0x09}));
    ASSERT_TRUE(PumpUntil([&] { return done > 0; }, 20000));
    EXPECT_FALSE(answered);
    // It asked again after the first try found nobody.
    EXPECT_GE(sleeping.Count("asleep: a connection ended unanswered"), 2u);
    // It can start again, and a cancelled wake raises nothing.
    ASSERT_TRUE(wake.Start(L"127.0.0.1", MacAddress{0x02, 0x00, 0x00, 0x00, 0x00, 0x09}));
    wake.Cancel();
    apptest::PumpFor(2000);
    EXPECT_EQ(done, 1);
}

// The handler of Done may destroy the wake when the time ends it, from
// the deadline's timer, while tries come and go.
TEST(PlayerWakeRun, TheHandlerMayDestroyTheWakeAtItsDeadline)
{
    apptest::WinsockSession winsock;
    PlayerWake::Seams seams;
    seams.targets = [] { return std::vector<WakeTarget>{}; };
    seams.port = apptest::UnusedPort();   // every try refused at once
    seams.answerWithinMs = 500;
    seams.retryMs = 50;
    looptest::FreedMemoryGuard guard;   // from here on, a freed object cannot be read
    auto wake = std::make_unique<PlayerWake>(seams);
    int done = 0;
    bool answered = true;
    wake->Done = [&](bool a) {
        ++done;
        answered = a;
        wake.reset();
    };
    ASSERT_TRUE(wake->Start(L"127.0.0.1", MacAddress{0x02, 0x00, 0x00, 0x00, 0x00, 0x09}));
    ASSERT_TRUE(PumpUntil([&] { return !wake; }, 20000));
    EXPECT_FALSE(answered);
    apptest::PumpFor(300);
    EXPECT_EQ(done, 1);
}

}  // namespace

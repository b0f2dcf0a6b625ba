// Finding players: the target setting, the search datagram, reading and
// merging answers, the source addresses, and whole searches against
// simulated players on 127.0.0.1, 127.0.0.2 and 127.0.0.3 (their core runs
// in threads of this program) and against a responder that floods the
// search with answers. Every datagram stays on loopback.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "app/AppTestSupport.h"
#include "app/SimulatedPlayers.h"
#include "net/FreedMemoryGuard.h"
#include "players/Discovery.h"
#include "support/Ansi.h"

namespace {

using apptest::PumpUntil;
using apptest::Players;

TEST(DiscoveryTargets, ReadFromTheSetting)
{
    // Without a setting: the players' multicast group on port 1900.
    auto group = ParseDiscoveryTargets(nullptr);
    ASSERT_EQ(group.size(), 1u);
    EXPECT_EQ(group[0].port, 1900);
    int first = std::stoi(group[0].address.substr(0, group[0].address.find('.')));
    EXPECT_GE(first, 224);
    EXPECT_LE(first, 239);
    EXPECT_FALSE(group[0].IsLoopback());

    using Targets = std::vector<DiscoveryTarget>;
    const std::pair<const char*, Targets> cases[] = {
        {"127.0.0.1:1900", {{"127.0.0.1", 1900}}},
        {"127.0.0.1:11900,127.0.0.2:11901, 127.0.0.3:11902 ",
         {{"127.0.0.1", 11900}, {"127.0.0.2", 11901}, {"127.0.0.3", 11902}}},
        {"127.0.0.1:11900,127.0.0.1:11900", {{"127.0.0.1", 11900}}},
        {"127.0.0.1:11900,,nonsense,127.0.0.2:0,127.0.0.2:65536,127.0.0.2", {{"127.0.0.1", 11900}}},
        {"localhost:1900", {}},
        {"127.0.0.1:19x", {}},
        {"", {}},
    };
    for (const auto& [setting, targets] : cases) {
        SCOPED_TRACE(setting);
        EXPECT_EQ(ParseDiscoveryTargets(setting), targets);
    }

    // The program reads the variable of its environment. The setting the
    // test program was started with (the loopback guard of the test
    // environment) is put back for the tests after this one.
    const char* given = std::getenv(DiscoveryTargetVariable);
    std::string before = given ? given : "";
    _putenv_s(DiscoveryTargetVariable, "127.0.0.2:11901");
    EXPECT_EQ(DiscoveryTargetsFromEnvironment(), (Targets{{"127.0.0.2", 11901}}));
    EXPECT_TRUE(DiscoveryTargetsFromEnvironment()[0].IsLoopback());
    _putenv_s(DiscoveryTargetVariable, before.c_str());
    const char* after = std::getenv(DiscoveryTargetVariable);
    EXPECT_EQ(std::string(after ? after : ""), before);
}

TEST(DiscoverySearch, IsTheExactDatagram)
{
    EXPECT_EQ(SearchDatagram({"127.0.0.2", 11901}),
              "M-SEARCH * HTTP/1.1\r\nHost: 127.0.0.2:11901\r\nMan: \"ssdp:discover\"\r\n"
              "ST: roku:ecp\r\nMX: 3\r\n\r\n");
    // The simulated player takes it for a search.
    EXPECT_TRUE(IsPlayerSearch(SearchDatagram({"127.0.0.1", 1900})));
}

TEST(DiscoveryAnswers, OnlyWellFormedAnswersFromTheNamedAddressAreUsed)
{
    struct Case {
        const char* sender;
        std::string datagram;
        bool used;
        const char* usn = "";
        const char* address = "";
        std::uint16_t port = 0;
    };
    const std::string usn = "USN: uuid:roku:ecp:P1\r\n";
    const Case cases[] = {
        {"192.168.1.20", "HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\nST: roku:ecp\r\n" + usn +
                         "LOCATION: http://192.168.1.20:8060/\r\n\r\n",
         true, "uuid:roku:ecp:P1", "192.168.1.20", 8060},
        // Header names and the ST value in any letter case; no trailing slash.
        {"192.168.1.20", "HTTP/1.1 200 OK\r\nst: Roku:ECP\r\nusn: uuid:roku:ecp:P1\r\nLocation: http://192.168.1.20:8060\r\n\r\n",
         true, "uuid:roku:ecp:P1", "192.168.1.20", 8060},
        {"192.168.1.20", "HTTP/1.1 200 OK\nST:roku:ecp\nUSN:uuid:roku:ecp:P1\nlocation:http://192.168.1.20:8060/\n",
         true, "uuid:roku:ecp:P1", "192.168.1.20", 8060},
        {"10.0.0.7", "HTTP/1.1 200 OK\r\nST: roku:ecp\r\n" + usn + "LOCATION: http://10.0.0.7:8060/query\r\n\r\n",
         true, "uuid:roku:ecp:P1", "10.0.0.7", 8060},
        // Another port than the players' HTTP port, or none (80).
        {"10.0.0.7", "HTTP/1.1 200 OK\r\nST: roku:ecp\r\n" + usn + "LOCATION: http://10.0.0.7:8061/query\r\n\r\n", false},
        {"10.0.0.7", "HTTP/1.1 200 OK\r\nST: roku:ecp\r\n" + usn + "LOCATION: http://10.0.0.7:22/\r\n\r\n", false},
        {"10.0.0.7", "HTTP/1.1 200 OK\r\nST: roku:ecp\r\n" + usn + "LOCATION: http://10.0.0.7/\r\n\r\n", false},
        // Loopback senders may name any loopback address (Wine sends every
        // loopback datagram from 127.0.0.1), but no other port.
        {"127.0.0.1", "HTTP/1.1 200 OK\r\nST: roku:ecp\r\n" + usn + "LOCATION: http://127.0.0.3:8060/\r\n\r\n",
         true, "uuid:roku:ecp:P1", "127.0.0.3", 8060},
        {"127.0.0.1", "HTTP/1.1 200 OK\r\nST: roku:ecp\r\n" + usn + "LOCATION: http://127.0.0.3:50123/\r\n\r\n",
         false},
        {"127.0.0.1", "HTTP/1.1 200 OK\r\nST: roku:ecp\r\n" + usn + "LOCATION: http://127.0.0.1:22/\r\n\r\n",
         false},
        // Another ST, none, no LOCATION, no USN.
        {"192.168.1.20", "HTTP/1.1 200 OK\r\nST: upnp:rootdevice\r\n" + usn + "LOCATION: http://192.168.1.20:8060/\r\n\r\n", false},
        {"192.168.1.20", "HTTP/1.1 200 OK\r\n" + usn + "LOCATION: http://192.168.1.20:8060/\r\n\r\n", false},
        {"192.168.1.20", "HTTP/1.1 200 OK\r\nST: roku:ecp\r\n" + usn + "\r\n", false},
        {"192.168.1.20", "HTTP/1.1 200 OK\r\nST: roku:ecp\r\nLOCATION: http://192.168.1.20:8060/\r\n\r\n", false},
        // Another address than the sender's, a name, another scheme.
        {"192.168.1.20", "HTTP/1.1 200 OK\r\nST: roku:ecp\r\n" + usn + "LOCATION: http://192.168.1.21:8060/\r\n\r\n", false},
        {"192.168.1.20", "HTTP/1.1 200 OK\r\nST: roku:ecp\r\n" + usn + "LOCATION: http://127.0.0.1:8060/\r\n\r\n", false},
        {"127.0.0.1", "HTTP/1.1 200 OK\r\nST: roku:ecp\r\n" + usn + "LOCATION: http://192.168.1.20:8060/\r\n\r\n", false},
        {"192.168.1.20", "HTTP/1.1 200 OK\r\nST: roku:ecp\r\n" + usn + "LOCATION: http://roku.example:8060/\r\n\r\n", false},
        {"192.168.1.20", "HTTP/1.1 200 OK\r\nST: roku:ecp\r\n" + usn + "LOCATION: ftp://192.168.1.20:8060/\r\n\r\n", false},
        // The ST after the empty line is no header.
        {"192.168.1.20", "HTTP/1.1 200 OK\r\n" + usn + "LOCATION: http://192.168.1.20:8060/\r\n\r\nST: roku:ecp\r\n", false},
        // Not an answer, not HTTP, garbage.
        {"192.168.1.20", "HTTP/1.1 404 Not Found\r\nST: roku:ecp\r\n" + usn + "LOCATION: http://192.168.1.20:8060/\r\n\r\n", false},
        {"192.168.1.20", "M-SEARCH * HTTP/1.1\r\nST: roku:ecp\r\n" + usn + "LOCATION: http://192.168.1.20:8060/\r\n\r\n", false},
        {"192.168.1.20", "ST: roku:ecp\r\n" + usn + "LOCATION: http://192.168.1.20:8060/\r\n\r\n", false},
        {"192.168.1.20", std::string("\0\xff\x01garbage", 10), false},
        {"192.168.1.20", "", false},
        {"192.168.1.20", "HTTP/1.1 200 OK\r\nST: roku:ecp\r\n" + usn + "LOCATION: \r\n\r\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.sender) + " " + c.datagram);
        auto answer = ParseDiscoveryAnswer(c.datagram, c.sender);
        ASSERT_EQ(answer.has_value(), c.used);
        if (!answer) continue;
        EXPECT_EQ(answer->usn, c.usn);
        EXPECT_EQ(answer->address, c.address);
        EXPECT_EQ(answer->port, c.port);
    }
    // The port the remote uses for players is the one an answer must name.
    std::string other = "HTTP/1.1 200 OK\r\nST: roku:ecp\r\n" + usn + "LOCATION: http://10.0.0.7:8061/\r\n\r\n";
    ASSERT_TRUE(ParseDiscoveryAnswer(other, "10.0.0.7", 8061));
    EXPECT_EQ(ParseDiscoveryAnswer(other, "10.0.0.7", 8061)->port, 8061);
}

TEST(DiscoveryAnswers, MergeByUsnAndAddressUpToABound)
{
    FoundPlayers found;
    EXPECT_TRUE(found.Add({"uuid:roku:ecp:A", "192.168.1.20", 8060, {}}));
    EXPECT_TRUE(found.Add({"uuid:roku:ecp:B", "192.168.1.21", 8060, {}}));
    // The same player heard again (another adapter, a repeated answer).
    EXPECT_FALSE(found.Add({"uuid:roku:ecp:A", "192.168.1.20", 8060, {}}));
    // Its USN from another address: both are kept, so the first answer
    // cannot hide the real player.
    EXPECT_TRUE(found.Add({"uuid:roku:ecp:A", "192.168.1.66", 8060, {}}));
    ASSERT_EQ(found.List().size(), 3u);
    EXPECT_EQ(found.List()[0].address, L"192.168.1.20");
    EXPECT_EQ(found.List()[1].address, L"192.168.1.21");
    EXPECT_EQ(found.List()[2].address, L"192.168.1.66");
    for (int i = 0; i < 100; ++i) found.Add({"uuid:roku:ecp:N" + std::to_string(i), "10.0.0.1", 8060, {}});
    EXPECT_EQ(found.List().size(), FoundPlayers::MaxPlayers);
    found.Clear();
    EXPECT_TRUE(found.Add({"uuid:roku:ecp:A", "192.168.1.20", 8060, {}}));

    EXPECT_EQ(PlayerMenuText(L"Den", L"192.168.1.21"), L"Den - 192.168.1.21");
    EXPECT_EQ(PlayerMenuText(L"", L"192.168.1.21"), L"192.168.1.21");
}

// A synthetic address table: these addresses, in this order.
AddressTableSource Table(std::vector<const char*> addresses)
{
    return [addresses](PMIB_IPADDRTABLE table, PULONG size, BOOL) -> DWORD {
        ULONG need = static_cast<ULONG>(sizeof(DWORD) + addresses.size() * sizeof(MIB_IPADDRROW));
        if (!table || *size < need) {
            *size = need;
            return ERROR_INSUFFICIENT_BUFFER;
        }
        table->dwNumEntries = static_cast<DWORD>(addresses.size());
        for (std::size_t i = 0; i < addresses.size(); ++i) {
            table->table[i] = MIB_IPADDRROW{};
            table->table[i].dwAddr = inet_addr(addresses[i]);
        }
        return NO_ERROR;
    };
}

TEST(DiscoverySources, EveryNetworkAddressOrLoopbackAlone)
{
    auto table = Table({"127.0.0.1", "192.168.1.23", "10.0.0.5", "0.0.0.0", "127.0.1.1", "192.168.1.23"});
    EXPECT_EQ(SourceAddresses(false, table), (std::vector<std::string>{"192.168.1.23", "10.0.0.5"}));
    EXPECT_EQ(SourceAddresses(true, table), (std::vector<std::string>{"127.0.0.1"}));
    EXPECT_TRUE(SourceAddresses(false, Table({"127.0.0.1"})).empty());
}

std::vector<FoundPlayer> Search(Discovery& discovery)
{
    std::vector<FoundPlayer> result;
    bool done = false;
    discovery.Done = [&](const std::vector<FoundPlayer>& found) {
        result = found;
        done = true;
    };
    EXPECT_TRUE(discovery.Start());
    EXPECT_FALSE(discovery.Start());   // one search at a time
    EXPECT_TRUE(PumpUntil([&] { return done; }, 60000));
    EXPECT_FALSE(discovery.Running());
    return result;
}

TEST(DiscoverySearchRun, FindsAndMergesThreePlayersOnLoopback)
{
    apptest::WinsockSession winsock;
    Players players;
    Player& one = players.Add("127.0.0.1", "Living Room");
    Player& two = players.Add("127.0.0.2", "Den & Study", false, one.HttpPort());
    Player& three = players.Add("127.0.0.3", "Kitchen", false, one.HttpPort());

    Discovery::Seams seams;
    seams.playerPort = one.HttpPort();
    // The first player is searched twice: its two answers merge into one.
    seams.targets = {{"127.0.0.1", one.DiscoveryPort()},
                     {"127.0.0.2", two.DiscoveryPort()},
                     {"127.0.0.3", three.DiscoveryPort()},
                     {"127.0.0.1", one.DiscoveryPort()}};
    seams.collectMs = 1500;
    // The names come from each player's device-info, fetched from the port
    // its answer named.
    Discovery discovery(seams);
    std::vector<FoundPlayer> found = Search(discovery);
    EXPECT_EQ(discovery.SearchesSent(), 4);
    // Each fetch's connection is closed once its name has come.
    for (const char* address : {"127.0.0.1", "127.0.0.2", "127.0.0.3"}) {
        EXPECT_TRUE(players.Reported(address, "received: GET /query/device-info")) << address;
        EXPECT_TRUE(PumpUntil([&] { return players.Reported(address, "connection 1 closed"); })) << address;
    }

    ASSERT_EQ(found.size(), 3u);
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.address < b.address; });
    const std::tuple<std::wstring, std::wstring, Player*> expected[] = {
        {L"127.0.0.1", L"Living Room", &one}, {L"127.0.0.2", L"Den & Study", &two}, {L"127.0.0.3", L"Kitchen", &three}};
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& [address, name, player] = expected[i];
        SCOPED_TRACE(ToAnsi(address));
        EXPECT_EQ(found[i].address, address);
        EXPECT_EQ(found[i].name, name);
        EXPECT_EQ(found[i].port, player->HttpPort());
        EXPECT_EQ(found[i].usn, "uuid:roku:ecp:" + player->Serial());
    }

    // A second search with the same object finds them again.
    EXPECT_EQ(Search(discovery).size(), 3u);
}

TEST(DiscoverySearchRun, NoAnswerEndsWithNothingFound)
{
    apptest::WinsockSession winsock;
    Discovery::Seams seams;
    seams.targets = {{"127.0.0.1", apptest::UnusedPort()}};
    seams.collectMs = 300;
    int lookups = 0;
    seams.lookupName = [&](const FoundPlayer&, Discovery::NameReady) { ++lookups; };
    Discovery discovery(seams);
    EXPECT_TRUE(Search(discovery).empty());
    EXPECT_EQ(lookups, 0);
    EXPECT_EQ(discovery.SearchesSent(), 1);

    // A setting with no usable entry searches nowhere.
    seams.targets = ParseDiscoveryTargets("nonsense");
    Discovery nowhere(seams);
    EXPECT_TRUE(Search(nowhere).empty());
    EXPECT_EQ(nowhere.SearchesSent(), 0);
}

TEST(DiscoverySearchRun, ANameThatNeverComesDoesNotHoldTheResult)
{
    apptest::WinsockSession winsock;
    Players players;
    Player& one = players.Add("127.0.0.2", "Silent");
    Discovery::Seams seams;
    seams.playerPort = one.HttpPort();
    seams.targets = {{"127.0.0.2", one.DiscoveryPort()}};
    seams.collectMs = 1000;
    seams.nameWaitMs = 200;
    Discovery::NameReady kept;
    seams.lookupName = [&](const FoundPlayer&, Discovery::NameReady ready) { kept = ready; };
    looptest::FreedMemoryGuard guard;   // from here on, a freed object cannot be read
    auto discovery = std::make_unique<Discovery>(seams);
    std::vector<FoundPlayer> found = Search(*discovery);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, L"");
    // The name arriving after the search ended, even after the object is
    // gone, changes nothing and harms nothing.
    discovery.reset();
    ASSERT_TRUE(kept);
    kept(L"Too late");
}

// Answers a search with the given datagrams, all at once, from a socket
// on 127.0.0.1.
class Responder {
public:
    explicit Responder(std::vector<std::string> answers) : m_answers(std::move(answers))
    {
        m_socket = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        apptest::BindToLoopback(m_socket);
        m_port = apptest::BoundPort(m_socket);
        m_thread = std::thread([this] { Serve(); });
    }
    ~Responder()
    {
        closesocket(m_socket);
        m_thread.join();
    }
    std::uint16_t Port() const { return m_port; }

private:
    void Serve()
    {
        char buffer[2048];
        sockaddr_in from{};
        int length = sizeof from;
        if (recvfrom(m_socket, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length) <= 0) return;
        for (const std::string& answer : m_answers)
            sendto(m_socket, answer.data(), static_cast<int>(answer.size()), 0, reinterpret_cast<sockaddr*>(&from),
                   sizeof from);
    }

    apptest::WinsockSession m_winsock;
    std::vector<std::string> m_answers;
    SOCKET m_socket = INVALID_SOCKET;
    std::uint16_t m_port = 0;
    std::thread m_thread;
};

std::string AnswerFor(const std::string& usn, const std::string& address)
{
    return "HTTP/1.1 200 OK\r\nST: roku:ecp\r\nUSN: " + usn + "\r\nLOCATION: http://" + address + ":8060/\r\n\r\n";
}

// Name look-ups that answer "Name <address>" 100 ms after they start, from
// a thread timer, counting how many run at once.
class SlowNames {
public:
    SlowNames() { s_current = this; m_timer = SetTimer(nullptr, 0, 10, Tick); }
    ~SlowNames()
    {
        KillTimer(nullptr, m_timer);
        s_current = nullptr;
    }
    Discovery::NameLookup Lookup()
    {
        return [this](const FoundPlayer& player, Discovery::NameReady ready) {
            asked.push_back(player.address);
            peak = std::max(peak, ++m_running);
            m_waiting.push_back({GetTickCount64() + 100, player.address, std::move(ready)});
        };
    }

    std::vector<std::wstring> asked;
    std::size_t peak = 0;

private:
    struct Waiting {
        ULONGLONG due;
        std::wstring address;
        Discovery::NameReady ready;
    };
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
    {
        SlowNames* self = s_current;
        if (!self) return;
        std::vector<Waiting> due;
        ULONGLONG now = GetTickCount64();
        for (auto it = self->m_waiting.begin(); it != self->m_waiting.end();) {
            if (it->due > now) {
                ++it;
                continue;
            }
            due.push_back(std::move(*it));
            it = self->m_waiting.erase(it);
        }
        for (Waiting& w : due) {
            --self->m_running;
            w.ready(L"Name " + w.address);
        }
    }

    static inline SlowNames* s_current = nullptr;
    UINT_PTR m_timer = 0;
    std::size_t m_running = 0;
    std::vector<Waiting> m_waiting;
};

TEST(DiscoverySearchRun, AFloodOfAnswersIsBounded)
{
    // 5,000 answers, each a player of its own: 32 are kept, their names
    // are looked up at most 8 at a time, and the search ends by its own
    // limit, not once the flood has been read (the margin is for a loaded
    // machine, not a measure of speed).
    apptest::WinsockSession winsock;
    std::vector<std::string> answers;
    for (int i = 0; i < 5000; ++i)
        answers.push_back(AnswerFor("uuid:roku:ecp:P" + std::to_string(i),
                                    "127.0." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1)));
    Responder responder(answers);
    SlowNames names;
    Discovery::Seams seams;
    seams.targets = {{"127.0.0.1", responder.Port()}};
    seams.collectMs = 1000;
    seams.lookupName = names.Lookup();
    Discovery discovery(seams);
    ULONGLONG start = GetTickCount64();
    std::vector<FoundPlayer> found = Search(discovery);
    EXPECT_LE(GetTickCount64() - start, seams.collectMs + 10000u);
    ASSERT_EQ(found.size(), FoundPlayers::MaxPlayers);
    EXPECT_EQ(names.asked.size(), FoundPlayers::MaxPlayers);
    EXPECT_LE(names.peak, Discovery::MaxLookups);
    EXPECT_EQ(names.peak, Discovery::MaxLookups);
    for (const FoundPlayer& player : found) EXPECT_EQ(player.name, L"Name " + player.address);
}

TEST(DiscoverySearchRun, OneUsnFromTwoAddressesIsListedOncePerAddress)
{
    // Someone answers first with the real player's USN: both are listed.
    // Each address is looked up once, and its name goes to every entry
    // with that address.
    apptest::WinsockSession winsock;
    Responder responder({AnswerFor("uuid:roku:ecp:A", "127.0.0.2"), AnswerFor("uuid:roku:ecp:A", "127.0.0.3"),
                         AnswerFor("uuid:roku:ecp:B", "127.0.0.2"), AnswerFor("uuid:roku:ecp:A", "127.0.0.2")});
    SlowNames names;
    Discovery::Seams seams;
    seams.targets = {{"127.0.0.1", responder.Port()}};
    seams.collectMs = 500;
    seams.lookupName = names.Lookup();
    Discovery discovery(seams);
    std::vector<FoundPlayer> found = Search(discovery);
    ASSERT_EQ(found.size(), 3u);
    const std::tuple<std::string, std::wstring> expected[] = {
        {"uuid:roku:ecp:A", L"127.0.0.2"}, {"uuid:roku:ecp:A", L"127.0.0.3"}, {"uuid:roku:ecp:B", L"127.0.0.2"}};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(found[i].usn, std::get<0>(expected[i]));
        EXPECT_EQ(found[i].address, std::get<1>(expected[i]));
        EXPECT_EQ(found[i].name, L"Name " + found[i].address);
    }
    EXPECT_EQ(names.asked, (std::vector<std::wstring>{L"127.0.0.2", L"127.0.0.3"}));
}

TEST(DiscoverySearchRun, NamesFromTheNetworkAreTamed)
{
    apptest::WinsockSession winsock;
    Responder responder({AnswerFor("uuid:roku:ecp:A", "127.0.0.2")});
    Discovery::Seams seams;
    seams.targets = {{"127.0.0.1", responder.Port()}};
    seams.collectMs = 300;
    seams.lookupName = [](const FoundPlayer&, Discovery::NameReady ready) {
        ready(L"Den\r\n\x1b[31m" + std::wstring(100, L'x'));
    };
    Discovery discovery(seams);
    std::vector<FoundPlayer> found = Search(discovery);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].name, PlayerNameFromNetwork(L"Den\r\n\x1b[31m" + std::wstring(100, L'x')));
    EXPECT_EQ(found[0].name.size(), MaxPlayerName);
}

// The handler of Done may destroy the search, whichever timer raised it:
// the end of the collection (nobody answered) or the end of the wait for
// names (a name that never comes).
TEST(DiscoverySearchRun, TheHandlerMayDestroyTheSearchFromEitherTimer)
{
    apptest::WinsockSession winsock;
    Responder responder({AnswerFor("uuid:roku:ecp:A", "127.0.0.2")});
    struct Case {
        const char* what;
        std::uint16_t port;
        std::size_t found;
    };
    const Case cases[] = {
        {"the collection time", apptest::UnusedPort(), 0},
        {"the wait for names", responder.Port(), 1},
    };
    looptest::FreedMemoryGuard guard;   // from here on, a freed object cannot be read
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Discovery::Seams seams;
        seams.targets = {{"127.0.0.1", c.port}};
        seams.collectMs = 300;
        seams.nameWaitMs = 200;
        seams.lookupName = [](const FoundPlayer&, Discovery::NameReady) {};   // never answers
        auto discovery = std::make_unique<Discovery>(seams);
        std::size_t found = 99;
        discovery->Done = [&](const std::vector<FoundPlayer>& players) {
            found = players.size();
            discovery.reset();
        };
        ASSERT_TRUE(discovery->Start());
        ASSERT_TRUE(PumpUntil([&] { return !discovery; }, 20000));
        EXPECT_EQ(found, c.found);
        apptest::PumpFor(300);
    }
}

}  // namespace

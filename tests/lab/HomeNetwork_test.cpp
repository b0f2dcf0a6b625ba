// The remote on a home network: run by tools/netlab-run inside the remote's
// namespace of a test network, with two adapters (the first on a network
// where no player lives, the second on the home network) and three
// simulated players and a deep-sleeping TV on the home network in
// namespaces of their own. The search goes to the players' multicast group
// and the wake packet to each adapter's broadcast address, as in the
// shipped program. What the remote's adapters send is captured there (as
// text and as the packets' bytes) and read here.
//
// Before anything is sent, each test checks that it runs inside its test
// network (its only adapters are the test network's own), and refuses
// otherwise.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>

#include "app/AppTestSupport.h"
#include "app/MenuItems.h"
#include "PlayerCore.h"
#include "players/Discovery.h"
#include "players/PlayersGroup.h"
#include "players/RecentPlayers.h"
#include "players/WakePacket.h"

namespace {

using namespace apptest;

// The test network of tools/netlab.
constexpr char VpnAddress[] = "10.250.1.2";    // the remote's first adapter, lab-vpn
constexpr char HomeAddress[] = "10.250.2.2";   // its second, lab-home
constexpr char LivingRoom[] = "10.250.2.11";   // both protocols
constexpr char Bedroom[] = "10.250.2.12";      // HTTP only
constexpr char Impostor[] = "10.250.2.13";     // answers naming the Living Room's address
constexpr char GuestRoom[] = "10.250.2.14";    // a TV asleep until woken, answering no searches
constexpr char VpnBroadcast[] = "10.250.1.255";
constexpr char HomeBroadcast[] = "10.250.2.255";

struct Adapter {
    std::wstring name;
    std::string address;
    bool operator==(const Adapter&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Adapter& a) { return out << ToAnsi(a.name) << " " << a.address; }

// The machine's adapters other than loopback with their IPv4 addresses,
// in the system's order.
std::vector<Adapter> Adapters()
{
    std::vector<Adapter> adapters;
    ULONG size = 64 * 1024;
    std::vector<std::uint8_t> buffer(size);
    auto* first = reinterpret_cast<PIP_ADAPTER_ADDRESSES>(buffer.data());
    if (GetAdaptersAddresses(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST, nullptr, first, &size) !=
        NO_ERROR)
        return {{L"(the adapters could not be read)", ""}};
    for (auto* a = first; a; a = a->Next) {
        if (a->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(u->Address.lpSockaddr)->sin_addr, text, sizeof text);
            adapters.push_back({a->FriendlyName, text});
        }
    }
    return adapters;
}

// A file the test network's tools write (a capture, a player's log), read
// through Wine's drive Z:.
std::string WindowsPath(const std::string& unixPath)
{
    std::string path = "Z:" + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::vector<std::string> LinesOf(const std::string& unixPath)
{
    std::ifstream in(WindowsPath(unixPath), std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A UDP datagram over IPv4 as it left an adapter, read from its Ethernet
// frame.
struct Datagram {
    std::string linkTo;   // the frame's destination, "ff:ff:ff:ff:ff:ff" for a broadcast
    std::string from, to;
    std::uint16_t fromPort = 0, toPort = 0;
    std::string payload;
};

std::ostream& operator<<(std::ostream& out, const Datagram& d)
{
    return out << d.linkTo << " " << d.from << ":" << d.fromPort << " > " << d.to << ":" << d.toPort << " ("
               << d.payload.size() << " bytes)";
}

std::uint32_t Read32(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;   // tcpdump writes in this machine's byte order
}

std::uint16_t Read16BigEndian(const std::string& bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) << 8 | static_cast<std::uint8_t>(bytes[at + 1]));
}

std::string DottedAt(const std::string& bytes, std::size_t at)
{
    return std::to_string(static_cast<std::uint8_t>(bytes[at])) + "." +
           std::to_string(static_cast<std::uint8_t>(bytes[at + 1])) + "." +
           std::to_string(static_cast<std::uint8_t>(bytes[at + 2])) + "." +
           std::to_string(static_cast<std::uint8_t>(bytes[at + 3]));
}

// The UDP datagrams of a capture file (tcpdump's -w format on an Ethernet
// adapter); other packets, and a packet cut short, are left out.
std::vector<Datagram> DatagramsOf(const std::string& unixPath)
{
    std::ifstream in(WindowsPath(unixPath), std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::size_t FileHeader = 24, PacketHeader = 16, Ethernet = 14;
    std::vector<Datagram> datagrams;
    // Microsecond or nanosecond time stamps; Ethernet frames.
    if (file.size() < FileHeader || (Read32(file, 0) != 0xa1b2c3d4 && Read32(file, 0) != 0xa1b23c4d) ||
        Read32(file, 20) != 1)
        return datagrams;
    for (std::size_t at = FileHeader; at + PacketHeader <= file.size();) {
        std::size_t length = Read32(file, at + 8);
        if (length > file.size() - at - PacketHeader) break;   // still being written
        std::string frame = file.substr(at + PacketHeader, length);
        at += PacketHeader + length;
        if (frame.size() < Ethernet + 20 || Read16BigEndian(frame, 12) != 0x0800) continue;
        std::size_t ip = Ethernet, ipHeader = (static_cast<std::uint8_t>(frame[ip]) & 0x0F) * 4u;
        if (frame[ip + 9] != 17 || frame.size() < ip + ipHeader + 8) continue;
        std::size_t udp = ip + ipHeader, udpLength = Read16BigEndian(frame, udp + 4);
        if (udpLength < 8 || frame.size() < udp + udpLength) continue;
        Datagram d;
        static constexpr char Hex[] = "0123456789abcdef";
        for (std::size_t i = 0; i < 6; ++i) {
            if (i > 0) d.linkTo += ':';
            d.linkTo += Hex[static_cast<std::uint8_t>(frame[i]) >> 4];
            d.linkTo += Hex[static_cast<std::uint8_t>(frame[i]) & 0xF];
        }
        d.from = DottedAt(frame, ip + 12);
        d.to = DottedAt(frame, ip + 16);
        d.fromPort = Read16BigEndian(frame, udp);
        d.toPort = Read16BigEndian(frame, udp + 2);
        d.payload = frame.substr(udp + 8, udpLength - 8);
        datagrams.push_back(d);
    }
    return datagrams;
}

class HomeNetwork : public AppTest {
protected:
    void SetUp() override
    {
        // The guard: nothing of this test may run on the machine's own
        // network.
        char run[MAX_PATH] = {};
        ASSERT_NE(GetEnvironmentVariableA("TAVELIN_TEST_NETWORK", run, sizeof run), 0u)
            << "refused: this test runs only inside its test network, started by tools/netlab-run";
        ASSERT_EQ(Adapters(), (std::vector<Adapter>{{L"lab-vpn", VpnAddress}, {L"lab-home", HomeAddress}}))
            << "refused: these are not the adapters of the test network";
        ASSERT_EQ(GetEnvironmentVariableA(DiscoveryTargetVariable, nullptr, 0), 0u)
            << "the search must go to the players' group here";
        ASSERT_EQ(GetEnvironmentVariableA(WakeTargetVariable, nullptr, 0), 0u)
            << "the wake packet must go to the adapters' broadcast addresses here";
        m_run = run;
        AppTest::SetUp();
    }

    std::vector<std::string> Capture(const char* adapter) { return LinesOf(m_run + "/" + adapter + ".capture"); }
    std::vector<Datagram> Captured(const char* adapter) { return DatagramsOf(m_run + "/" + adapter + ".pcap"); }
    std::vector<std::string> Log(const char* player) { return LinesOf(m_run + "/player-" + player + ".log"); }

    // True when the player's log has a line matching `pattern`, waiting
    // while the window's messages are pumped.
    bool Logged(const char* player, const std::string& pattern, int limitMs = 15000)
    {
        std::regex wanted(pattern);
        return PumpUntil(
            [&] {
                auto lines = Log(player);
                return std::any_of(lines.begin(), lines.end(),
                                   [&](const std::string& l) { return std::regex_search(l, wanted); });
            },
            limitMs);
    }

    // A window as shipped, searching the players' group, waking players
    // through the adapters' broadcast addresses and reaching players on
    // their own ports; each menu it shows is recorded and answered by
    // `choose`.
    std::unique_ptr<FrmMain> Open()
    {
        FrmMain::Seams seams = TestSeams(8080);
        seams.httpPort = L"8060";
        seams.discovery = Discovery::Seams{};
        seams.wake = PlayerWake::Seams{};
        seams.showMenu = [this](HMENU menu, HWND, POINT) -> UINT {
            menus.push_back(ReadMenu(menu));
            return choose ? choose(menus.back()) : 0;
        };
        auto form = std::make_unique<FrmMain>(seams);
        EXPECT_TRUE(form->Show(SW_SHOWNOACTIVATE));
        return form;
    }

    // F3, then the menu of its search.
    std::vector<ShownItem> Find(FrmMain& form)
    {
        std::size_t before = menus.size();
        PostMessageA(form.hwnd(), WM_KEYDOWN, VK_F3, 0);
        EXPECT_TRUE(PumpUntil([&] { return menus.size() > before; }, 60000));
        return menus.size() > before ? menus.back() : std::vector<ShownItem>{};
    }

    static UINT IdOf(const std::vector<ShownItem>& items, const std::wstring& text)
    {
        for (const auto& item : items)
            if (item.text == text) return item.id;
        return 0;
    }

    std::string m_run;
    std::vector<std::vector<ShownItem>> menus;
    std::function<UINT(const std::vector<ShownItem>&)> choose;
};

// A search as captured: "IP <source>.<port> > <the players' group>.1900: UDP, ..."
std::regex SearchFrom(const std::string& address)
{
    auto escaped = [](const std::string& text) { return std::regex_replace(text, std::regex("\\."), "\\."); };
    std::string dotted = escaped(address), group = escaped(PlayerGroupAddress);
    return std::regex("^IP " + dotted + "\\.[0-9]+ > " + group + "\\.1900: UDP");
}

std::size_t CountMatching(const std::vector<std::string>& lines, const std::regex& pattern)
{
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_search(l, pattern); }));
}

TEST_F(HomeNetwork, F3SearchesFromEachAdapterAndListsBothPlayers)
{
    auto form = Open();
    std::vector<ShownItem> items = Find(*form);
    ASSERT_GE(items.size(), 2u);
    std::vector<std::wstring> found;
    for (std::size_t i = 2; i < items.size(); ++i) found.push_back(items[i].text);
    std::sort(found.begin(), found.end());
    // The impostor's answer names another player's address: it is not
    // listed, and the player it names is listed once.
    EXPECT_EQ(found, (std::vector<std::wstring>{L"Bedroom - " + FromAnsi(Bedroom),
                                                L"Living Room - " + FromAnsi(LivingRoom)}));

    // Every player heard the search on the home network, from the home
    // adapter's address.
    for (const char* player : {"a", "b", "c"})
        EXPECT_TRUE(Logged(player, std::string("^discovery: answered a search from ") + HomeAddress + ":")) << player;

    // One search left each adapter, to the players' group from that
    // adapter's address, although the multicast route names the first.
    EXPECT_TRUE(PumpUntil([&] { return CountMatching(Capture("lab-vpn"), SearchFrom(VpnAddress)) == 1; }));
    EXPECT_TRUE(PumpUntil([&] { return CountMatching(Capture("lab-home"), SearchFrom(HomeAddress)) == 1; }));
    // Nothing else went out on the network where no player lives: no
    // search from the home address, no name look-up, nothing at all.
    PumpFor(500);
    EXPECT_EQ(Capture("lab-vpn").size(), 1u) << testing::PrintToString(Capture("lab-vpn"));
}

TEST_F(HomeNetwork, AnAnswerNamingAnotherPlayersAddressIsIgnored)
{
    // The search of the shipped program, read by USN: the impostor's
    // answer (sent from its own address, naming the Living Room's) is not
    // taken, though it came.
    Discovery discovery;
    std::vector<FoundPlayer> found;
    bool done = false;
    discovery.Done = [&](const std::vector<FoundPlayer>& players) {
        found = players;
        done = true;
    };
    ASSERT_TRUE(discovery.Start());
    ASSERT_TRUE(PumpUntil([&] { return done; }, 60000));
    EXPECT_TRUE(Logged("c", std::string("^discovery: answered a search from ") + HomeAddress + ":"));

    std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.address < y.address; });
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].address, FromAnsi(LivingRoom));
    EXPECT_EQ(found[0].usn, "uuid:roku:ecp:" + DefaultSerial(LivingRoom));
    EXPECT_EQ(found[0].name, L"Living Room");
    EXPECT_EQ(found[1].address, FromAnsi(Bedroom));
    EXPECT_EQ(found[1].usn, "uuid:roku:ecp:" + DefaultSerial(Bedroom));
    EXPECT_EQ(found[1].name, L"Bedroom");
    for (const auto& player : found) EXPECT_NE(player.usn, "uuid:roku:ecp:" + DefaultSerial(Impostor));
    // Nobody asked the impostor for its name.
    auto impostor = Log("c");
    EXPECT_EQ(CountMatching(impostor, std::regex("device-info")), 0u) << testing::PrintToString(impostor);
}

TEST_F(HomeNetwork, ChoosingAPlayerConnectsFromTheHomeAdapter)
{
    auto form = Open();
    const std::string from = std::string(" opened from ") + HomeAddress + ":";

    // The Living Room speaks the line protocol: "Connect" takes it.
    choose = [](const std::vector<ShownItem>& items) { return IdOf(items, L"Living Room - " + FromAnsi(LivingRoom)); };
    Find(*form);
    EXPECT_EQ(TextOf(*form, FrmMain::IdText1), FromAnsi(LivingRoom));
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Disconnect");
    EXPECT_TRUE(Logged("a", "^connection [0-9]+" + from));
    Click(Control(*form, FrmMain::IdButton0));
    EXPECT_TRUE(Logged("a", "^received: press back$"));

    // The Bedroom has no line protocol: "Connect" goes on to HTTP.
    Click(Control(*form, FrmMain::IdLabel5));
    ASSERT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Connect");
    choose = [](const std::vector<ShownItem>& items) { return IdOf(items, L"Bedroom - " + FromAnsi(Bedroom)); };
    Find(*form);
    EXPECT_EQ(TextOf(*form, FrmMain::IdText1), FromAnsi(Bedroom));
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Disconnect");
    Click(Control(*form, FrmMain::IdButton0));
    EXPECT_TRUE(Logged("b", "^received: POST /keypress/Back$"));
    EXPECT_TRUE(Logged("b", "^connection [0-9]+ \\(HTTP\\)" + from));
    // No connection of either came from elsewhere.
    std::regex opened(" opened from ");
    for (const char* player : {"a", "b"}) {
        auto lines = Log(player);
        EXPECT_EQ(CountMatching(lines, opened), CountMatching(lines, std::regex(from))) << testing::PrintToString(lines);
    }

    // The network where no player lives saw the two searches and nothing
    // else: no connection tried there.
    PumpFor(500);
    auto vpn = Capture("lab-vpn");
    EXPECT_EQ(vpn.size(), 2u) << testing::PrintToString(vpn);
    EXPECT_EQ(CountMatching(vpn, SearchFrom(VpnAddress)), 2u) << testing::PrintToString(vpn);
}

// A TV asleep on the home network, its MAC stored by an earlier
// connection: "Power on" sends the wake packet to the broadcast address of
// each adapter's network; the TV hears it on the home network, wakes, and
// the remote connects from the home adapter and sends PowerOn.
TEST_F(HomeNetwork, PowerOnWakesASleepingTvByBroadcast)
{
    const std::wstring tv = FromAnsi(GuestRoom);
    const std::string mac = DefaultMac(GuestRoom);
    RecentPlayers::RecordConnection(tv, L"Guest Room TV");
    RecentPlayers::RecordMac(tv, FromAnsi(mac));
    auto form = Open();
    ModMain::SetText(Control(*form, FrmMain::IdText1), tv);
    choose = [](const std::vector<ShownItem>& items) { return IdOf(items, L"Power on\tShift+P"); };
    PostMessageA(form->hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(form->hwnd()), MAKELPARAM(40, 300));
    ASSERT_TRUE(PumpUntil([&] { return !menus.empty(); }));
    ASSERT_NE(IdOf(menus.back(), L"Power on\tShift+P"), 0u) << testing::PrintToString(menus.back());

    ASSERT_TRUE(Logged("d", "^received: POST /keypress/PowerOn$", 30000)) << testing::PrintToString(Log("d"));
    EXPECT_TRUE(Logged("d", "^power: on$"));
    EXPECT_TRUE(PumpUntil([&] { return TextOf(*form, FrmMain::IdLabel5) == L"Disconnect"; }));
    // It heard the packet sent from the home adapter's address, woke, and
    // took the connection from there.
    auto log = Log("d");
    EXPECT_EQ(CountMatching(log, std::regex("^wake: a wake packet for " + mac + " from " + HomeAddress + ":")), 1u)
        << testing::PrintToString(log);
    EXPECT_EQ(CountMatching(log, std::regex("^power: Ready")), 1u) << testing::PrintToString(log);
    EXPECT_EQ(CountMatching(log, std::regex(" opened from ")),
              CountMatching(log, std::regex(std::string(" opened from ") + HomeAddress + ":")))
        << testing::PrintToString(log);

    // On the wire: one wake packet left each adapter, to the broadcast
    // address of its network (an Ethernet broadcast), port 9, from the
    // adapter's own address, with the packet's exact bytes. The network
    // where no player lives got its packet too and nothing else.
    const std::string packet = WakePacketBytes(*ParseMacAddress(FromAnsi(mac)));
    auto toWakePort = [&](const char* adapter) {
        std::vector<Datagram> wakes;
        for (const Datagram& d : Captured(adapter))
            if (d.toPort == WakePort) wakes.push_back(d);
        return wakes;
    };
    struct Expected {
        const char* adapter;
        const char* from;
        const char* to;
    };
    for (const Expected& e : {Expected{"lab-home", HomeAddress, HomeBroadcast}, Expected{"lab-vpn", VpnAddress, VpnBroadcast}}) {
        SCOPED_TRACE(e.adapter);
        ASSERT_TRUE(PumpUntil([&] { return !toWakePort(e.adapter).empty(); }));
        auto wakes = toWakePort(e.adapter);
        ASSERT_EQ(wakes.size(), 1u) << testing::PrintToString(wakes);
        EXPECT_EQ(wakes[0].linkTo, "ff:ff:ff:ff:ff:ff");
        EXPECT_EQ(wakes[0].from, e.from);
        EXPECT_EQ(wakes[0].to, e.to);
        EXPECT_EQ(wakes[0].payload, packet);
    }
    PumpFor(500);
    auto vpn = Capture("lab-vpn");
    EXPECT_EQ(vpn.size(), 1u) << testing::PrintToString(vpn);
}

}  // namespace

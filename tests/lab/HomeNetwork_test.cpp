// The remote on a home network: run by tools/netlab-run inside the remote's
// namespace of a test network, with two adapters (the first on a network
// where no player lives, the second on the home network) and three
// simulated players on the home network in namespaces of their own. The
// search goes to the players' multicast group, as in the shipped program.
// What the remote's adapters send is captured there and read here.
//
// Before anything is sent, each test checks that it runs inside its test
// network (its only adapters are the test network's own), and refuses
// otherwise.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "app/AppTestSupport.h"
#include "app/MenuItems.h"
#include "PlayerCore.h"
#include "players/Discovery.h"

namespace {

using namespace apptest;

// The test network of tools/netlab.
constexpr char VpnAddress[] = "10.250.1.2";    // the remote's first adapter, lab-vpn
constexpr char HomeAddress[] = "10.250.2.2";   // its second, lab-home
constexpr char LivingRoom[] = "10.250.2.11";   // both protocols
constexpr char Bedroom[] = "10.250.2.12";      // HTTP only
constexpr char Impostor[] = "10.250.2.13";     // answers naming the Living Room's address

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

// The lines of a file the test network's tools write (a capture, a
// player's log), read through Wine's drive Z:.
std::vector<std::string> LinesOf(const std::string& unixPath)
{
    std::string path = "Z:" + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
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
        m_run = run;
        AppTest::SetUp();
    }

    std::vector<std::string> Capture(const char* adapter) { return LinesOf(m_run + "/" + adapter + ".capture"); }
    std::vector<std::string> Log(const char* player) { return LinesOf(m_run + "/player-" + player + ".log"); }

    // True when the player's log has a line matching `pattern`, waiting
    // while the window's messages are pumped.
    bool Logged(const char* player, const std::string& pattern)
    {
        std::regex wanted(pattern);
        return PumpUntil([&] {
            auto lines = Log(player);
            return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return std::regex_search(l, wanted); });
        });
    }

    // A window as shipped, searching the players' group and reaching
    // players on their own ports; each menu it shows is recorded and
    // answered by `choose`.
    std::unique_ptr<FrmMain> Open()
    {
        FrmMain::Seams seams = TestSeams(8080);
        seams.httpPort = L"8060";
        seams.discovery = Discovery::Seams{};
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

// A search as captured: "IP <source>.<port> > 239.255.255.250.1900: UDP, ..."
std::regex SearchFrom(const std::string& address)
{
    std::string dotted = std::regex_replace(address, std::regex("\\."), "\\.");
    return std::regex("^IP " + dotted + "\\.[0-9]+ > 239\\.255\\.255\\.250\\.1900: UDP");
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

}  // namespace

// The player's keys by mouse in the players menu, and "Power on" waking a
// player that sleeps too deeply to answer: simulated players (their core in
// threads of this program) on loopback, the real menu handed to the menu
// seam, and the wake packets caught at a loopback receiver beside the
// sleeping player's own wake port.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "SimulatedPlayers.h"
#include "app/RemoteKeyboard.h"
#include "players/RecentPlayers.h"
#include "players/WakePacket.h"
#include "support/Ansi.h"

namespace {

using namespace apptest;

// The player keys' part of a menu: each item's text, an item of a submenu
// after the submenu's name and " > ".
std::vector<std::wstring> PlayerKeyItems(HMENU menu, std::map<std::wstring, UINT>& ids)
{
    std::vector<std::wstring> items;
    auto text = [](HMENU m, int i) {
        wchar_t buffer[128] = {};
        GetMenuStringW(m, static_cast<UINT>(i), buffer, 127, MF_BYPOSITION);
        return std::wstring(buffer);
    };
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        if (HMENU sub = GetSubMenu(menu, i)) {
            for (int j = 0; j < GetMenuItemCount(sub); ++j) {
                std::wstring t = text(menu, i) + L" > " + text(sub, j);
                ids[t] = GetMenuItemID(sub, j);
                items.push_back(t);
            }
            continue;
        }
        UINT id = GetMenuItemID(menu, i);
        if (id < FrmMain::IdPlayerKey0 || id >= FrmMain::IdPlayerKey0 + PlayerPower::MaxPlayerKeys) continue;
        ids[text(menu, i)] = id;
        items.push_back(text(menu, i));
    }
    return items;
}

// Shift+P typed on the remote's surface: the character with Shift down in
// the thread's keyboard state, as the keyboard reads it.
void ShiftP(FrmMain& form)
{
    BYTE state[256] = {};
    GetKeyboardState(state);
    state[VK_SHIFT] |= 0x80;
    SetKeyboardState(state);
    SendMessageW(form.hwnd(), WM_CHAR, L'P', 0);
    state[VK_SHIFT] &= 0x7F;
    SetKeyboardState(state);
}

class PlayerKeysMenu : public AppTest {
protected:
    // A window whose line port refuses, so players are reached through
    // HTTP at `httpPort`; its wake packets go to `wakeTargets`.
    std::unique_ptr<FrmMain> Open(std::uint16_t httpPort, std::vector<WakeTarget> wakeTargets = {})
    {
        FrmMain::Seams seams = TestSeams(UnusedPort());
        seams.httpPort = std::to_wstring(httpPort);
        if (!wakeTargets.empty()) seams.wake.targets = [wakeTargets] { return wakeTargets; };
        seams.showMenu = [this](HMENU menu, HWND, POINT) -> UINT {
            std::map<std::wstring, UINT> ids;
            menus.push_back(PlayerKeyItems(menu, ids));
            if (pick.empty()) return 0;
            auto it = ids.find(pick);
            EXPECT_NE(it, ids.end()) << "no item " << ToAnsi(pick);
            pick.clear();
            return it == ids.end() ? 0 : it->second;
        };
        auto form = std::make_unique<FrmMain>(seams);
        EXPECT_TRUE(form->Show(SW_SHOWNOACTIVATE));
        ModMain::SetText(Control(*form, FrmMain::IdText1), L"127.0.0.1");
        return form;
    }
    // Opens the players menu (choosing `item`, when given) and returns its
    // player keys.
    std::vector<std::wstring> Menu(FrmMain& form, const std::wstring& item = L"")
    {
        pick = item;
        std::size_t before = menus.size();
        PostMessageA(form.hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(form.hwnd()), MAKELPARAM(40, 300));
        EXPECT_TRUE(PumpUntil([&] { return menus.size() > before; }));
        return menus.empty() ? std::vector<std::wstring>{} : menus.back();
    }
    void Connect(FrmMain& form)
    {
        Click(Control(form, FrmMain::IdLabel5));
        ASSERT_EQ(TextOf(form, FrmMain::IdLabel5), L"Disconnect");
    }
    std::wstring Status(FrmMain& form) { return TextOf(form, FrmMain::IdLabel4); }

    std::vector<std::vector<std::wstring>> menus;
    std::wstring pick;
};

const std::vector<std::wstring> EveryPlayerHas = {L"Power on\tShift+P", L"Power off\tP", L"Volume up\t+",
                                                  L"Volume down\t-", L"Mute\tM"};

// The TV's own items come with is-tv, Find remote with supports-find-remote;
// each chosen item is its key on the wire.
TEST_F(PlayerKeysMenu, TheMenuOffersWhatThePlayerHas)
{
    struct Case {
        const char* name;
        bool tv, findRemote;
        std::vector<std::wstring> more;
        std::wstring choose;
        std::string sent;
    };
    const std::vector<std::wstring> tvItems = {L"Channel up", L"Channel down", L"Input > Tuner", L"Input > HDMI 1",
                                               L"Input > HDMI 2", L"Input > HDMI 3", L"Input > HDMI 4",
                                               L"Input > AV 1"};
    std::vector<std::wstring> tvAndFind = tvItems;
    tvAndFind.push_back(L"Find remote");
    const Case cases[] = {
        {"a player", false, false, {}, L"Volume up\t+", "VolumeUp"},
        {"a player that finds its remote", false, true, {L"Find remote"}, L"Find remote", "FindRemote"},
        {"a TV", true, false, tvItems, L"Input > HDMI 2", "InputHDMI2"},
        {"a TV that finds its remote", true, true, tvAndFind, L"Channel down", "ChannelDown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearSettings();
        Players players;
        PlayerOptions o;
        o.address = "127.0.0.1";
        o.port = 0;
        o.httpPort = 0;
        o.httpOnly = true;
        o.tv = c.tv;
        o.findRemote = c.findRemote;
        Player& player = players.Add(o);
        auto form = Open(player.HttpPort());
        // Not connected, and no MAC known: nothing of the player's.
        EXPECT_TRUE(Menu(*form).empty());
        Connect(*form);
        // The MAC that wakes it is stored with the recent player.
        EXPECT_EQ(RecentPlayers::StoredMac(L"127.0.0.1"), L"02:00:7f:00:00:01");
        std::vector<std::wstring> expected = EveryPlayerHas;
        expected.insert(expected.end(), c.more.begin(), c.more.end());
        EXPECT_EQ(Menu(*form, c.choose), expected);
        EXPECT_TRUE(PumpUntil([&] { return players.Reported("127.0.0.1", "received: POST /keypress/" + c.sent); }));
        EXPECT_EQ(Status(*form), L"Status: Connected");
        // Power off by mouse: the display goes off (Ready).
        Menu(*form, L"Power off\tP");
        EXPECT_TRUE(PumpUntil([&] { return players.Reported("127.0.0.1", "power: Ready"); }));
    }
}

// Over the line protocol the menu has none of them; Shift+P says so as
// before.
TEST_F(PlayerKeysMenu, NoneThroughTheLineProtocol)
{
    LoopbackPlayer player("Porch\r\n>");
    FrmMain::Seams seams = TestSeams(player.Port());
    seams.showMenu = [this](HMENU menu, HWND, POINT) -> UINT {
        std::map<std::wstring, UINT> ids;
        menus.push_back(PlayerKeyItems(menu, ids));
        return 0;
    };
    FrmMain form(seams);
    ASSERT_TRUE(form.Show(SW_SHOWNOACTIVATE));
    ModMain::SetText(Control(form, FrmMain::IdText1), L"127.0.0.1");
    Connect(form);
    EXPECT_TRUE(Menu(form).empty());
    ShiftP(form);
    EXPECT_TRUE(PumpUntil([&] { return Status(form) == RemoteKeyboard::NoMeaningInLineMode(L"Power on"); }));
}

// A player asleep: the stored MAC offers "Power on" for the address in the
// box; choosing it sends the wake packet (its exact bytes at the loopback
// receiver), the player wakes, the remote connects and sends PowerOn.
class Wake : public PlayerKeysMenu {
protected:
    void SetUp() override
    {
        PlayerKeysMenu::SetUp();
        PlayerOptions o;
        o.address = "127.0.0.1";
        o.port = 0;
        o.httpPort = 0;
        o.httpOnly = true;
        o.tv = true;
        o.deepSleep = true;
        o.wakePort = 0;
        o.discoveryPort = 0;
        sleeping = &players.Add(o);
        mac = *ParseMacAddress(FromAnsi(sleeping->Mac()));
        receiver.reset(socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP));
        BindToLoopback(receiver.get());
        u_long on = 1;
        ioctlsocket(receiver.get(), FIONBIO, &on);
    }
    std::vector<WakeTarget> Targets()
    {
        return {{"127.0.0.1", BoundPort(receiver.get()), "127.0.0.1"},
                {"127.0.0.1", sleeping->WakePort(), "127.0.0.1"}};
    }
    std::vector<std::string> Received()
    {
        std::vector<std::string> got;
        char buffer[512];
        int n = 0;
        while ((n = recv(receiver.get(), buffer, sizeof buffer, 0)) >= 0) got.emplace_back(buffer, n);
        return got;
    }
    bool Reported(const std::string& line) { return players.Reported("127.0.0.1", line); }

    apptest::WinsockSession winsock;
    Players players;
    Player* sleeping = nullptr;
    MacAddress mac{};
    UniqueSocket receiver;
};

TEST_F(Wake, PowerOnWakesAStoredPlayerThenConnectsAndTurnsItOn)
{
    auto form = Open(sleeping->HttpPort(), Targets());
    // Asleep, it does not answer "Connect".
    Click(Control(*form, FrmMain::IdLabel5));
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Connect");
    // Unknown MAC: no "Power on", and Shift+P says why.
    EXPECT_TRUE(Menu(*form).empty());
    ShiftP(*form);
    EXPECT_TRUE(PumpUntil([&] { return Status(*form) == PlayerPower::UnknownMacStatus(L"127.0.0.1"); }));

    // The MAC an earlier connection stored.
    RecentPlayers::RecordConnection(L"127.0.0.1", L"Guest Room");
    RecentPlayers::RecordMac(L"127.0.0.1", FromAnsi(sleeping->Mac()));
    EXPECT_EQ(Menu(*form, L"Power on\tShift+P"), (std::vector<std::wstring>{L"Power on\tShift+P"}));
    ASSERT_TRUE(PumpUntil([&] { return Reported("received: POST /keypress/PowerOn"); }, 20000));
    EXPECT_EQ(Received(), std::vector<std::string>{WakePacketBytes(mac)});
    EXPECT_TRUE(Reported("power: Ready (display off)"));
    EXPECT_TRUE(PumpUntil([&] { return Reported("power: on"); }));
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Disconnect");
    EXPECT_TRUE(PumpUntil([&] { return Status(*form) == L"Status: Connected"; }));
    // Connected, the menu has the TV's keys.
    EXPECT_EQ(Menu(*form).size(), EveryPlayerHas.size() + 8);
}

// Connected, "Power off" puts it to deep sleep; "Power on" then gets no
// answer, so it wakes the player with the MAC its device-info gave at
// connect, connects again and turns it on.
TEST_F(Wake, PowerOnAfterPowerOffWakesTheConnectedPlayer)
{
    auto form = Open(sleeping->HttpPort(), Targets());
    // Woken once by hand, as a packet from elsewhere would.
    SendWakePackets(mac, {{"127.0.0.1", sleeping->WakePort(), "127.0.0.1"}});
    ASSERT_TRUE(PumpUntil([&] { return Reported("power: Ready"); }));
    Connect(*form);
    EXPECT_EQ(RecentPlayers::StoredMac(L"127.0.0.1"), FromAnsi(sleeping->Mac()));
    // Its display comes on, then it goes off to sleep.
    Menu(*form, L"Power on\tShift+P");
    ASSERT_TRUE(PumpUntil([&] { return Reported("power: on"); }));
    EXPECT_TRUE(Received().empty());   // it answered: no wake packet
    Menu(*form, L"Power off\tP");
    ASSERT_TRUE(PumpUntil([&] { return Reported("power: deep sleep"); }));
    Menu(*form, L"Power on\tShift+P");
    ASSERT_TRUE(PumpUntil([&] { return players.Count("127.0.0.1", "power: on") == 2; }, 30000));
    EXPECT_EQ(Received(), std::vector<std::string>{WakePacketBytes(mac)});
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Disconnect");
    EXPECT_TRUE(PumpUntil([&] { return Status(*form) == L"Status: Connected"; }));
}

// A MAC from a discovery answer's WAKEUP header serves a player never
// connected to; one that stays asleep ends the wake with a line saying so.
TEST_F(Wake, AMacFromASearchAndAPlayerThatDoesNotWake)
{
    FrmMain::Seams seams = TestSeams(UnusedPort());
    seams.httpPort = std::to_wstring(sleeping->HttpPort());
    seams.discovery.targets = {{"127.0.0.1", sleeping->DiscoveryPort()}};
    seams.discovery.collectMs = 500;
    // Only the receiver: the player never hears the packet.
    std::vector<WakeTarget> onlyReceiver = {Targets()[0]};
    seams.wake.targets = [onlyReceiver] { return onlyReceiver; };
    seams.wake.answerWithinMs = 1500;
    seams.showMenu = [this](HMENU menu, HWND, POINT) -> UINT {
        std::map<std::wstring, UINT> ids;
        menus.push_back(PlayerKeyItems(menu, ids));
        auto it = ids.find(pick);
        pick.clear();
        return it == ids.end() ? 0 : it->second;
    };
    FrmMain form(seams);
    ASSERT_TRUE(form.Show(SW_SHOWNOACTIVATE));
    ModMain::SetText(Control(form, FrmMain::IdText1), L"127.0.0.1");
    PostMessageA(form.hwnd(), WM_KEYDOWN, VK_F3, 0);
    ASSERT_TRUE(PumpUntil([&] { return !menus.empty(); }));
    EXPECT_EQ(Menu(form, L"Power on\tShift+P"), (std::vector<std::wstring>{L"Power on\tShift+P"}));
    EXPECT_TRUE(PumpUntil([&] { return Status(form) == PlayerPower::WakingStatus; }));
    EXPECT_TRUE(PumpUntil([&] { return Status(form) == PlayerPower::NotWokenStatus(L"127.0.0.1"); }));
    EXPECT_EQ(Received(), std::vector<std::string>{WakePacketBytes(mac)});
    EXPECT_EQ(TextOf(form, FrmMain::IdLabel5), L"Connect");
    // The line stays past the timer's ticks.
    PumpFor(1200);
    EXPECT_EQ(Status(form), PlayerPower::NotWokenStatus(L"127.0.0.1"));
}

}  // namespace

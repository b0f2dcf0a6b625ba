// The window's players menu: F3 and a right click on the surface find
// players, the menu lists them (or says none answered) with the recent
// players, and choosing one connects to it. The menu is read as the
// system would show it: the window hands the real HMENU to its menu seam,
// which reads its items and answers with the chosen command.
#include <gtest/gtest.h>

#include "AppTestSupport.h"

#include "MenuItems.h"
#include "SimulatedPlayers.h"

namespace {

using namespace apptest;

class PlayersMenu : public AppTest {
protected:
    // A window whose line connections go to `port` and whose searches go to
    // `targets`; each menu it shows is recorded and answered by `choose`.
    std::unique_ptr<FrmMain> Open(std::uint16_t port, std::vector<DiscoveryTarget> targets,
                                  std::uint16_t httpPort = 0)
    {
        FrmMain::Seams seams = TestSeams(port);
        if (httpPort) seams.httpPort = std::to_wstring(httpPort);
        seams.discovery.targets = std::move(targets);
        seams.discovery.collectMs = 1500;
        seams.showMenu = [this](HMENU menu, HWND owner, POINT) -> UINT {
            EXPECT_TRUE(IsWindow(owner));
            menus.push_back(ReadMenu(menu));
            return choose ? choose(menus.back()) : 0;
        };
        auto form = std::make_unique<FrmMain>(seams);
        EXPECT_TRUE(form->Show(SW_SHOWNOACTIVATE));
        return form;
    }

    // Pumps until the window has shown `count` menus in all.
    bool WaitForMenus(std::size_t count)
    {
        return PumpUntil([&] { return menus.size() >= count; }, 60000);
    }

    static UINT IdOf(const std::vector<ShownItem>& items, const std::wstring& text)
    {
        for (const auto& item : items)
            if (item.text == text) return item.id;
        ADD_FAILURE() << "no item " << ToAnsi(text);
        return 0;
    }

    std::vector<std::vector<ShownItem>> menus;
    std::function<UINT(const std::vector<ShownItem>&)> choose;
};

// Names from the network show as written: "&" doubled so it is no
// underline mark, a tab as a space so it starts no column.
TEST(PlayersMenuItems, NamesShowAsWritten)
{
    using Item = ::PlayersMenu::MenuItem;
    std::vector<FoundPlayer> found = {{"uuid:a", L"10.0.0.2", 8060, L"Den & Study\tTV", {}},
                                      {"uuid:b", L"10.0.0.3", 8060, L"&&\t&", {}}};
    std::vector<RecentPlayer> recent = {{L"10.0.0.4", L"Tab\there & there", {}}, {L"10.0.0.5", L"", {}}};
    std::vector<Item> expected = {
        {FrmMain::IdFindPlayers, L"Find players\tF3", true},
        {0, L"", false},
        {FrmMain::IdFoundPlayer0, L"Den && Study TV - 10.0.0.2", true},
        {FrmMain::IdFoundPlayer0 + 1, L"&&&& && - 10.0.0.3", true},
        {0, L"", false},
        {0, L"Recent players", false},
        {FrmMain::IdRecentPlayer0, L"Tab here && there - 10.0.0.4", true},
        {FrmMain::IdRecentPlayer0 + 1, L"10.0.0.5", true},
    };
    EXPECT_EQ(::PlayersMenu::Items(&found, recent), expected);
}

const ShownItem FindItem{FrmMain::IdFindPlayers, L"Find players\tF3", true};
const ShownItem Separator{0, L"-", false};

TEST_F(PlayersMenu, F3FindsThreePlayersAndChoosingOneConnectsToIt)
{
    Players players;
    Player& one = players.Add("127.0.0.1", "Living Room");
    Player& two = players.Add("127.0.0.2", "Den & Study", false, one.HttpPort());
    Player& three = players.Add("127.0.0.3", "Kitchen", false, one.HttpPort());
    // A fourth answers with another HTTP port than the remote's: its answer
    // is ignored.
    Player& other = players.Add("127.0.0.4", "Elsewhere");
    // The remote's line port is that of the second player; the first player
    // is searched twice and listed once.
    auto form = Open(two.Port(),
                     {{"127.0.0.1", one.DiscoveryPort()}, {"127.0.0.2", two.DiscoveryPort()},
                      {"127.0.0.3", three.DiscoveryPort()}, {"127.0.0.1", one.DiscoveryPort()},
                      {"127.0.0.4", other.DiscoveryPort()}},
                     one.HttpPort());
    choose = [](const std::vector<ShownItem>& items) { return IdOf(items, L"Den && Study - 127.0.0.2"); };

    // F3 in the address box, where the focus usually is.
    PostMessageA(Control(*form, FrmMain::IdText1), WM_KEYDOWN, VK_F3, 0);
    ASSERT_TRUE(WaitForMenus(1));
    std::vector<ShownItem> items = menus[0];
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0], FindItem);
    EXPECT_EQ(items[1], Separator);
    // The players in the order their answers came; each once.
    std::vector<std::wstring> found;
    for (std::size_t i = 2; i < items.size(); ++i) {
        EXPECT_EQ(items[i].id, FrmMain::IdFoundPlayer0 + i - 2);
        EXPECT_TRUE(items[i].enabled);
        found.push_back(items[i].text);
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::wstring>{L"Den && Study - 127.0.0.2", L"Kitchen - 127.0.0.3",
                                                L"Living Room - 127.0.0.1"}));

    // The chosen one is in the address box and connected, as by "Connect".
    EXPECT_EQ(TextOf(*form, FrmMain::IdText1), L"127.0.0.2");
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Disconnect");
    // Its first connection fetched its name; the second is the line protocol.
    EXPECT_TRUE(PumpUntil([&] { return players.Reported("127.0.0.2", "connection 2 opened from"); }));
    // The back arrow goes back there too.
    Click(Control(*form, FrmMain::IdButton0));
    EXPECT_TRUE(PumpUntil([&] { return players.Reported("127.0.0.2", "received: press back"); }));
    EXPECT_EQ(StoredValue("RokuIP"), "127.0.0.2");
    // The connection and the name it gave are the first recent player.
    EXPECT_EQ(StoredValue("RecentIP1"), "127.0.0.2");
    EXPECT_TRUE(PumpUntil([&] { return StoredValue("RecentName1") == "Den & Study"; }));

    // F3 on the window itself searches again; the recent player follows the
    // players found.
    menus.clear();
    choose = nullptr;
    PostMessageA(form->hwnd(), WM_KEYDOWN, VK_F3, 0);
    ASSERT_TRUE(WaitForMenus(1));
    items = menus[0];
    ASSERT_EQ(items.size(), 8u);
    EXPECT_EQ(items[5], Separator);
    EXPECT_EQ(items[6], (ShownItem{0, L"Recent players", false}));
    EXPECT_EQ(items[7], (ShownItem{FrmMain::IdRecentPlayer0, L"Den && Study - 127.0.0.2", true}));
}

TEST_F(PlayersMenu, AFoundPlayerWithHttpOnlyIsReachedThroughHttp)
{
    Players players;
    Player& player = players.Add("127.0.0.3", "Kitchen", true);
    // Nothing takes key lines there, so "Connect" goes on to HTTP.
    auto form = Open(UnusedPort(), {{"127.0.0.3", player.DiscoveryPort()}}, player.HttpPort());
    choose = [](const std::vector<ShownItem>& items) { return IdOf(items, L"Kitchen - 127.0.0.3"); };
    PostMessageA(form->hwnd(), WM_KEYDOWN, VK_F3, 0);
    ASSERT_TRUE(WaitForMenus(1));
    EXPECT_EQ(TextOf(*form, FrmMain::IdText1), L"127.0.0.3");
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Disconnect");
    EXPECT_EQ(TextOf(*form, FrmMain::IdText2), L"Kitchen");
    EXPECT_EQ(StoredValue("RecentIP1"), "127.0.0.3");
    EXPECT_EQ(StoredValue("RecentName1"), "Kitchen");
    Click(Control(*form, FrmMain::IdButton0 + 6));
    EXPECT_TRUE(PumpUntil([&] { return players.Reported("127.0.0.3", "received: POST /keypress/Select"); }));
    // The back arrow goes back.
    Click(Control(*form, FrmMain::IdButton0));
    EXPECT_TRUE(PumpUntil([&] { return players.Reported("127.0.0.3", "received: POST /keypress/Back"); }));
}

TEST_F(PlayersMenu, RightClickFindsNobodyAndSaysSo)
{
    auto form = Open(UnusedPort(), {{"127.0.0.1", UnusedPort()}});
    // The first menu offers the search; choosing it shows the result.
    choose = [](const std::vector<ShownItem>& items) { return items.size() == 1 ? items[0].id : 0; };
    PostMessageA(form->hwnd(), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(20, 300));
    PostMessageA(form->hwnd(), WM_RBUTTONUP, 0, MAKELPARAM(20, 300));
    ASSERT_TRUE(WaitForMenus(2));
    EXPECT_EQ(menus[0], (std::vector<ShownItem>{FindItem}));
    std::vector<ShownItem> expected = {
        FindItem,
        Separator,
        {0, L"No players found", false},
        {0, L"Type the player's address in the Roku IP box", false},
    };
    EXPECT_EQ(menus[1], expected);
    // Nothing chosen: no connection was tried, no search runs by itself.
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Connect");
    PumpFor(2000);
    EXPECT_EQ(menus.size(), 2u);
}

// A search that ends while a menu is open (whose own loop runs the
// window's messages) shows its result once that menu has closed, never
// inside it.
TEST_F(PlayersMenu, ASearchEndingWhileAMenuIsOpenShowsAfterItCloses)
{
    auto form = Open(UnusedPort(), {{"127.0.0.1", UnusedPort()}});
    int depth = 0, deepest = 0;
    choose = [&](const std::vector<ShownItem>&) -> UINT {
        deepest = std::max(deepest, ++depth);
        if (menus.size() == 1) PumpFor(3000);   // open past the search's end
        --depth;
        return 0;
    };
    PostMessageA(form->hwnd(), WM_KEYDOWN, VK_F3, 0);
    PostMessageA(form->hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(form->hwnd()), MAKELPARAM(40, 300));
    ASSERT_TRUE(WaitForMenus(2));
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(menus[0], (std::vector<ShownItem>{FindItem}));
    EXPECT_EQ(menus[1].size(), 4u);   // the search's: nobody answered
}

TEST_F(PlayersMenu, RecentPlayersSurviveARestartAndConnect)
{
    for (const wchar_t* a : {L"10.0.0.1", L"10.0.0.2", L"10.0.0.3", L"127.0.0.1", L"10.0.0.4", L"10.0.0.5"})
        RecentPlayers::RecordConnection(a);
    {
        // A connection through "Connect" records the player and its name.
        LoopbackPlayer player("Porch\r\n>");
        auto form = Open(player.Port(), {});
        ModMain::SetText(Control(*form, FrmMain::IdText1), L"127.0.0.1");
        Click(Control(*form, FrmMain::IdLabel5));
        ASSERT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Disconnect");
        ASSERT_TRUE(PumpUntil([&] { return StoredValue("RecentName1") == "Porch"; }));
    }

    // A new window reads the list back: most recent first, five kept.
    LoopbackPlayer player("Porch\r\n>");
    auto form = Open(player.Port(), {});
    ModMain::SetText(Control(*form, FrmMain::IdText1), L"");
    choose = [](const std::vector<ShownItem>& items) { return IdOf(items, L"Porch - 127.0.0.1"); };
    PostMessageA(form->hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(form->hwnd()), MAKELPARAM(40, 300));
    ASSERT_TRUE(WaitForMenus(1));
    std::vector<ShownItem> expected = {
        FindItem,
        Separator,
        {0, L"Recent players", false},
        {FrmMain::IdRecentPlayer0, L"Porch - 127.0.0.1", true},
        {FrmMain::IdRecentPlayer0 + 1, L"10.0.0.5", true},
        {FrmMain::IdRecentPlayer0 + 2, L"10.0.0.4", true},
        {FrmMain::IdRecentPlayer0 + 3, L"10.0.0.3", true},
        {FrmMain::IdRecentPlayer0 + 4, L"10.0.0.2", true},
    };
    EXPECT_EQ(menus[0], expected);
    EXPECT_EQ(TextOf(*form, FrmMain::IdText1), L"127.0.0.1");
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Disconnect");
    EXPECT_TRUE(PumpUntil([&] { return player.Accepted(); }));
}

}  // namespace

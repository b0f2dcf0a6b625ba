// The apps menu: its items for a list (a table), and the window against
// the simulated player and small peers: F4 and "Apps" in the players menu
// open it, "Loading apps..." gives way to the list with its icons, a
// choice launches, the list and icons are remembered per player, and each
// kind of answer (odd entries, an empty list, no XML, a refusal in Limited
// mode, icons that are no image or too large, silence) shows as it should,
// never as a failure.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "AppTestSupport.h"
#include "PlayerApps.h"
#include "PlayerCore.h"
#include "app/AppsMenu.h"
#include "players/HttpPeer.h"
#include "support/Ansi.h"

namespace {

using namespace apptest;
using Item = ::PlayersMenu::MenuItem;

TEST(AppsMenuItems, EachListGivesItsItems)
{
    using Apps = std::vector<PlayerApp>;
    const UINT A = AppsMenu::IdApp0, I = AppsMenu::IdInput0;
    const Apps mixed = {{L"12", L"Netflix", false},
                        {L"tvinput.hdmi1", L"HDMI 1", true},
                        {L"837", L"Tom & Jerry\tTV", false},
                        {L"tvinput.dtv", L"Antenna TV", true}};
    const Apps inputsOnly = {{L"tvinput.hdmi1", L"HDMI 1", true}};
    const Apps none;
    struct Case {
        const char* what;
        const Apps* list;
        bool loading;
        std::vector<Item> items;
        std::vector<int> entries;
    };
    const Case cases[] = {
        {"apps, then the inputs under their heading", &mixed, false,
         {{A, L"Netflix", true}, {A + 1, L"Tom && Jerry TV", true}, {0, L"", false}, {0, L"Inputs", false},
          {I, L"HDMI 1", true}, {I + 1, L"Antenna TV", true}},
         {0, 2, -1, -1, 1, 3}},
        {"inputs only", &inputsOnly, true,
         {{0, L"No apps", false}, {0, L"", false}, {0, L"Inputs", false}, {I, L"HDMI 1", true}}, {-1, -1, -1, 0}},
        {"an empty list", &none, false, {{0, L"No apps", false}}, {-1}},
        {"none yet, asked for", nullptr, true, {{0, L"Loading apps...", false}}, {-1}},
        {"none, and none coming", nullptr, false, {{0, L"Apps not available", false}}, {-1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> entries;
        EXPECT_EQ(AppsMenu::Items(c.list, c.loading, &entries), c.items);
        EXPECT_EQ(entries, c.entries);
    }
}

// One item of a menu as shown, with what its bitmap holds.
struct ShownItem {
    UINT id;
    std::wstring text;
    bool enabled;
    enum Picture { NoBitmap, Blank, Icon } picture;
    int side;   // the bitmap's width and height
    bool operator==(const ShownItem&) const = default;
};

void PrintTo(const ShownItem& item, std::ostream* out)
{
    const char* pictures[] = {"", " [blank]", " [icon]"};
    *out << item.id << " \"" << ToAnsi(item.text) << "\"" << (item.enabled ? "" : " (disabled)")
         << pictures[item.picture];
}

ShownItem::Picture PictureOf(HBITMAP bitmap, int& side)
{
    side = 0;
    if (!bitmap) return ShownItem::NoBitmap;
    DIBSECTION dib{};
    if (GetObject(bitmap, sizeof dib, &dib) != sizeof dib || !dib.dsBm.bmBits) return ShownItem::NoBitmap;
    side = dib.dsBm.bmWidth;
    const auto* bits = static_cast<const std::uint8_t*>(dib.dsBm.bmBits);
    std::size_t size = static_cast<std::size_t>(dib.dsBm.bmWidthBytes) * static_cast<std::size_t>(dib.dsBm.bmHeight);
    return std::any_of(bits, bits + size, [](std::uint8_t b) { return b != 0; }) ? ShownItem::Icon : ShownItem::Blank;
}

std::vector<ShownItem> ReadMenu(HMENU menu)
{
    std::vector<ShownItem> items;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[256] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_STRING | MIIM_STATE | MIIM_FTYPE | MIIM_BITMAP;
        info.dwTypeData = text;
        info.cch = 255;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        if (info.fType & MFT_SEPARATOR) {
            items.push_back({0, L"-", false, ShownItem::NoBitmap, 0});
            continue;
        }
        int side = 0;
        ShownItem::Picture picture = PictureOf(info.hbmpItem, side);
        items.push_back({info.wID, text, !(info.fState & MFS_GRAYED), picture, side});
    }
    return items;
}

const std::wstring LineRefused = L"Status: Error: 10061 - Connection refused.";

class AppsWindow : public AppTest {
protected:
    // A window whose line port refuses and whose HTTP port is `httpPort`.
    // Each menu it shows is recorded; a menu that says "Loading apps..."
    // stays open until the window closes it, any other is answered by
    // `choose` (nothing chosen without one).
    std::unique_ptr<FrmMain> Open(std::uint16_t httpPort, unsigned timeoutMs = 5000)
    {
        FrmMain::Seams seams = TestSeams(UnusedPort());
        seams.httpPort = std::to_wstring(httpPort);
        seams.httpTimeoutMs = timeoutMs;
        seams.showMenu = [this](HMENU menu, HWND, POINT at) -> UINT {
            menus.push_back(ReadMenu(menu));
            places.push_back(at);
            m_ended = false;
            struct Depth {
                int& depth;
                explicit Depth(int& d, int& deepest) : depth(d) { deepest = std::max(deepest, ++depth); }
                ~Depth() { --depth; }
            } inside(m_depth, deepest);
            bool loading = std::any_of(menus.back().begin(), menus.back().end(),
                                       [](const ShownItem& i) { return i.text == AppsMenu::LoadingText; });
            if (loading || keepOpen) {
                // Open until the window ends it, as the system's menu would be.
                EXPECT_TRUE(PumpUntil([&] { return m_ended; }, 10000));
                return 0;
            }
            // Open a while, the window's messages running.
            if (holdMs) PumpFor(holdMs);
            return choose ? choose(menus.back()) : 0;
        };
        seams.discovery.collectMs = 300;
        seams.endMenu = [this] { m_ended = true; };
        auto form = std::make_unique<FrmMain>(seams);
        EXPECT_TRUE(form->Show(SW_SHOWNOACTIVATE));
        ModMain::SetText(Control(*form, FrmMain::IdText1), L"127.0.0.1");
        return form;
    }
    void Connect(FrmMain& form)
    {
        Click(Control(form, FrmMain::IdLabel5));
        ASSERT_EQ(TextOf(form, FrmMain::IdLabel5), L"Disconnect");
    }
    // F4 on the surface, and its menus run.
    void PressF4(FrmMain& form)
    {
        PostMessageW(form.hwnd(), WM_KEYDOWN, VK_F4, 1);
        ModMain::PumpMessages();
    }
    std::wstring Status(FrmMain& form) { return TextOf(form, FrmMain::IdLabel4); }

    static UINT IdOf(const std::vector<ShownItem>& items, const std::wstring& text)
    {
        for (const auto& item : items)
            if (item.text == text) return item.id;
        ADD_FAILURE() << "no item " << ToAnsi(text);
        return 0;
    }

    apptest::WinsockSession m_winsock;
    std::vector<std::vector<ShownItem>> menus;
    std::vector<POINT> places;
    std::function<UINT(const std::vector<ShownItem>&)> choose;
    bool keepOpen = false;
    int holdMs = 0;
    int deepest = 0;   // the most menus open at once

private:
    bool m_ended = false;
    int m_depth = 0;
};

// The simulated player on 127.0.0.1, HTTP only, in a thread of the test.
class SimulatedPlayer {
public:
    explicit SimulatedPlayer(PlayerOptions options = {})
    {
        options.port = 0;
        options.httpPort = 0;
        options.httpOnly = true;
        m_player = std::make_unique<::Player>(options, [this](std::string_view line) {
            std::lock_guard lock(m_mutex);
            m_lines.emplace_back(line);
        });
        std::string error;
        EXPECT_TRUE(m_player->Listen(error)) << error;
        m_thread = std::thread([this] { m_player->Run(); });
    }
    ~SimulatedPlayer()
    {
        m_player->Stop();
        m_thread.join();
    }
    std::uint16_t Port() const { return m_player->HttpPort(); }
    // The lines reported that start with `start`.
    std::size_t Count(const std::string& start)
    {
        std::lock_guard lock(m_mutex);
        return static_cast<std::size_t>(std::count_if(m_lines.begin(), m_lines.end(), [&](const std::string& l) {
            return l.rfind(start, 0) == 0;
        }));
    }

private:
    ::WinsockSession m_winsock;
    std::unique_ptr<::Player> m_player;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

ShownItem AppItem(UINT id, const wchar_t* text, int side = 16) { return {id, text, true, ShownItem::Icon, side}; }
const ShownItem Separator{0, L"-", false, ShownItem::NoBitmap, 0};
const ShownItem InputsHeading{0, L"Inputs", false, ShownItem::NoBitmap, 0};

TEST_F(AppsWindow, F4ShowsTheSimulatedPlayersAppsWithIconsAndAChoiceLaunchesIt)
{
    SimulatedPlayer player;
    auto form = Open(player.Port());
    Connect(*form);
    choose = [](const std::vector<ShownItem>& items) { return IdOf(items, L"YouTube"); };
    PressF4(*form);
    ASSERT_TRUE(PumpUntil([&] { return player.Count("active app: 837 (YouTube)") == 1; }));

    // First what it had (nothing), then, once the list and its icons came,
    // the whole menu in the same place.
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus[0], (std::vector<ShownItem>{{0, L"Loading apps...", false, ShownItem::NoBitmap, 0}}));
    const UINT A = AppsMenu::IdApp0, I = AppsMenu::IdInput0;
    const std::vector<ShownItem> full = {
        AppItem(A, L"Netflix"),          AppItem(A + 1, L"YouTube"),   AppItem(A + 2, L"Hulu"),
        AppItem(A + 3, L"Prime Video"),  AppItem(A + 4, L"The Roku Channel"),
        Separator,                       InputsHeading,
        AppItem(I, L"HDMI 1"),           AppItem(I + 1, L"Antenna TV"),
    };
    EXPECT_EQ(menus[1], full);
    EXPECT_EQ(places[0].x, places[1].x);
    EXPECT_EQ(places[0].y, places[1].y);
    EXPECT_EQ(player.Count("received: POST /launch/837"), 1u);
    EXPECT_EQ(player.Count("received: GET /query/icon/"), 7u);
    ASSERT_TRUE(PumpUntil([&] { return Status(*form) == L"Status: Connected"; }));

    // Again, from the players menu's "Apps": the remembered list shows at
    // once, the list is asked for again, the icons are not.
    choose = [](const std::vector<ShownItem>& items) -> UINT {
        for (const auto& item : items)
            if (item.text == L"Apps\tF4") return item.id;
        return IdOf(items, L"Antenna TV");
    };
    PostMessageW(form->hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(form->hwnd()), MAKELPARAM(40, 300));
    ASSERT_TRUE(PumpUntil([&] { return player.Count("active app: tvinput.dtv (Antenna TV)") == 1; }));
    ASSERT_EQ(menus.size(), 4u);
    EXPECT_EQ(menus[3], full);
    EXPECT_EQ(player.Count("received: GET /query/apps"), 2u);
    EXPECT_EQ(player.Count("received: GET /query/icon/"), 7u);
}

// What the player answers to the list and the icons, and what the menu and
// the status line then show.
struct AnswerCase {
    const char* what;
    std::string list;                                 // the answer to GET /query/apps ("" for none)
    std::function<std::string(const std::string&)> icon;   // to GET /query/icon/<id>, by id
    std::vector<ShownItem> items;                     // the menu once the wait has ended
    std::wstring status;
};

std::string Png() { return Answer(200, "OK", PngIcon(), "Content-Type: image/png\r\n"); }

TEST_F(AppsWindow, EachAnswerOfThePlayerShowsAsItShould)
{
    const UINT A = AppsMenu::IdApp0, I = AppsMenu::IdInput0;
    const std::string limited = Answer(403, "Forbidden", LimitedModeText);
    const AnswerCase cases[] = {
        {"apps and an input, odd attributes, one icon that is no image",
         Answer(200, "OK",
                "<apps><app id=\"1\" type=\"appl\" subtype=\"ndka\" version=\"1\">One &amp; Two</app>"
                "<app type=\"tvin\" id=\"tvinput.hdmi1\" ui-location=\"x\">HDMI 1</app>"
                "<app id=\"2\" type=\"appl\"/><app id=\"m\" type=\"menu\">Gone</app></apps>"),
         [](const std::string& id) { return id == "2" ? Answer(200, "OK", "<html>no</html>") : Png(); },
         {AppItem(A, L"One && Two"), {A + 1, L"2", true, ShownItem::Blank, 16}, Separator, InputsHeading,
          AppItem(I, L"HDMI 1")},
         L"Status: Connected"},
        {"icons too large, missing or refused",
         Answer(200, "OK", "<apps><app id=\"1\">Big</app><app id=\"2\">Lost</app><app id=\"3\">No</app></apps>"),
         [](const std::string& id) {
             if (id == "1") return Answer(200, "OK", std::string(MaxIconBytes + 1, 'x'));
             return id == "2" ? Answer(404, "Not Found") : Answer(403, "Forbidden");
         },
         {{A, L"Big", true, ShownItem::Blank, 16}, {A + 1, L"Lost", true, ShownItem::Blank, 16},
          {A + 2, L"No", true, ShownItem::Blank, 16}},
         L"Status: Connected"},
        {"an empty list", Answer(200, "OK", "<apps/>"), nullptr, {{0, L"No apps", false, ShownItem::NoBitmap, 0}},
         L"Status: Connected"},
        {"not XML", Answer(200, "OK", "Netflix, YouTube"), nullptr,
         {{0, L"Apps not available", false, ShownItem::NoBitmap, 0}}, L"Status: Connected"},
        {"refused in Limited mode", limited, nullptr, {{0, L"Apps not available", false, ShownItem::NoBitmap, 0}},
         HttpPlayerLink::LimitedStatus},
        {"refused as Limited with 400", Answer(400, "Bad Request", LimitedModeText), nullptr,
         {{0, L"Apps not available", false, ShownItem::NoBitmap, 0}}, HttpPlayerLink::LimitedStatus},
        {"silent for longer than the wait", "", nullptr,
         {{0, L"Apps not available", false, ShownItem::NoBitmap, 0}},
         L"Status: Error: 10060 - Connection timed out."},
    };
    for (const AnswerCase& c : cases) {
        SCOPED_TRACE(c.what);
        menus.clear();
        // Each answer ends its connection, so the peer, which serves one
        // connection at a time, takes the next.
        HttpPeer peer([&](const std::string& request, int) {
            if (request.rfind("GET /query/device-info ", 0) == 0)
                return HttpPeer::Reply{Answer(200, "OK", "<device-info/>"), true};
            if (request.rfind("GET /query/apps ", 0) == 0) return HttpPeer::Reply{c.list, !c.list.empty()};
            std::string id = request.substr(16, request.find(' ', 16) - 16);
            return HttpPeer::Reply{c.icon ? c.icon(id) : Answer(404, "Not Found"), true};
        });
        auto form = Open(peer.Port());
        Connect(*form);
        PressF4(*form);
        ASSERT_TRUE(PumpUntil([&] { return menus.size() == 2; }, 8000));
        EXPECT_EQ(menus[1], c.items);
        EXPECT_EQ(Status(*form), c.status);
        EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Disconnect");
    }
}

// A search that ends while the apps menu is open shows its menu once the
// apps menu has closed, never inside it.
TEST_F(AppsWindow, ASearchEndingWhileTheAppsMenuIsOpenWaitsForIt)
{
    SimulatedPlayer player;
    auto form = Open(player.Port());
    Connect(*form);
    holdMs = 1000;
    PostMessageW(form->hwnd(), WM_KEYDOWN, VK_F3, 1);
    PressF4(*form);
    ASSERT_TRUE(PumpUntil([&] { return menus.size() == 3; }));
    EXPECT_EQ(deepest, 1);
    EXPECT_EQ(menus[1][0], AppItem(AppsMenu::IdApp0, L"Netflix"));
    EXPECT_EQ(menus[2][0].text, L"Find players\tF3");
}

// F4 without a connection does nothing; over the line protocol, which has
// no apps, the status line says so; the players menu offers "Apps" only
// through HTTP.
TEST_F(AppsWindow, F4OutsideHttpOpensNoMenu)
{
    LoopbackPlayer linePlayer("Den\r\n>");
    FrmMain::Seams seams = TestSeams(linePlayer.Port());
    std::vector<std::vector<ShownItem>> shown;
    seams.showMenu = [&](HMENU menu, HWND, POINT) -> UINT {
        shown.push_back(ReadMenu(menu));
        return 0;
    };
    FrmMain form(seams);
    ASSERT_TRUE(form.Show(SW_SHOWNOACTIVATE));
    ModMain::SetText(Control(form, FrmMain::IdText1), L"127.0.0.1");
    PressF4(form);
    PumpFor(100);
    EXPECT_TRUE(shown.empty());

    Click(Control(form, FrmMain::IdLabel5));
    ASSERT_EQ(TextOf(form, FrmMain::IdLabel5), L"Disconnect");
    PressF4(form);
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(TextOf(form, FrmMain::IdLabel4), L"Status: The apps menu has no meaning in line mode.");
    PostMessageW(form.hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(form.hwnd()), MAKELPARAM(40, 300));
    ModMain::PumpMessages();
    ASSERT_EQ(shown.size(), 1u);
    for (const auto& item : shown[0]) EXPECT_NE(item.text, L"Apps\tF4");
}

// The menu follows the window's DPI: the icons come at the small icon's
// size for it, decoded again from the bytes kept, not fetched again.
TEST_F(AppsWindow, IconsFollowTheWindowsDpi)
{
    SimulatedPlayer player;
    auto form = Open(player.Port());
    Connect(*form);
    PressF4(*form);
    ASSERT_TRUE(PumpUntil([&] { return menus.size() == 2; }));
    EXPECT_EQ(menus[1][0].side, 16);
    RECT r{};
    GetWindowRect(form->hwnd(), &r);
    SendMessageW(form->hwnd(), 0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&r));
    PressF4(*form);
    ASSERT_TRUE(PumpUntil([&] { return menus.size() == 3; }));
    EXPECT_EQ(menus[2][0], AppItem(AppsMenu::IdApp0, L"Netflix", 32));
    EXPECT_EQ(player.Count("received: GET /query/icon/"), 7u);
}

}  // namespace

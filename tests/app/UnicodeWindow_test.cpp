// Text outside the system code page through the window: a player's name in
// Japanese, Cyrillic and an emoji shown in the name box, listed among the
// found and the recent players and read back after a restart, and typed
// text sent to the player as percent-encoded UTF-8.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "SimulatedPlayers.h"
#include "players/HttpPeer.h"

namespace {

using namespace apptest;

const std::wstring Name = L"\u5c45\u9593 \u0413\u043e\u0441\u0442\u0438\u043d\u0430\u044f \U0001F600";
const std::string NameUtf8 = "\xE5\xB1\x85\xE9\x96\x93 \xD0\x93\xD0\xBE\xD1\x81\xD1\x82\xD0\xB8\xD0\xBD\xD0\xB0\xD1\x8F "
                             "\xF0\x9F\x98\x80";

bool IsDeviceInfo(const std::string& request) { return request.rfind("GET /query/device-info ", 0) == 0; }

// A settings value read as UTF-16.
std::wstring StoredText(const wchar_t* name)
{
    wchar_t data[512] = {};
    DWORD size = sizeof data - sizeof(wchar_t);
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Orvanel\\Tavelin", name, RRF_RT_REG_SZ, nullptr, data, &size) !=
        ERROR_SUCCESS)
        return L"<missing>";
    return data;
}

std::vector<std::wstring> MenuTexts(HMENU menu)
{
    std::vector<std::wstring> texts;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t text[256] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), text, 255, MF_BYPOSITION);
        texts.push_back(text);
    }
    return texts;
}

class Unicode : public AppTest {
protected:
    // A window whose line port refuses and whose HTTP port is `httpPort`;
    // the menus it shows are recorded.
    std::unique_ptr<FrmMain> Open(std::uint16_t httpPort, std::vector<DiscoveryTarget> targets = {})
    {
        FrmMain::Seams seams = TestSeams(UnusedPort());
        seams.httpPort = std::to_wstring(httpPort);
        seams.discovery.targets = std::move(targets);
        seams.discovery.collectMs = 1500;
        seams.showMenu = [this](HMENU menu, HWND, POINT) -> UINT {
            menus.push_back(MenuTexts(menu));
            return 0;
        };
        auto form = std::make_unique<FrmMain>(seams);
        EXPECT_TRUE(form->Show(SW_SHOWNORMAL));
        ModMain::SetText(Control(*form, FrmMain::IdText1), L"127.0.0.1");
        return form;
    }

    apptest::WinsockSession winsock;
    std::vector<std::vector<std::wstring>> menus;
};

bool Lists(const std::vector<std::wstring>& menu, const std::wstring& item)
{
    return std::find(menu.begin(), menu.end(), item) != menu.end();
}

TEST_F(Unicode, APlayersNameOutsideTheCodePageIsShownListedAndStored)
{
    HttpPeer peer([](const std::string& request, int) {
        return HttpPeer::Reply{IsDeviceInfo(request) ? Answer(200, "OK",
                                                              "<device-info><user-device-name>" + NameUtf8 +
                                                                  "</user-device-name></device-info>")
                                                     : Ok()};
    });
    {
        auto form = Open(peer.Port());
        Click(Control(*form, FrmMain::IdLabel5));
        ASSERT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Disconnect");
        EXPECT_EQ(TextOf(*form, FrmMain::IdText2), Name);
        EXPECT_EQ(StoredText(L"RecentName1"), Name);
        EXPECT_EQ(StoredText(L"RecentIP1"), L"127.0.0.1");
        EXPECT_EQ(StoredValue("RokuIP"), "127.0.0.1");
    }
    // After a restart the menu lists it by its name.
    auto form = Open(peer.Port());
    PostMessageW(form->hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(form->hwnd()), MAKELPARAM(40, 300));
    ASSERT_TRUE(PumpUntil([&] { return !menus.empty(); }));
    EXPECT_TRUE(Lists(menus[0], Name + L" - 127.0.0.1")) << testing::PrintToString(menus[0]);
}

TEST_F(Unicode, AFoundPlayersNameOutsideTheCodePageIsListed)
{
    Players players;
    Player& player = players.Add("127.0.0.2", NameUtf8);
    auto form = Open(player.HttpPort(), {{"127.0.0.2", player.DiscoveryPort()}});
    PostMessageW(form->hwnd(), WM_KEYDOWN, VK_F3, 0);
    ASSERT_TRUE(PumpUntil([&] { return !menus.empty(); }, 60000));
    EXPECT_TRUE(Lists(menus[0], Name + L" - 127.0.0.2")) << testing::PrintToString(menus[0]);
}

// Characters typed in text entry arrive as UTF-16 code units; one outside
// the basic plane comes as two, which make one key.
TEST_F(Unicode, TypedTextGoesToThePlayerAsPercentEncodedUtf8)
{
    HttpPeer peer([](const std::string& request, int) {
        return HttpPeer::Reply{IsDeviceInfo(request) ? Answer(200, "OK", "<device-info></device-info>") : Ok()};
    });
    auto form = Open(peer.Port());
    Click(Control(*form, FrmMain::IdLabel5));
    ASSERT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Disconnect");
    SetFocus(form->hwnd());
    PostMessageW(form->hwnd(), WM_KEYDOWN, VK_F2, 0);
    for (wchar_t unit : {wchar_t(0x00E9), wchar_t(0x0436), wchar_t(0xD83D), wchar_t(0xDE00)})
        PostMessageW(form->hwnd(), WM_CHAR, unit, 0);
    ASSERT_TRUE(PumpUntil([&] { return peer.RequestCount() >= 4; }));
    PumpFor(200);
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 4u);
    const char* expected[] = {"Lit_%C3%A9", "Lit_%D0%B6", "Lit_%F0%9F%98%80"};
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(requests[1 + i].rfind(std::string("POST /keypress/") + expected[i] + " ", 0), 0u) << requests[1 + i];
}

}  // namespace

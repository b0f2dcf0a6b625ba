// The remote driven from the keyboard with real X key presses: connecting
// and sending every key without the mouse, keys that do nothing, the
// pressed face under a held key or mouse button, the focus frame, and
// Alt+F4.
#include <gtest/gtest.h>

#include "AppTestSupport.h"
#include "players/HttpPeer.h"

#include <memory>
#include <vector>

namespace {

using namespace apptest;

class Keyboard : public AppTest {
protected:
    // The window with its line port, and its HTTP port when one is given.
    std::unique_ptr<FrmMain> Open(std::uint16_t port, std::uint16_t httpPort = 0)
    {
        FrmMain::Seams seams = TestSeams(port);
        if (httpPort != 0) seams.httpPort = std::to_wstring(httpPort);
        seams.playSound = [this](LPCSTR, HMODULE, DWORD) {
            ++m_sounds;
            return TRUE;
        };
        auto form = std::make_unique<FrmMain>(seams);
        EXPECT_TRUE(form->Show(SW_SHOWNORMAL));
        SetForegroundWindow(form->hwnd());
        PumpFor(100);
        return form;
    }

    // Connects to 127.0.0.1 by a click on "Connect" and gives the remote's
    // surface the focus; false when the connect did not succeed.
    bool ConnectFromTheBox(FrmMain& form)
    {
        ModMain::SetText(Control(form, FrmMain::IdText1), L"127.0.0.1");
        Click(Control(form, FrmMain::IdLabel5));
        if (!PumpUntil([&] { return TextOf(form, FrmMain::IdLabel5) == L"Disconnect"; })) return false;
        SetFocus(form.hwnd());
        PumpFor(100);
        return true;
    }

    // Key presses as a person types them; keys that cannot be typed fail
    // the test.
    void Keys(const std::string& keys) { RunXdotool("key --delay 60 " + keys); }

    int m_sounds = 0;
};

// The pixels of a child window as the screen shows them.
std::vector<COLORREF> Shown(HWND control)
{
    RECT r{};
    GetWindowRect(control, &r);
    std::vector<COLORREF> pixels;
    HDC screen = GetDC(nullptr);
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) pixels.push_back(GetPixel(screen, x, y));
    ReleaseDC(nullptr, screen);
    return pixels;
}

// True when every pixel of `pressed` is darker than the one at rest.
bool Darker(const std::vector<COLORREF>& pressed, const std::vector<COLORREF>& rest)
{
    if (pressed.size() != rest.size() || pressed.empty()) return false;
    for (std::size_t i = 0; i < rest.size(); ++i) {
        int a = GetRValue(pressed[i]) + GetGValue(pressed[i]) + GetBValue(pressed[i]);
        int b = GetRValue(rest[i]) + GetGValue(rest[i]) + GetBValue(rest[i]);
        if (b > 0 && a >= b) return false;
    }
    return true;
}

TEST_F(Keyboard, ConnectsAndDrivesThePlayerWithoutTheMouse)
{
    LoopbackPlayer player("Roku");
    auto form = Open(player.Port());
    HWND box = Control(*form, FrmMain::IdText1);
    ModMain::SetText(box, L"127.0.0.1");
    SetFocus(box);

    // Enter in the address box connects; the filter still keeps the
    // character out of the box.
    Keys("Return");
    ASSERT_TRUE(PumpUntil([&] { return TextOf(*form, FrmMain::IdLabel5) == L"Disconnect"; }));
    EXPECT_EQ(ModMain::WindowText(box), L"127.0.0.1");

    Keys("Tab");
    ASSERT_EQ(GetFocus(), form->hwnd());
    m_sounds = 0;
    Keys("Up Down Left Right Home Return BackSpace space comma period i asterisk r");
    const std::string expected =
        "press up\r\npress down\r\npress left\r\npress right\r\npress home\r\npress select\r\n"
        "press back\r\npress pause\r\npress back\r\npress fwd\r\npress info\r\npress info\r\n"
        "press instantreplay\r\n";
    EXPECT_TRUE(PumpUntil([&] { return player.Received().size() >= expected.size(); }));
    EXPECT_EQ(player.Received(), expected);
    EXPECT_EQ(m_sounds, 13);

    // A key of the HTTP interface means nothing over the line: the status
    // line says so and nothing is sent.
    player.ClearReceived();
    Keys("m");
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel4), L"Status: Mute has no meaning in line mode.");
    PumpFor(200);
    EXPECT_EQ(player.Received(), "");

    // Shift+Tab goes back to the box, where the keys are the box's own;
    // Enter there disconnects.
    Keys("shift+Tab");
    ASSERT_EQ(GetFocus(), box);
    Keys("Up");
    Keys("Return");
    EXPECT_TRUE(PumpUntil([&] { return TextOf(*form, FrmMain::IdLabel5) == L"Connect"; }));
    EXPECT_EQ(player.Received(), "");
    EXPECT_TRUE(PumpUntil([&] { return player.PeerClosed(); }));
}

// Through the player's HTTP interface the keys the picture lacks work too,
// and F2 types text: one Lit_ key per character, Backspace and Enter as
// themselves, until Esc.
TEST_F(Keyboard, PlayerKeysAndTextEntryGoThroughHttp)
{
    WinsockSession winsock;
    HttpPeer peer([](const std::string& request, int) {
        bool info = request.rfind("GET /query/device-info ", 0) == 0;
        return HttpPeer::Reply{info ? Answer(200, "OK", "<device-info><model-name>M</model-name></device-info>")
                                    : Ok()};
    });
    auto window = Open(UnusedPort(), peer.Port());   // the line port refuses
    FrmMain& form = *window;
    ASSERT_TRUE(ConnectFromTheBox(form));
    m_sounds = 0;

    Keys("plus minus m M p P s S Up F2 a B 1 p BackSpace Return Escape Up");
    const std::vector<std::string> expected{"VolumeUp", "VolumeDown", "VolumeMute", "VolumeMute", "PowerOff",
                                            "PowerOn",  "Search",     "Search",     "Up",         "Lit_a",
                                            "Lit_B",    "Lit_1",      "Lit_p",      "Backspace",  "Enter",
                                            "Up"};
    ASSERT_TRUE(PumpUntil([&] { return peer.RequestCount() >= 1 + expected.size(); }));
    PumpFor(200);
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 1 + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(requests[1 + i].substr(0, requests[1 + i].find(' ', 5)), "POST /keypress/" + expected[i]);
    EXPECT_EQ(m_sounds, static_cast<int>(expected.size()));
}

TEST_F(Keyboard, KeysSendNothingAndSoundNothingWhileDisconnected)
{
    LoopbackPlayer player;
    auto form = Open(player.Port());
    SetFocus(form->hwnd());
    Keys("Up Return space m F2");
    EXPECT_EQ(m_sounds, 0);
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Connect");
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel4).find(L"line mode"), std::wstring::npos);

    // The same keys connected do reach the player: the silence above is
    // the remote's, not keys lost on their way to the window.
    ASSERT_TRUE(ConnectFromTheBox(*form));
    m_sounds = 0;
    Keys("Up Return space m");
    const std::string expected = "press up\r\npress select\r\npress pause\r\n";
    EXPECT_TRUE(PumpUntil([&] { return player.Received().size() >= expected.size(); }));
    EXPECT_EQ(player.Received(), expected);
    EXPECT_EQ(m_sounds, 3);
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel4), L"Status: Mute has no meaning in line mode.");
}

// Caps Lock changes nothing: a letter key means the same with the lock on
// or off, Shift alone chooses (P powers off, Shift+P on).
TEST_F(Keyboard, CapsLockChangesNoKey)
{
    WinsockSession winsock;
    HttpPeer peer([](const std::string& request, int) {
        bool info = request.rfind("GET /query/device-info ", 0) == 0;
        return HttpPeer::Reply{info ? Answer(200, "OK", "<device-info><model-name>M</model-name></device-info>")
                                    : Ok()};
    });
    auto window = Open(UnusedPort(), peer.Port());
    FrmMain& form = *window;
    ASSERT_TRUE(ConnectFromTheBox(form));

    Keys("Caps_Lock");
    bool locked = (GetKeyState(VK_CAPITAL) & 1) != 0;
    Keys("p shift+p m i");
    if ((GetKeyState(VK_CAPITAL) & 1) != 0) Keys("Caps_Lock");
    ASSERT_TRUE(locked) << "Caps Lock did not reach the window";
    const std::vector<std::string> expected{"PowerOff", "PowerOn", "VolumeMute", "Info"};
    ASSERT_TRUE(PumpUntil([&] { return peer.RequestCount() >= 1 + expected.size(); }));
    PumpFor(200);
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 1 + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(requests[1 + i].substr(0, requests[1 + i].find(' ', 5)), "POST /keypress/" + expected[i]);
}

// A player that refuses typed text ends text entry with its own line; the
// next keys are the remote's again.
TEST_F(Keyboard, ARefusalEndsTextEntryWithItsOwnLine)
{
    WinsockSession winsock;
    HttpPeer peer([](const std::string& request, int) {
        if (request.rfind("GET /query/device-info ", 0) == 0)
            return HttpPeer::Reply{Answer(200, "OK", "<device-info><model-name>M</model-name></device-info>")};
        if (request.rfind("POST /keypress/Lit_b ", 0) == 0) return HttpPeer::Reply{Answer(403, "Forbidden")};
        return HttpPeer::Reply{Ok()};
    });
    auto window = Open(UnusedPort(), peer.Port());
    FrmMain& form = *window;
    ASSERT_TRUE(ConnectFromTheBox(form));

    Keys("F2 a");
    ASSERT_TRUE(PumpUntil([&] { return peer.RequestCount() >= 2; }));
    PumpFor(1200);   // past any note's time and a few ticks of the timer
    EXPECT_EQ(TextOf(form, FrmMain::IdLabel4), RemoteKeyboard::TextEntryLine);
    Keys("b");
    EXPECT_TRUE(PumpUntil([&] { return TextOf(form, FrmMain::IdLabel4) == HttpPlayerLink::RefusedStatus; }));
    Keys("p");
    ASSERT_TRUE(PumpUntil([&] { return peer.RequestCount() >= 4; }));
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3].substr(0, requests[3].find(' ', 5)), "POST /keypress/PowerOff");
}

// A second Enter while the first connect still waits starts nothing: the
// player is asked once.
TEST_F(Keyboard, EnterConnectsOnce)
{
    WinsockSession winsock;
    HttpPeer peer([](const std::string& request, int) {
        bool info = request.rfind("GET /query/device-info ", 0) == 0;
        if (info) Sleep(1500);   // a slow player: the attempt waits
        return HttpPeer::Reply{info ? Answer(200, "OK", "<device-info><model-name>M</model-name></device-info>")
                                    : Ok()};
    });
    FrmMain::Seams seams = TestSeams(UnusedPort());
    seams.httpPort = std::to_wstring(peer.Port());
    FrmMain form(seams);
    ASSERT_TRUE(form.Show(SW_SHOWNORMAL));
    SetForegroundWindow(form.hwnd());
    HWND box = Control(form, FrmMain::IdText1);
    ModMain::SetText(box, L"127.0.0.1");
    SetFocus(box);
    Keys("Return sleep 0.5 Return");
    ASSERT_TRUE(PumpUntil([&] { return TextOf(form, FrmMain::IdLabel5) == L"Disconnect"; }));
    PumpFor(2000);
    EXPECT_EQ(peer.RequestCount(), 1u);
    EXPECT_EQ(TextOf(form, FrmMain::IdLabel5), L"Disconnect");
}

// Tab leaves the name box like the address box; the Menu key and
// Shift+F10 open the players menu on the surface and in the address box.
TEST_F(Keyboard, TabLeavesTheNameBoxAndTheMenuKeyOpensThePlayersMenu)
{
    FrmMain::Seams seams = TestSeams(UnusedPort());
    int menus = 0;
    seams.showMenu = [&](HMENU, HWND, POINT) -> UINT {
        ++menus;
        return 0;
    };
    FrmMain form(seams);
    ASSERT_TRUE(form.Show(SW_SHOWNORMAL));
    SetForegroundWindow(form.hwnd());
    HWND name = Control(form, FrmMain::IdText2), box = Control(form, FrmMain::IdText1);
    SetFocus(name);
    Keys("Tab");
    EXPECT_EQ(GetFocus(), box);
    SetFocus(name);
    Keys("shift+Tab");
    EXPECT_EQ(GetFocus(), form.hwnd());

    for (HWND where : {form.hwnd(), box}) {
        SCOPED_TRACE(where == box ? "address box" : "surface");
        SetFocus(where);
        int before = menus;
        // One menu per press, each from the message loop.
        Keys("Menu");
        PumpFor(300);
        EXPECT_EQ(menus, before + 1);
        Keys("shift+F10");
        PumpFor(300);
        EXPECT_EQ(menus, before + 2);
        EXPECT_EQ(GetFocus(), where);
    }
}

// An arrow or Backspace held down goes once per repeat of the keyboard;
// Space held goes once.
TEST_F(Keyboard, HeldArrowsAndBackspaceRepeat)
{
    LoopbackPlayer player;
    auto form = Open(player.Port());
    ASSERT_TRUE(ConnectFromTheBox(*form));
    auto count = [&](const std::string& line) {
        std::string all = player.Received();
        std::size_t n = 0;
        for (std::size_t at = all.find(line); at != std::string::npos; at = all.find(line, at + 1)) ++n;
        return n;
    };
    RunXdotool("keydown Up sleep 1.2 keyup Up");
    RunXdotool("keydown BackSpace sleep 1.2 keyup BackSpace");
    RunXdotool("keydown space sleep 1.2 keyup space");
    PumpFor(300);
    EXPECT_GT(count("press up\r\n"), 3u);
    EXPECT_GT(count("press back\r\n"), 3u);
    EXPECT_EQ(count("press pause\r\n"), 1u);
}

TEST_F(Keyboard, AKeyAreaIsDarkerWhileHeldAndThePictureAgainWhenReleased)
{
    auto form = Open(UnusedPort());
    SetFocus(form->hwnd());
    PumpFor(100);
    HWND up = Control(*form, FrmMain::IdButton0 + 2);
    const std::vector<COLORREF> rest = Shown(up);

    ASSERT_TRUE(RunXdotool("keydown Up"));
    EXPECT_TRUE(Darker(Shown(up), rest));
    RunXdotool("keyup Up");
    EXPECT_EQ(Shown(up), rest);

    // The mouse button likewise, on the key area under the pointer.
    HWND home = Control(*form, FrmMain::IdButton0 + 1);
    const std::vector<COLORREF> homeRest = Shown(home);
    RECT r{};
    GetWindowRect(home, &r);
    char move[64];
    snprintf(move, sizeof move, "mousemove %ld %ld mousedown 1", (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    RunXdotool(move);
    EXPECT_TRUE(Darker(Shown(home), homeRest));
    RunXdotool("mouseup 1");
    EXPECT_EQ(Shown(home), homeRest);
    EXPECT_EQ(Shown(up), rest);
}

TEST_F(Keyboard, TheSurfaceShowsAFocusFrameOnlyWhileItHasTheFocus)
{
    auto form = Open(UnusedPort());
    HWND box = Control(*form, FrmMain::IdText1);
    SetFocus(box);
    PumpFor(100);
    // The frame's top row: four pixels above the highest key areas, across
    // all of them.
    RECT keys{};
    for (int i = 0; i < FrmMain::ButtonCount; ++i) {
        RECT r{};
        GetWindowRect(Control(*form, FrmMain::IdButton0 + i), &r);
        UnionRect(&keys, &keys, &r);
    }
    auto topRow = [&] {
        std::vector<COLORREF> row;
        HDC screen = GetDC(nullptr);
        for (LONG x = keys.left - 4; x < keys.right + 4; ++x) row.push_back(GetPixel(screen, x, keys.top - 4));
        ReleaseDC(nullptr, screen);
        return row;
    };
    const std::vector<COLORREF> picture = topRow();
    Keys("Tab");
    ASSERT_EQ(GetFocus(), form->hwnd());
    PumpFor(100);
    const std::vector<COLORREF> framed = topRow();
    int changed = 0;
    for (std::size_t i = 0; i < picture.size(); ++i) changed += framed[i] != picture[i];
    // A dotted line: about every other pixel.
    EXPECT_GE(changed, static_cast<int>(picture.size()) / 3);
    Keys("Tab");
    ASSERT_EQ(GetFocus(), box);
    PumpFor(100);
    EXPECT_EQ(topRow(), picture);
}

TEST_F(Keyboard, AltF4ClosesTheWindowLikeTheExitMark)
{
    auto form = Open(UnusedPort());
    SetFocus(Control(*form, FrmMain::IdText1));
    Keys("alt+F4");
    EXPECT_TRUE(PumpUntil([&] { return form->hwnd() == nullptr; }));
    EXPECT_EQ(m_sounds, 1);
}

}  // namespace

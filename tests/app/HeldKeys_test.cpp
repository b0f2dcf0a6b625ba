// Keys held through HTTP: a key area held with the mouse and an arrow held
// on the keyboard go down and up at the player in pairs, a short press
// stays one keypress, and the key up follows when the press is lost (the
// mouse's capture, the focus, the window left), on disconnect and on exit;
// the line protocol keeps one line per click. Then what the player shows,
// after the connected status: following the player, and not asked while
// disconnected or minimised.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "AppTestSupport.h"
#include "SimulatedPlayers.h"
#include "app/KeyHold.h"
#include "players/PlayerSession.h"
#include "net/SocketArray.h"
#include "players/HttpPeer.h"

namespace {

using namespace apptest;

constexpr int Up = 2, Home = 1, Select = 6;
constexpr LPARAM RepeatBit = 1 << 30;

std::string RequestLine(const std::string& request) { return request.substr(0, request.find(" HTTP/1.1")); }

bool IsDeviceInfo(const std::string& request) { return request.rfind("GET /query/device-info ", 0) == 0; }

// A player's HTTP interface that takes every key and answers the question
// of what it shows with `showing` (the document's inner part).
class KeyPeer {
public:
    KeyPeer()
        : peer([this](const std::string& request, int) {
              if (IsDeviceInfo(request))
                  return HttpPeer::Reply{Answer(200, "OK", "<device-info><model-name>M</model-name></device-info>")};
              if (RequestLine(request) == "GET /query/active-app") {
                  std::lock_guard lock(mutex);
                  return HttpPeer::Reply{Answer(200, "OK", "<active-app>" + showing + "</active-app>")};
              }
              return HttpPeer::Reply{Ok()};
          })
    {
    }
    void Show(std::string inner)
    {
        std::lock_guard lock(mutex);
        showing = std::move(inner);
    }
    // The request lines, the questions of what the player shows left out.
    std::vector<std::string> Keys()
    {
        std::vector<std::string> lines;
        for (const std::string& request : peer.Requests()) {
            std::string line = RequestLine(request);
            if (line != "GET /query/active-app" && line != "GET /query/device-info") lines.push_back(line);
        }
        return lines;
    }
    std::size_t Questions()
    {
        std::size_t n = 0;
        for (const std::string& request : peer.Requests()) n += RequestLine(request) == "GET /query/active-app";
        return n;
    }

    std::mutex mutex;
    std::string showing = "<app>Roku</app>";
    HttpPeer peer;
};

class HeldKeys : public AppTest {
protected:
    // A window whose line port refuses and whose HTTP port is `httpPort`,
    // connected to 127.0.0.1; the player is asked what it shows every
    // `everyMs` (0: never).
    std::unique_ptr<FrmMain> Connected(std::uint16_t httpPort, unsigned everyMs = 0)
    {
        FrmMain::Seams seams = TestSeams(UnusedPort());
        seams.httpPort = std::to_wstring(httpPort);
        seams.activeAppEveryMs = everyMs;
        seams.playSound = [this](LPCSTR, HMODULE, DWORD) {
            ++m_sounds;
            return TRUE;
        };
        auto form = std::make_unique<FrmMain>(seams);
        EXPECT_TRUE(form->Show(SW_SHOWNOACTIVATE));
        ModMain::SetText(Control(*form, FrmMain::IdText1), L"127.0.0.1");
        Click(Control(*form, FrmMain::IdLabel5));
        EXPECT_TRUE(PumpUntil([&] { return TextOf(*form, FrmMain::IdLabel5) == L"Disconnect"; }));
        return form;
    }
    static HWND Key(FrmMain& form, int area) { return Control(form, FrmMain::IdButton0 + area); }
    static void MouseDown(HWND key) { PostMessageW(key, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2)); }
    static void MouseUp(HWND key, int x = 2, int y = 2)
    {
        PostMessageW(key, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        ModMain::PumpMessages();
    }
    static void KeyDown(FrmMain& form, WPARAM key, LPARAM flags = 1) { PostMessageW(form.hwnd(), WM_KEYDOWN, key, flags); }
    static void KeyUp(FrmMain& form, WPARAM key)
    {
        PostMessageW(form.hwnd(), WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
        ModMain::PumpMessages();
    }
    std::string Status(FrmMain& form) { return ToAnsi(TextOf(form, FrmMain::IdLabel4)); }

    apptest::WinsockSession m_winsock;
    int m_sounds = 0;
};

bool Sent(KeyPeer& player, const std::vector<std::string>& keys)
{
    return PumpUntil([&] { return player.Keys().size() >= keys.size(); }) && player.Keys() == keys;
}

// The hold's threshold, on a timer of the test's own (time passes only as
// the test says): a press let go after 100 ms, a click as people make it,
// stays a click, and a key held for 600 ms goes down at the player. A
// threshold of 20 ms fails the first, one of 3 s the second.
TEST(HoldThreshold, APressOf100MsStaysAClickAndAHoldOf600MsGoesDown)
{
    apptest::WinsockSession winsock;
    KeyPeer player;
    SocketArray sockets;
    PlayerSession::Options options;
    options.linePort = std::to_wstring(UnusedPort());
    options.http.port = player.peer.Port();
    options.http.limits.timeoutMs = 2000;
    PlayerSession session(sockets.Load(0), options);
    sockets.Events.Error = [&](std::int16_t, std::int16_t number, std::wstring&, long, const std::wstring&,
                               const std::wstring&, long, bool&) { session.LineError(number); };
    // The line port refuses; the player is reached through HTTP.
    bool refused = !session.ConnectLine(L"127.0.0.1");
    while (!refused && sockets(0).State() == sckConnecting) {
        Sleep(10);
        ModMain::PumpMessages();
    }
    ASSERT_TRUE(session.ConnectThroughHttp(L"127.0.0.1", [] {
        Sleep(5);
        ModMain::PumpMessages();
        return true;
    }));
    ASSERT_TRUE(session.TakesHeldKeys());

    std::optional<UINT> wait;
    KeyHold::Host host;
    host.startTimer = [&](UINT ms) {
        wait = ms;
        return true;
    };
    KeyHold hold(session, host);
    // A press of key area `area` that lasts `ms`: the timer's tick comes
    // before the release when the wait is no longer. True when it was held.
    auto press = [&](int area, UINT ms) {
        wait.reset();
        const unsigned number = hold.Begin(area);
        EXPECT_NE(number, 0u);
        EXPECT_TRUE(wait.has_value()) << "no timer was started";
        if (wait && *wait <= ms) hold.TimeUp();
        return hold.End(number);
    };
    EXPECT_FALSE(press(Up, 100)) << "a press of 100 ms became a hold (threshold " << wait.value_or(0) << " ms)";
    EXPECT_TRUE(press(Up, 600)) << "a hold of 600 ms stayed a click (threshold " << wait.value_or(0) << " ms)";
    EXPECT_TRUE(Sent(player, {"POST /keydown/Up", "POST /keyup/Up"}));
    session.Close();
}

TEST_F(HeldKeys, AKeyAreaHeldWithTheMouseGoesDownAndUpAndAClickStaysOneKeypress)
{
    KeyPeer player;
    auto form = Connected(player.peer.Port());
    // Held: down once the press has lasted, up at the release.
    MouseDown(Key(*form, Up));
    ASSERT_TRUE(Sent(player, {"POST /keydown/Up"}));
    EXPECT_EQ(m_sounds, 2);   // the connect's and the key's
    PumpFor(200);
    MouseUp(Key(*form, Up));
    ASSERT_TRUE(Sent(player, {"POST /keydown/Up", "POST /keyup/Up"}));
    // A click: one keypress.
    Click(Key(*form, Up));
    ASSERT_TRUE(Sent(player, {"POST /keydown/Up", "POST /keyup/Up", "POST /keypress/Up"}));
    // Held and let go outside the key area: up, and no click.
    MouseDown(Key(*form, Select));
    ASSERT_TRUE(PumpUntil([&] { return player.Keys().size() == 4; }));
    MouseUp(Key(*form, Select), -40, -40);
    PumpFor(400);
    EXPECT_EQ(player.Keys(), (std::vector<std::string>{"POST /keydown/Up", "POST /keyup/Up", "POST /keypress/Up",
                                                      "POST /keydown/Select", "POST /keyup/Select"}));
    EXPECT_EQ(m_sounds, 4);
    EXPECT_EQ(Status(*form), "Status: Connected");
}

TEST_F(HeldKeys, AnArrowHeldOnTheKeyboardGoesDownAndUpInPlaceOfItsRepeats)
{
    KeyPeer player;
    auto form = Connected(player.peer.Port());
    KeyDown(*form, VK_UP);
    ASSERT_TRUE(Sent(player, {"POST /keydown/Up"}));
    for (int i = 0; i < 5; ++i) KeyDown(*form, VK_UP, 1 | RepeatBit);
    PumpFor(200);
    KeyUp(*form, VK_UP);
    // A short press is one keypress, at its release.
    KeyDown(*form, VK_DOWN);
    KeyUp(*form, VK_DOWN);
    ASSERT_TRUE(Sent(player, {"POST /keydown/Up", "POST /keyup/Up", "POST /keypress/Down"}));
    // Home is no arrow: one keypress at once, its repeats nothing.
    KeyDown(*form, VK_HOME);
    for (int i = 0; i < 5; ++i) KeyDown(*form, VK_HOME, 1 | RepeatBit);
    PumpFor(500);
    KeyUp(*form, VK_HOME);
    PumpFor(200);
    EXPECT_EQ(player.Keys(), (std::vector<std::string>{"POST /keydown/Up", "POST /keyup/Up", "POST /keypress/Down",
                                                      "POST /keypress/Home"}));
    EXPECT_EQ(m_sounds, 4);
}

// A click whose release comes with its press (handled at once, with no
// capture and no hold) still ends the hold there was: the held arrow goes
// up before the click's keypress, and the arrow's own release sends
// nothing more.
TEST_F(HeldKeys, AClickWhileAnArrowIsHeldLetsTheArrowUpFirst)
{
    KeyPeer player;
    auto form = Connected(player.peer.Port());
    KeyDown(*form, VK_UP);
    ASSERT_TRUE(Sent(player, {"POST /keydown/Up"}));
    Click(Key(*form, Select));
    ASSERT_TRUE(Sent(player, {"POST /keydown/Up", "POST /keyup/Up", "POST /keypress/Select"}));
    EXPECT_EQ(GetCapture(), nullptr);
    KeyUp(*form, VK_UP);
    PumpFor(400);
    EXPECT_EQ(player.Keys(),
              (std::vector<std::string>{"POST /keydown/Up", "POST /keyup/Up", "POST /keypress/Select"}));
}

// A hold whose press is lost lets its key up at once; the release that
// follows sends nothing.
TEST_F(HeldKeys, ThePressLostLetsTheKeyUp)
{
    struct Case {
        const char* what;
        bool mouse;
        void (*lose)(FrmMain& form);
    };
    static HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    const Case cases[] = {
        {"the capture released", true, [](FrmMain&) { ReleaseCapture(); }},
        {"the capture taken by another window", true, [](FrmMain&) { SetCapture(other); }},
        {"the window left, by the mouse", true,
         [](FrmMain& form) { SendMessageW(form.hwnd(), WM_ACTIVATE, WA_INACTIVE, 0); }},
        {"the window left, by the keyboard", false,
         [](FrmMain& form) { SendMessageW(form.hwnd(), WM_ACTIVATE, WA_INACTIVE, 0); }},
        {"the focus lost", false, [](FrmMain& form) { SendMessageW(form.hwnd(), WM_KILLFOCUS, 0, 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyPeer player;
        auto form = Connected(player.peer.Port());
        if (c.mouse) MouseDown(Key(*form, Home));
        else KeyDown(*form, VK_LEFT);
        const std::string key = c.mouse ? "Home" : "Left";
        ASSERT_TRUE(Sent(player, {"POST /keydown/" + key}));
        c.lose(*form);
        ASSERT_TRUE(Sent(player, {"POST /keydown/" + key, "POST /keyup/" + key}));
        if (c.mouse) MouseUp(Key(*form, Home));
        else KeyUp(*form, VK_LEFT);
        ReleaseCapture();
        PumpFor(400);
        EXPECT_EQ(player.Keys(), (std::vector<std::string>{"POST /keydown/" + key, "POST /keyup/" + key}));
    }
    DestroyWindow(other);
}

TEST_F(HeldKeys, DisconnectAndExitLetTheHeldKeyUp)
{
    for (bool exit : {false, true}) {
        SCOPED_TRACE(exit ? "exit" : "disconnect");
        KeyPeer player;
        auto form = Connected(player.peer.Port());
        HWND hwnd = form->hwnd();
        KeyDown(*form, VK_RIGHT);
        ASSERT_TRUE(Sent(player, {"POST /keydown/Right"}));
        if (exit) {
            PostMessageW(hwnd, WM_CLOSE, 0, 0);
            ASSERT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
        } else {
            Click(Control(*form, FrmMain::IdLabel5));
            EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Connect");
        }
        ASSERT_TRUE(Sent(player, {"POST /keydown/Right", "POST /keyup/Right"}));
        if (!exit) KeyUp(*form, VK_RIGHT);
        PumpFor(300);
        EXPECT_EQ(player.Keys(), (std::vector<std::string>{"POST /keydown/Right", "POST /keyup/Right"}));
    }
}

TEST_F(HeldKeys, TheLineProtocolKeepsOneLinePerClick)
{
    LoopbackPlayer player("Roku");
    FrmMain::Seams seams = TestSeams(player.Port());
    FrmMain form(seams);
    ASSERT_TRUE(form.Show(SW_SHOWNOACTIVATE));
    ModMain::SetText(Control(form, FrmMain::IdText1), L"127.0.0.1");
    Click(Control(form, FrmMain::IdLabel5));
    ASSERT_EQ(TextOf(form, FrmMain::IdLabel5), L"Disconnect");
    MouseDown(Key(form, Up));
    PumpFor(700);
    MouseUp(Key(form, Up));
    ASSERT_TRUE(PumpUntil([&] { return !player.Received().empty(); }));
    PumpFor(200);
    EXPECT_EQ(player.Received(), "press up\r\n");
}

// The simulated player tells in its log how long a key was held.
TEST_F(HeldKeys, TheSimulatedPlayerLogsAHeldKey)
{
    Players players;
    Player& player = players.Add("127.0.0.1", "Den", true);
    auto form = Connected(player.HttpPort());
    MouseDown(Key(*form, Up));
    ASSERT_TRUE(PumpUntil([&] { return players.Reported("127.0.0.1", "holding Up"); }));
    MouseUp(Key(*form, Up));
    EXPECT_TRUE(PumpUntil([&] { return players.Reported("127.0.0.1", "let go of Up after "); }));
    EXPECT_TRUE(players.Reported("127.0.0.1", "received: POST /keydown/Up"));
    EXPECT_TRUE(players.Reported("127.0.0.1", "received: POST /keyup/Up"));
}

using ShownApp = HeldKeys;

TEST_F(ShownApp, TheStatusLineFollowsWhatThePlayerShows)
{
    KeyPeer player;
    player.Show("<app id=\"100\" type=\"appl\" ui-location=\"home\">Home</app>");
    auto form = Connected(player.peer.Port(), 200);
    EXPECT_TRUE(PumpUntil([&] { return Status(*form) == "Status: Connected - Home"; }));
    player.Show("<app id=\"12\" type=\"appl\" version=\"5.1.98\">Netflix</app>");
    EXPECT_TRUE(PumpUntil([&] { return Status(*form) == "Status: Connected - Netflix"; }));
    player.Show("<app id=\"12\" type=\"appl\">Netflix</app><screensaver id=\"5\" type=\"ssvr\"/>");
    EXPECT_TRUE(PumpUntil([&] { return Status(*form) == "Status: Connected - Screensaver"; }));
    // The name box keeps the player's name.
    EXPECT_EQ(TextOf(*form, FrmMain::IdText2), L"M");
}

// The simulated player: its screensaver, ended by a key, shows its home
// screen.
TEST_F(ShownApp, TheSimulatedPlayersScreensaverEndsWithAKey)
{
    Players players;
    PlayerOptions options;
    options.port = 0;
    options.httpPort = 0;
    options.name = "Den";
    options.httpOnly = true;
    options.screensaver = true;
    Player& player = players.Add(options);
    auto form = Connected(player.HttpPort(), 200);
    EXPECT_TRUE(PumpUntil([&] { return Status(*form) == "Status: Connected - Screensaver"; }));
    Click(Key(*form, Home));
    EXPECT_TRUE(PumpUntil([&] { return Status(*form) == "Status: Connected - Home"; }));
    EXPECT_EQ(TextOf(*form, FrmMain::IdText2), L"Den");
}

TEST_F(ShownApp, NotAskedWhileMinimisedOrDisconnected)
{
    KeyPeer player;
    auto form = Connected(player.peer.Port(), 100);
    ASSERT_TRUE(PumpUntil([&] { return player.Questions() >= 2; }));
    ShowWindow(form->hwnd(), SW_MINIMIZE);
    PumpFor(200);
    ASSERT_TRUE(IsIconic(form->hwnd()));
    std::size_t asked = player.Questions();
    PumpFor(700);
    EXPECT_EQ(player.Questions(), asked);
    // Restored, it asks again at once.
    ShowWindow(form->hwnd(), SW_RESTORE);
    ASSERT_TRUE(PumpUntil([&] { return player.Questions() > asked; }));
    EXPECT_TRUE(PumpUntil([&] { return Status(*form) == "Status: Connected - Home"; }));
    Click(Control(*form, FrmMain::IdLabel5));
    ASSERT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Connect");
    PumpFor(100);
    asked = player.Questions();
    PumpFor(700);
    EXPECT_EQ(player.Questions(), asked);
    EXPECT_EQ(Status(*form), "Status: Disconnected");
}

}  // namespace

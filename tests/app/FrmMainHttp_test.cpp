// The remote against a player that refuses the line protocol and takes its
// keys over HTTP: the fallback, the bytes of every key, the status lines of
// the answers, a player that closes its connections, Disconnect, and the
// cases where the HTTP interface is not there either.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "AppTestSupport.h"
#include "players/HttpPeer.h"
#include "players/PlayerKeys.h"
#include "players/RecentPlayers.h"
#include "support/Ansi.h"

namespace {

using namespace apptest;

const std::string NamedDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<device-info>\n<model-name>Roku Express</model-name>\n"
    "<user-device-name>Tom &amp; Jerry's</user-device-name>\n</device-info>\n";

const std::wstring LineRefused = L"Status: Error: 10061 - Connection refused.";

bool IsDeviceInfo(const std::string& request) { return request.rfind("GET /query/device-info ", 0) == 0; }

class HttpConnection : public AppTest {
protected:
    // A window whose line port refuses and whose HTTP port is `httpPort`;
    // each players menu it shows is counted and answered by m_menuChoice.
    std::unique_ptr<FrmMain> Open(std::uint16_t httpPort, unsigned timeoutMs = 5000)
    {
        FrmMain::Seams seams = TestSeams(UnusedPort());
        seams.httpPort = std::to_wstring(httpPort);
        seams.httpTimeoutMs = timeoutMs;
        seams.discovery.collectMs = 300;
        seams.showMenu = [this](HMENU, HWND, POINT) -> UINT {
            ++m_menusShown;
            return m_menuChoice;
        };
        seams.playSound = [this](LPCSTR, HMODULE, DWORD) {
            ++m_sounds;
            return TRUE;
        };
        auto form = std::make_unique<FrmMain>(seams);
        EXPECT_TRUE(form->Show(SW_SHOWNOACTIVATE));
        ModMain::SetText(Control(*form, FrmMain::IdText1), L"127.0.0.1");
        return form;
    }
    void ConnectClick(FrmMain& form) { Click(Control(form, FrmMain::IdLabel5)); }
    std::wstring Status(FrmMain& form) { return TextOf(form, FrmMain::IdLabel4); }

    WinsockSession m_winsock;
    int m_sounds = 0;
    int m_menusShown = 0;
    UINT m_menuChoice = 0;
};

TEST_F(HttpConnection, ARefusedLinePortFallsBackToHttpAndEveryKeyIsOnePost)
{
    HttpPeer peer([](const std::string& request, int) {
        return HttpPeer::Reply{IsDeviceInfo(request) ? Answer(200, "OK", NamedDocument) : Ok()};
    });
    auto form = Open(peer.Port());
    ConnectClick(*form);
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Disconnect");
    EXPECT_EQ(Status(*form), L"Status: Connected");
    EXPECT_EQ(TextOf(*form, FrmMain::IdText2), L"Tom & Jerry's");
    EXPECT_EQ(StoredValue("RokuIP"), "127.0.0.1");
    EXPECT_EQ(m_sounds, 1);

    const char* keys[FrmMain::ButtonCount] = {"Back",   "Home", "Up",            "Right", "Down", "Left",
                                              "Select", "Info", "InstantReplay", "Rev",   "Play", "Fwd"};
    std::string host = "Host: 127.0.0.1:" + std::to_string(peer.Port()) + "\r\n";
    for (int i = 0; i < FrmMain::ButtonCount; ++i) {
        SCOPED_TRACE(keys[i]);
        Click(Control(*form, FrmMain::IdButton0 + i));
        ASSERT_TRUE(PumpUntil([&] { return peer.RequestCount() == 2u + i; }));
        EXPECT_EQ(peer.Requests().back(),
                  std::string("POST /keypress/") + keys[i] + " HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n");
    }
    EXPECT_EQ(m_sounds, 1 + FrmMain::ButtonCount);
    EXPECT_EQ(peer.Connections(), 1);   // one keep-alive connection for all of it
    // The timer's ticks leave the status line to the player's answers.
    PumpFor(1100);
    EXPECT_EQ(Status(*form), L"Status: Connected");

    // Disconnect ends HTTP mode: nothing more is sent, no sound.
    ConnectClick(*form);
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Connect");
    EXPECT_EQ(TextOf(*form, FrmMain::IdText2), L"");
    int sounds = m_sounds;
    Click(Control(*form, FrmMain::IdButton0 + 4));
    PumpFor(100);
    EXPECT_EQ(peer.RequestCount(), 1u + FrmMain::ButtonCount);
    EXPECT_EQ(m_sounds, sounds);
    ASSERT_TRUE(PumpUntil([&] { return Status(*form) == L"Status: Disconnected"; }));
}

TEST_F(HttpConnection, ABurstOfClicksArrivesInOrderThroughAPlayerThatClosesEachConnection)
{
    HttpPeer peer([](const std::string& request, int) {
        return HttpPeer::Reply{IsDeviceInfo(request) ? Answer(200, "OK", NamedDocument) : Ok(), true};
    });
    auto form = Open(peer.Port());
    ConnectClick(*form);
    ASSERT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Disconnect");
    std::vector<std::string> expected;
    for (int round = 0; round < 3; ++round) {
        for (int i : {3, 5, 4, 2, 6, 9}) {
            PostClick(Control(*form, FrmMain::IdButton0 + i));
            expected.push_back(HttpKeyName(i));
        }
    }
    ModMain::PumpMessages();
    ASSERT_TRUE(PumpUntil([&] { return peer.RequestCount() == 1 + expected.size(); }));
    PumpFor(100);
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 1 + expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(requests[1 + i].substr(0, requests[1 + i].find(" HTTP/1.1")), "POST /keypress/" + expected[i]);
    ASSERT_TRUE(PumpUntil([&] { return Status(*form) == L"Status: Connected"; }));
}

TEST_F(HttpConnection, EachAnswerToAKeyShowsItsStatusLine)
{
    // Keys in turn get: refused, a server error, no answer in time, a cut
    // answer, and then a plain 200 again.
    std::vector<HttpPeer::Reply> replies = {
        {Answer(403, "Forbidden", "Forbidden")},
        {Answer(500, "Internal Server Error")},
        {""},
        {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhalf", true},
        {Ok()},
    };
    HttpPeer peer([&](const std::string& request, int index) {
        if (IsDeviceInfo(request)) return HttpPeer::Reply{Answer(200, "OK", NamedDocument)};
        return replies[static_cast<std::size_t>(index - 1) % replies.size()];
    });
    auto form = Open(peer.Port(), 400);
    ConnectClick(*form);
    ASSERT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Disconnect");
    const std::wstring lines[] = {
        HttpPlayerLink::RefusedStatus,
        L"Status: Error: 500 - Internal Server Error",
        L"Status: Error: 10060 - Connection timed out.",
        L"Status: Error: 40151 - The player's answer was cut off.",
        L"Status: Connected",
    };
    for (const std::wstring& line : lines) {
        SCOPED_TRACE(testing::PrintToString(line));
        Click(Control(*form, FrmMain::IdButton0 + 6));
        ASSERT_TRUE(PumpUntil([&] { return Status(*form) == line; }));
        EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Disconnect");   // still in HTTP mode
    }
    EXPECT_EQ(peer.RequestCount(), 1u + std::size(lines));
    // A refusal stays on screen through the timer's ticks.
    Click(Control(*form, FrmMain::IdButton0 + 6));
    ASSERT_TRUE(PumpUntil([&] { return Status(*form) == HttpPlayerLink::RefusedStatus; }));
    PumpFor(1100);
    EXPECT_EQ(Status(*form), HttpPlayerLink::RefusedStatus);
}

TEST_F(HttpConnection, ClicksBeyondTheQueueBoundDropTheOldestWaitingAndSaySo)
{
    // The first key is never answered; behind it 64 wait, and two more
    // clicks push out the two oldest waiting ones.
    HttpPeer peer([](const std::string& request, int index) {
        if (IsDeviceInfo(request)) return HttpPeer::Reply{Answer(200, "OK", NamedDocument)};
        return HttpPeer::Reply{index == 1 ? "" : Ok()};
    });
    auto form = Open(peer.Port(), 1500);
    ConnectClick(*form);
    ASSERT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Disconnect");
    // Home first, then Down, Right, and 64 times Left.
    std::vector<int> clicks = {1, 4, 3};
    clicks.insert(clicks.end(), 64, 5);
    for (int i : clicks) PostClick(Control(*form, FrmMain::IdButton0 + i));
    ASSERT_TRUE(PumpUntil([&] { return Status(*form) == HttpPlayerLink::DroppedStatus; }));
    // When the first key's time is up, the keys still waiting go with it:
    // a key is wanted now, not once the player is back.
    ASSERT_TRUE(PumpUntil(
        [&] { return Status(*form) == L"Status: Error: 10060 - Connection timed out. 64 waiting keys dropped."; }));
    EXPECT_EQ(peer.RequestCount(), 2u);
    PostClick(Control(*form, FrmMain::IdButton0 + 5));
    ASSERT_TRUE(PumpUntil([&] { return Status(*form) == L"Status: Connected"; }));
    auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].rfind("POST /keypress/Home ", 0), 0u);
    EXPECT_EQ(requests[2].rfind("POST /keypress/Left ", 0), 0u);
}

// What the HTTP port answers to the device-info request, and what the
// window then shows.
struct ConnectCase {
    const char* name;
    std::string answer;
    bool closes;   // the connection ends after the answer
    bool connects;
    std::wstring name_box;
    std::wstring status;
};
const ConnectCase ConnectCases[] = {
    {"named", Answer(200, "OK", NamedDocument), false, true, L"Tom & Jerry's", L"Status: Connected"},
    {"chunked", Chunked("<device-info><model-name>M</model-name></device-info>", 5), false, true, L"M",
     L"Status: Connected"},
    {"not XML", Answer(200, "OK", "Living Room"), false, true, L"", L"Status: Connected"},
    {"empty", Answer(200, "OK"), false, true, L"", L"Status: Connected"},
    {"no name element", Answer(200, "OK", "<device-info><power-mode>On</power-mode></device-info>"), false, true, L"",
     L"Status: Connected"},
    {"limited control",
     Answer(200, "OK",
            "<device-info><user-device-name>Den</user-device-name>"
            "<ecp-setting-mode>limited</ecp-setting-mode></device-info>"),
     false, true, L"Den", HttpPlayerLink::LimitedStatus},
    {"refuses control", Answer(403, "Forbidden"), false, false, L"", HttpPlayerLink::RefusedStatus},
    {"control switched off", Answer(401, "Unauthorized"), false, false, L"", HttpPlayerLink::DisabledStatus},
    {"not found", Answer(404, "Not Found"), false, false, L"", LineRefused},
    {"oversized", Answer(200, "OK", std::string(70000, ' ')), false, false, L"", LineRefused},
    {"not HTTP", "SSH-2.0-Server\r\n", true, false, L"", LineRefused},
    {"cut off", "HTTP/1.1 200 OK\r\nContent-Length: 99\r\n\r\n<device-info>", true, false, L"", LineRefused},
    {"silent", "", false, false, L"", LineRefused},
};

TEST_F(HttpConnection, WhatTheHttpPortAnswersDecidesTheConnect)
{
    for (const ConnectCase& c : ConnectCases) {
        SCOPED_TRACE(c.name);
        ClearSettings();
        HttpPeer peer([&](const std::string&, int) { return HttpPeer::Reply{c.answer, c.closes}; });
        auto form = Open(peer.Port(), 400);
        ConnectClick(*form);
        EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), c.connects ? L"Disconnect" : L"Connect");
        EXPECT_EQ(TextOf(*form, FrmMain::IdText2), c.name_box);
        EXPECT_EQ(Status(*form), c.status);
        EXPECT_EQ(StoredValue("RokuIP").has_value(), c.connects);
        // Keys go out only when connected.
        int sounds = m_sounds;
        Click(Control(*form, FrmMain::IdButton0 + 1));
        if (c.connects) {
            EXPECT_TRUE(PumpUntil([&] { return peer.RequestCount() == 2; }));
            EXPECT_EQ(m_sounds, sounds + 1);
        } else {
            PumpFor(50);
            EXPECT_EQ(m_sounds, sounds);
        }
    }
}

TEST_F(HttpConnection, NothingOnEitherPortShowsTheLineProtocolsError)
{
    auto form = Open(UnusedPort());
    ConnectClick(*form);
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Connect");
    EXPECT_EQ(Status(*form), LineRefused);
    PumpFor(1100);
    EXPECT_EQ(Status(*form), LineRefused);
    EXPECT_FALSE(StoredValue("RokuIP"));
}

// While a connect waits (here for a device-info that takes a second), a
// player chosen from the players menu, Enter in the address box and F3
// start nothing: the player sees one connection, one recent entry is
// recorded and no search runs.
TEST_F(HttpConnection, NothingStartsAgainWhileAConnectWaits)
{
    struct Case {
        const char* what;
        void (*during)(HWND form, HWND box);
        int menus;
    };
    const Case cases[] = {
        {"a recent player from the menu",
         [](HWND form, HWND) {
             PostMessageW(form, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(form), MAKELPARAM(40, 300));
         },
         1},
        {"Enter and F3 in the address box",
         [](HWND, HWND box) {
             PostMessageW(box, WM_KEYDOWN, VK_RETURN, 1);
             PostMessageW(box, WM_KEYDOWN, VK_F3, 1);
         },
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecentPlayers::Save({});
        RecentPlayers::RecordConnection(L"127.0.0.1");
        m_menusShown = 0;
        m_menuChoice = FrmMain::IdRecentPlayer0;
        std::atomic<HWND> form{}, box{};
        std::atomic<int> asked{0};
        HttpPeer peer([&](const std::string& request, int) {
            if (!IsDeviceInfo(request)) return HttpPeer::Reply{Ok()};
            if (asked++ == 0) c.during(form, box);   // during the first attempt only
            Sleep(1000);
            return HttpPeer::Reply{Answer(200, "OK", NamedDocument)};
        });
        auto window = Open(peer.Port());
        form = window->hwnd();
        box = Control(*window, FrmMain::IdText1);
        ModMain::SetText(box, L"127.000.0.001");
        ConnectClick(*window);
        EXPECT_EQ(TextOf(*window, FrmMain::IdLabel5), L"Disconnect");
        PumpFor(1000);
        EXPECT_EQ(TextOf(*window, FrmMain::IdLabel5), L"Disconnect");
        EXPECT_EQ(peer.Connections(), 1);
        EXPECT_EQ(m_menusShown, c.menus);
        EXPECT_EQ(RecentPlayers::Load(), (std::vector<RecentPlayer>{{L"127.0.0.1", L"Tom & Jerry's", {}}}));
    }
}

// A window of the test that posts itself a message each time it handles
// one, for up to 20 s: the thread's queue is never empty, as under a socket
// that keeps notifying.
class SelfFlood {
public:
    SelfFlood()
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TavelinTestSelfFlood";
        RegisterClassW(&wc);
        m_hwnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance,
                                 nullptr);
    }
    ~SelfFlood() { DestroyWindow(m_hwnd); }
    // Starts the flood (from any thread).
    void Start() { PostMessageW(m_hwnd, WM_APP, 0, 0); }
    static inline std::atomic<bool> stop{false}, ranOut{false};
    static inline std::atomic<DWORD> deadline{0};

private:
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (msg != WM_APP) return DefWindowProcW(hwnd, msg, wParam, lParam);
        if (deadline == 0) deadline = GetTickCount() + 20000;
        if (stop) return 0;
        if (static_cast<LONG>(GetTickCount() - deadline) > 0) ranOut = true;
        else PostMessageW(hwnd, WM_APP, 0, 0);
        return 0;
    }
    HWND m_hwnd = nullptr;
};

// Such a flood cannot hold the HTTP attempt past its time-out: the attempt
// ends while the flood still goes on.
TEST_F(HttpConnection, AFloodOfMessagesDoesNotHoldTheAttemptPastItsTimeOut)
{
    SelfFlood flood;
    HttpPeer peer([&](const std::string&, int) {
        flood.Start();
        return HttpPeer::Reply{};   // never answers
    });
    auto form = Open(peer.Port(), 300);
    // The click's own handling, message by message: the test's pump would
    // itself run until the flood ends once the click is done. The click is
    // handled with its press where its release already waits, else with
    // its release.
    HWND label = Control(*form, FrmMain::IdLabel5);
    PostClick(label);
    for (MSG msg; GetMessageW(&msg, nullptr, 0, 0) > 0;) {
        bool press = (msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONUP) && msg.hwnd == label;
        DispatchMessageW(&msg);
        MSG release;
        if (press && !PeekMessageW(&release, label, WM_LBUTTONUP, WM_LBUTTONUP, PM_NOREMOVE)) break;
    }
    SelfFlood::stop = true;
    EXPECT_FALSE(SelfFlood::ranOut);
    EXPECT_GE(SelfFlood::deadline.load(), 1u);   // the flood ran during the attempt
    EXPECT_EQ(peer.RequestCount(), 1u);
    EXPECT_EQ(TextOf(*form, FrmMain::IdLabel5), L"Connect");
}

TEST_F(HttpConnection, ClosingTheWindowDuringTheHttpAttemptEndsItQuietly)
{
    HttpPeer peer([](const std::string&, int) { return HttpPeer::Reply{}; });   // never answers
    auto form = Open(peer.Port());
    HWND hwnd = form->hwnd();
    PostClick(Control(*form, FrmMain::IdLabel5));
    // The close comes once the device-info request is out.
    std::thread closer([&] {
        while (peer.RequestCount() == 0) Sleep(1);
        PostMessageA(hwnd, WM_CLOSE, 0, 0);
    });
    PumpUntil([&] { return !IsWindow(hwnd); });
    closer.join();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(StoredValue("RokuIP"));
}

// The refusal line is written for the status label: in the label's font
// (and in DejaVu Sans, drawn as wide as Verdana, where neither is there) it
// wraps within the label's width and fits its height.
TEST_F(HttpConnection, TheRefusalLineFitsTheStatusLabel)
{
    auto form = Open(UnusedPort());
    HWND label = Control(*form, FrmMain::IdLabel4);
    RECT client{};
    GetClientRect(label, &client);
    HDC dc = GetDC(label);
    int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    for (const char* face : {"Verdana", "Tahoma", "DejaVu Sans"}) {
        SCOPED_TRACE(face);
        LOGFONTA lf{};
        lf.lfHeight = -static_cast<LONG>(std::lround(6.75 * dpi / 72.0));
        lf.lfWeight = FW_BOLD;
        lf.lfCharSet = DEFAULT_CHARSET;
        std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
        HFONT font = CreateFontIndirectA(&lf);
        HGDIOBJ old = SelectObject(dc, font);
        for (const wchar_t* line : {HttpPlayerLink::RefusedStatus, HttpPlayerLink::DroppedStatus,
                                    HttpPlayerLink::DisabledStatus}) {
            std::string text = ToAnsi(line);
            RECT r{0, 0, client.right, 0};
            DrawTextA(dc, text.c_str(), static_cast<int>(text.size()), &r,
                      DT_CALCRECT | DT_WORDBREAK | DT_CENTER | DT_NOPREFIX);
            EXPECT_LE(r.right, client.right) << text;
            EXPECT_LE(r.bottom, client.bottom) << text;
        }
        SelectObject(dc, old);
        DeleteObject(font);
    }
    ReleaseDC(label, dc);
}

}  // namespace

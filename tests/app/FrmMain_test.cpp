// The remote's window: layout, skin and colour key, status line, sound,
// exit mark, publisher link and dragging, driven as a person would.
#include <gtest/gtest.h>

#include "AppTestSupport.h"

#include <commctrl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "skin/RemoteTables.h"
#include "resources/resource.h"
#include "support/Ansi.h"

namespace {

using namespace apptest;

class Window : public AppTest {
protected:
    std::unique_ptr<FrmMain> Open()
    {
        FrmMain::Seams seams = TestSeams(UnusedPort());
        seams.playSound = [this](LPCSTR sound, HMODULE module, DWORD flags) {
            m_plays.push_back({sound, module, flags});
            return TRUE;
        };
        seams.shellExecute = [this](HWND hwnd, LPCSTR op, LPCSTR file, LPCSTR params, LPCSTR dir, INT show) {
            m_shell.push_back({hwnd, op, file, params, dir, show});
            return reinterpret_cast<HINSTANCE>(33);
        };
        auto form = std::make_unique<FrmMain>(seams);
        EXPECT_TRUE(form->Show(SW_SHOWNORMAL));
        ModMain::PumpMessages();
        return form;
    }

    struct Play {
        LPCSTR sound;
        HMODULE module;
        DWORD flags;
    };
    struct Shell {
        HWND hwnd;
        std::string op, file, params, dir;
        INT show;
    };
    std::vector<Play> m_plays;
    std::vector<Shell> m_shell;
};

RECT ChildRect(HWND child)
{
    RECT r{};
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

TEST_F(Window, BorderlessLayeredAndCentredWithEveryControlInPlace)
{
    auto form = Open();
    HWND hwnd = form->hwnd();
    EXPECT_EQ(ModMain::WindowText(hwnd), L"Tavelin");
    LONG style = GetWindowLongA(hwnd, GWL_STYLE);
    EXPECT_EQ(style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER), 0);
    RECT client{}, window{};
    GetClientRect(hwnd, &client);
    GetWindowRect(hwnd, &window);
    EXPECT_EQ(client.right, 138);
    EXPECT_EQ(client.bottom, 424);
    EXPECT_EQ(window.left, (GetSystemMetrics(SM_CXSCREEN) - 138) / 2);
    EXPECT_EQ(window.top, (GetSystemMetrics(SM_CYSCREEN) - 424) / 2);

    EXPECT_NE(GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_LAYERED, 0);
    COLORREF key = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(hwnd, &key, nullptr, &flags));
    EXPECT_EQ(key, 0xFF00FFu);
    EXPECT_EQ(flags & LWA_COLORKEY, static_cast<DWORD>(LWA_COLORKEY));

    struct Expected {
        int id;
        int left, top, width, height;   // pixels; width 0 for a label that sizes itself
        const wchar_t* text;
        int hand;   // 1 the hand cursor, 0 the arrow, -1 the box's own
    };
    // The key areas, in the hand cursor and without text, then the rest.
    std::vector<Expected> controls;
    for (const remotetable::KeyRect& k : remotetable::KeyRects)
        controls.push_back({FrmMain::IdButton0 + static_cast<int>(controls.size()), k.left, k.top, k.width, k.height,
                            L"", 1});
    ASSERT_EQ(controls.size(), static_cast<std::size_t>(FrmMain::ButtonCount));
    controls.insert(controls.end(), {
        {FrmMain::IdLabel1, 126, 4, 0, 0, L"X", 1},
        {FrmMain::IdLabel5, 49, 248, 0, 0, L"Connect", 1},
        {FrmMain::IdLabel4, 6, 268, 126, 46, L"Status:", 0},
        {FrmMain::IdLabel3, 24, 318, 0, 0, L"Roku Name:", 0},
        {FrmMain::IdText2, 24, 332, 91, 15, L"", -1},
        {FrmMain::IdLabel2, 24, 352, 0, 0, L"Roku IP:", 0},
        {FrmMain::IdText1, 24, 366, 91, 13, nullptr, -1},
        {FrmMain::IdImage2, 14, 398, 16, 16, L"", 1},
        {FrmMain::IdLabel6, 32, 400, 0, 0, L"By www.orv.example", 1},
    });
    HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    for (const Expected& c : controls) {
        SCOPED_TRACE(testing::Message() << "control " << c.id);
        HWND child = Control(*form, c.id);
        ASSERT_NE(child, nullptr);
        RECT r = ChildRect(child);
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(r.top, c.top);
        if (c.width) {
            EXPECT_EQ(r.right - r.left, c.width);
            EXPECT_EQ(r.bottom - r.top, c.height);
        } else {
            EXPECT_GT(r.right - r.left, 0);   // sized to its caption
        }
        if (c.id == FrmMain::IdLabel4) {
            // The status timer's first tick may have come while a loaded
            // machine ran the load; the bare line is the next test's.
            const std::wstring text = ModMain::WindowText(child);
            EXPECT_TRUE(text == c.text || text == L"Status: Disconnected") << "status line: " << ToAnsi(text);
        } else if (c.text) {
            EXPECT_EQ(ModMain::WindowText(child), c.text);
        }
        if (c.hand >= 0) {
            SetCursor(arrow);
            SendMessageA(child, WM_SETCURSOR, reinterpret_cast<WPARAM>(child), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
            EXPECT_EQ(GetCursor() != arrow, c.hand == 1);
        }
    }
    // Every caption fits inside the window.
    for (int id : {FrmMain::IdLabel1, FrmMain::IdLabel6, FrmMain::IdLabel5}) {
        EXPECT_LE(ChildRect(Control(*form, id)).right, 138) << "control " << id;
    }
}

TEST_F(Window, ExitMarkHasItsTooltip)
{
    auto form = Open();
    HWND tooltip = TooltipOf(form->hwnd());
    ASSERT_NE(tooltip, nullptr);
    char text[80] = {};
    TTTOOLINFOA tool{};
    tool.cbSize = TTTOOLINFOA_V2_SIZE;
    tool.hwnd = form->hwnd();
    tool.uId = reinterpret_cast<UINT_PTR>(Control(*form, FrmMain::IdLabel1));
    tool.lpszText = text;
    SendMessageA(tooltip, TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(text, "Exit Program");
}

TEST_F(Window, StatusLineStartsBareAndFollowsTheSocketEveryTick)
{
    // Bare until the status timer's first tick, 500 ms after the window
    // was made: looked at only while that cannot have come yet (a loaded
    // machine may take longer than that to show the window).
    const ULONGLONG before = GetTickCount64();
    auto form = Open();
    const std::wstring first = TextOf(*form, FrmMain::IdLabel4);
    if (GetTickCount64() - before < 450) EXPECT_EQ(first, L"Status:");
    else EXPECT_TRUE(first == L"Status:" || first == L"Status: Disconnected") << ToAnsi(first);
    EXPECT_TRUE(PumpUntil([&] { return TextOf(*form, FrmMain::IdLabel4) == L"Status: Disconnected"; }));
}

TEST_F(Window, ClickSoundIsTheWindowsOwnCopyPlayedWithItsFlags)
{
    auto form = Open();
    const std::vector<std::uint8_t>& sound = form->ClickSound();
    ASSERT_EQ(sound.size(), 14380u);
    EXPECT_EQ(std::string(sound.begin(), sound.begin() + 4), "RIFF");

    Click(Control(*form, FrmMain::IdLabel6));
    Click(Control(*form, FrmMain::IdImage2));
    EXPECT_TRUE(m_plays.empty());   // the publisher link is silent
    ASSERT_EQ(m_shell.size(), 2u);
    for (const Shell& s : m_shell) {
        EXPECT_EQ(s.hwnd, form->hwnd());
        EXPECT_EQ(s.op, "Open");
        EXPECT_EQ(s.file, FrmMain::PublisherAddress);
        EXPECT_EQ(s.params, "");
        EXPECT_EQ(s.dir, "");
        EXPECT_EQ(s.show, SW_SHOWNORMAL);
    }

    // The connect label always sounds, here before a refused attempt.
    ModMain::SetText(Control(*form, FrmMain::IdText1), L"127.0.0.1");
    Click(Control(*form, FrmMain::IdLabel5));
    ASSERT_EQ(m_plays.size(), 1u);
    EXPECT_EQ(m_plays[0].sound, reinterpret_cast<LPCSTR>(sound.data()));
    EXPECT_EQ(m_plays[0].module, nullptr);
    EXPECT_EQ(m_plays[0].flags, 0x2017u);
    form->Socket(0).CloseSck();
}

TEST_F(Window, ExitMarkSoundsAndClosesTheWindow)
{
    auto form = Open();
    HWND hwnd = form->hwnd();
    Click(Control(*form, FrmMain::IdLabel1));
    EXPECT_EQ(m_plays.size(), 1u);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(form->hwnd(), nullptr);
}

TEST_F(Window, StoredPositionIsUsedAtLoad)
{
    StoreValue("FrmMain_x", "1500");   // top
    StoreValue("FrmMain_y", "3000");   // left
    auto form = Open();
    RECT r{};
    GetWindowRect(form->hwnd(), &r);
    EXPECT_EQ(r.left, 200);
    EXPECT_EQ(r.top, 100);
}

// Pixels of the real screen, as the X server composes it.
COLORREF ScreenPixel(int x, int y)
{
    HDC screen = GetDC(nullptr);
    COLORREF c = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return c;
}

TEST_F(Window, MagentaPixelsShowWhatLiesBehind)
{
    // A green backdrop behind the remote.
    HWND backdrop = GreenBackdrop();
    auto form = Open();
    SetWindowPos(form->hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    PumpFor(300);

    RECT r{};
    GetWindowRect(form->hwnd(), &r);
    // The bottom corners of the picture are magenta: the backdrop shows.
    EXPECT_EQ(ScreenPixel(r.left + 1, r.bottom - 1), RGB(0, 255, 0));
    EXPECT_EQ(ScreenPixel(r.right - 2, r.bottom - 1), RGB(0, 255, 0));
    // The body of the remote covers it.
    COLORREF body = ScreenPixel(r.left + 69, r.top + 300);
    EXPECT_NE(body, RGB(0, 255, 0));
    EXPECT_NE(body, RGB(255, 0, 255));
    form.reset();
    DestroyWindow(backdrop);
}

TEST_F(Window, ShorterCaptionLeavesOnlyThePictureWhereTheLongerOneStood)
{
    LoopbackPlayer player("Roku");
    FrmMain::Seams seams = TestSeams(player.Port());
    FrmMain form(seams);
    ASSERT_TRUE(form.Show(SW_SHOWNORMAL));
    SetWindowPos(form.hwnd(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ModMain::SetText(Control(form, FrmMain::IdText1), L"127.0.0.1");
    HWND label5 = Control(form, FrmMain::IdLabel5);
    Click(label5);
    ASSERT_EQ(ModMain::WindowText(label5), L"Disconnect");
    RECT wide = ChildRect(label5);
    Click(label5);
    ASSERT_EQ(ModMain::WindowText(label5), L"Connect");
    RECT narrow = ChildRect(label5);
    ASSERT_LT(narrow.right, wide.right);
    PumpFor(300);

    HBITMAP picture = static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_REMOTE),
                                                      IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    ASSERT_NE(picture, nullptr);
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(memory, picture);
    RECT window{};
    GetWindowRect(form.hwnd(), &window);
    int differing = 0;
    for (int y = wide.top; y < wide.bottom; ++y) {
        for (int x = narrow.right; x < wide.right; ++x) {
            if (ScreenPixel(window.left + x, window.top + y) != GetPixel(memory, x, y)) ++differing;
        }
    }
    EXPECT_EQ(differing, 0);
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteObject(picture);
}

TEST_F(Window, OnlyTheSurfaceAndTheStatusLineDragWithTheLeftButton)
{
    struct Case {
        const char* what;
        POINT start;   // in the window
        int button;    // 1 left, 3 right
        bool moves;
    };
    const Case cases[] = {
        {"status line", {69, 290}, 1, true},
        {"picture surface", {69, 232}, 1, true},
        {"key area", {67, 102}, 1, false},
        {"connect label", {55, 252}, 1, false},
        {"address box", {60, 372}, 1, false},
        {"surface with the right button", {69, 232}, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearSettings();
        auto form = Open();
        // Should any press count as a click on "Connect", it goes to loopback.
        ModMain::SetText(Control(*form, FrmMain::IdText1), L"127.0.0.1");
        SetForegroundWindow(form->hwnd());
        PumpFor(100);
        RECT before{};
        GetWindowRect(form->hwnd(), &before);
        int x = before.left + c.start.x, y = before.top + c.start.y;
        ASSERT_EQ(GetAncestor(WindowFromPoint({x, y}), GA_ROOT), form->hwnd());
        char args[300];
        snprintf(args, sizeof args,
                 "mousemove %d %d sleep 0.2 mousedown %d sleep 0.2 mousemove %d %d sleep 0.1 mousemove %d %d "
                 "sleep 0.1 mousemove %d %d sleep 0.2 mouseup %d",
                 x, y, c.button, x + 3, y + 3, x + 20, y + 30, x + 40, y + 60, c.button);
        ASSERT_TRUE(RunXdotool(args));
        // Real input can be lost on a loaded machine before it reaches the
        // window: a drag that did not happen at all is tried once more.
        RECT unmoved{};
        GetWindowRect(form->hwnd(), &unmoved);
        if (c.moves && unmoved.left == before.left && unmoved.top == before.top) {
            RunXdotool(args);
        }
        RECT after{};
        GetWindowRect(form->hwnd(), &after);
        if (c.moves) {
            // The window follows the mouse down and to the right. How far
            // depends on which of the moves the window manager's move loop
            // sees on a loaded machine (moves may be merged or come after the
            // release), so only the direction and the bounds are fixed.
            int dx = after.left - before.left, dy = after.top - before.top;
            EXPECT_GT(dx, 0);
            EXPECT_LE(dx, 40);
            EXPECT_GE(dy, dx);
            EXPECT_LE(dy, 60);
            EXPECT_EQ(StoredValue("FrmMain_x"), std::to_string(after.top * 15));
            EXPECT_EQ(StoredValue("FrmMain_y"), std::to_string(after.left * 15));
        } else {
            EXPECT_EQ(after.left, before.left);
            EXPECT_EQ(after.top, before.top);
            EXPECT_FALSE(StoredValue("FrmMain_x"));
        }
        form.reset();
        PumpFor(100);
    }
}

// A move by keyboard, as the system menu's "Move" starts it, and a move to
// a monitor of another DPI are remembered like a drag.
TEST_F(Window, KeyboardMovesAndDpiChangesAreRememberedLikeADrag)
{
    auto form = Open();
    SetForegroundWindow(form->hwnd());
    PumpFor(100);
    RECT before{};
    GetWindowRect(form->hwnd(), &before);
    ASSERT_FALSE(StoredValue("FrmMain_x"));

    // The system's move loop runs inside the handling of the posted
    // command and takes real keys: two steps right, one down, Enter.
    PostMessageW(form->hwnd(), WM_SYSCOMMAND, SC_MOVE, 0);
    ASSERT_TRUE(RunXdotool("sleep 0.5 key Right sleep 0.1 key Right sleep 0.1 key Down sleep 0.1 key Return"));
    RECT after{};
    GetWindowRect(form->hwnd(), &after);
    EXPECT_GT(after.left, before.left);
    EXPECT_GT(after.top, before.top);
    EXPECT_EQ(StoredValue("FrmMain_x"), std::to_string(after.top * 15));
    EXPECT_EQ(StoredValue("FrmMain_y"), std::to_string(after.left * 15));
    EXPECT_EQ(StoredValue("FrmMain_dpi"), "96");

    // The system's suggested place at 192 DPI, near the top so the larger
    // window stays inside the screen, and back.
    for (int dpi : {192, 96}) {
        SCOPED_TRACE(testing::Message() << dpi << " DPI");
        const int scale = dpi / 96;
        RECT suggested{after.left - 20, 10 * scale, after.left - 20 + 138 * scale, 10 * scale + 424 * scale};
        SendMessageW(form->hwnd(), 0x02E0, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        PumpFor(50);
        EXPECT_EQ(StoredValue("FrmMain_x"), std::to_string(suggested.top * 15));
        EXPECT_EQ(StoredValue("FrmMain_y"), std::to_string(suggested.left * 15));
        after = suggested;
    }
}

}  // namespace

namespace {

using namespace apptest;

// The left-button press and release of real X input over a point of the
// screen, each its own run of xdotool so the test can act in between.
bool PressAt(int x, int y)
{
    char args[120];
    snprintf(args, sizeof args, "mousemove %d %d sleep 0.2 mousedown 1", x, y);
    return RunXdotool(args);
}

TEST_F(Window, AKeyPressWhoseCaptureWasTakenSendsNothingOnRelease)
{
    LoopbackPlayer player("Roku");
    FrmMain::Seams seams = TestSeams(player.Port());
    FrmMain form(seams);
    ASSERT_TRUE(form.Show(SW_SHOWNORMAL));
    ModMain::SetText(Control(form, FrmMain::IdText1), L"127.0.0.1");
    Click(Control(form, FrmMain::IdLabel5));
    ASSERT_EQ(form.Socket(0).State(), sckConnected);
    SetForegroundWindow(form.hwnd());
    PumpFor(100);

    HWND key = Control(form, FrmMain::IdButton0 + 4);   // "press down"
    RECT r{};
    GetWindowRect(key, &r);
    int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
    ASSERT_EQ(WindowFromPoint({x, y}), key);

    // A whole click with real input sends the key's line.
    char args[120];
    snprintf(args, sizeof args, "mousemove %d %d sleep 0.2 click 1", x, y);
    ASSERT_TRUE(RunXdotool(args));
    if (!PumpUntil([&] { return !player.Received().empty(); }, 3000)) RunXdotool(args);   // input lost under load
    ASSERT_TRUE(PumpUntil([&] { return player.Received().starts_with("press down\r\n"); }));
    PumpFor(200);
    // The key gave its capture back after sending.
    EXPECT_EQ(GetCapture(), nullptr);
    player.ClearReceived();

    // Pressed, then another window takes the capture, then released over
    // the key: no click.
    PressAt(x, y);
    if (GetCapture() != key) PressAt(x, y);   // real input lost on a loaded machine: once more
    ASSERT_EQ(GetCapture(), key);
    HWND other = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    SetCapture(other);
    ASSERT_EQ(GetCapture(), other);
    ReleaseCapture();
    DestroyWindow(other);
    RunXdotool("mouseup 1");
    PumpFor(300);
    EXPECT_EQ(player.Received(), "");
}

// An address table of one row, 10.1.2.3, as the system lays it out.
DWORD OneAddress(PMIB_IPADDRTABLE table, PULONG size, BOOL)
{
    if (!table || *size < sizeof(MIB_IPADDRTABLE)) {
        *size = sizeof(MIB_IPADDRTABLE);
        return ERROR_INSUFFICIENT_BUFFER;
    }
    std::memset(table, 0, sizeof(MIB_IPADDRTABLE));
    table->dwNumEntries = 1;
    const std::uint8_t address[] = {10, 1, 2, 3};
    std::memcpy(&table->table[0].dwAddr, address, 4);
    return NO_ERROR;
}

TEST_F(Window, TypingGoesToTheAddressBoxFromTheStart)
{
    FrmMain::Seams seams = TestSeams(UnusedPort());
    seams.addressTable = OneAddress;
    FrmMain form(seams);
    ASSERT_TRUE(form.Show(SW_SHOWNORMAL));
    ModMain::PumpMessages();
    HWND box = Control(form, FrmMain::IdText1);
    ASSERT_EQ(ModMain::WindowText(box), L"10.1.2.");
    EXPECT_EQ(GetFocus(), box);
    DWORD start = 0, end = 0;
    SendMessageA(box, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 7u);   // the caret after the prefix, nothing selected
    EXPECT_EQ(end, 7u);

    // Real keys, typed without a click first.
    ASSERT_TRUE(RunXdotool("key --delay 50 4 5"));
    if (ModMain::WindowText(box) == L"10.1.2.") RunXdotool("key --delay 50 4 5");   // lost on a loaded machine
    EXPECT_EQ(ModMain::WindowText(box), L"10.1.2.45");
}

TEST_F(Window, CreditLineKeepsClearOfTheRoundedCorner)
{
    // The captions' face and its fallback; each is whatever the system maps
    // the name to (under Wine without either installed, a Verdana-like one).
    for (const wchar_t* face : {L"Verdana", L"Tahoma"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(face)));
        FrmMain::Seams seams = TestSeams(UnusedPort());
        seams.fontFace = face;
        FrmMain form(seams);
        ASSERT_TRUE(form.Show(SW_SHOWNOACTIVATE));
        HWND credit = Control(form, FrmMain::IdLabel6);
        EXPECT_EQ(ModMain::WindowText(credit), std::wstring(L"By ") + L"www.orv.example");
        RECT r = ChildRect(credit);
        EXPECT_EQ(r.left, 32);
        EXPECT_EQ(r.top, 400);
        // The picture's rim begins at x 135, and the rounded corner reaches
        // x 134 by the credit line's last row: the caption ends four pixels
        // before it.
        EXPECT_LE(r.right, 130);
        EXPECT_GE(r.bottom - r.top, 8);   // still a readable size
    }
}

}  // namespace

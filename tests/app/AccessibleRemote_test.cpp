// The remote as a screen reader sees it, through oleacc: each control's
// accessible name and role, the key areas in reading order, a pressable
// key's default action, and the name-change event of the status line. The
// window's own COM serves the questions asked on its thread; a second
// program, like a screen reader, hears the status line as a live region,
// the surface's focus, name and keys, and a key area's pressed state.
#include <gtest/gtest.h>

#include "AppTestSupport.h"

#include <oleacc.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace apptest;

// No COM of the test's own: the questions asked here are served by the
// window's.
class Accessible : public AppTest {};

struct Seen {
    std::wstring name;
    long role = 0;
};

Seen Read(HWND control)
{
    Seen seen;
    IAccessible* acc = nullptr;
    if (FAILED(AccessibleObjectFromWindow(control, OBJID_CLIENT, __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&acc))) ||
        !acc)
        return seen;
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    if (acc->get_accName(self, &name) == S_OK && name) seen.name = name;
    SysFreeString(name);
    VARIANT role;
    VariantInit(&role);
    if (acc->get_accRole(self, &role) == S_OK && role.vt == VT_I4) seen.role = role.lVal;
    acc->Release();
    return seen;
}

TEST_F(Accessible, EveryControlHasItsNameAndRole)
{
    FrmMain form(TestSeams(UnusedPort()));
    ASSERT_TRUE(form.Show(SW_SHOWNORMAL));
    ModMain::PumpMessages();
    struct Case {
        int id;
        const wchar_t* name;
        long role;
    };
    const Case cases[] = {
        {FrmMain::IdButton0 + 0, L"Back", ROLE_SYSTEM_PUSHBUTTON},
        {FrmMain::IdButton0 + 1, L"Home", ROLE_SYSTEM_PUSHBUTTON},
        {FrmMain::IdButton0 + 2, L"Up", ROLE_SYSTEM_PUSHBUTTON},
        {FrmMain::IdButton0 + 3, L"Right", ROLE_SYSTEM_PUSHBUTTON},
        {FrmMain::IdButton0 + 4, L"Down", ROLE_SYSTEM_PUSHBUTTON},
        {FrmMain::IdButton0 + 5, L"Left", ROLE_SYSTEM_PUSHBUTTON},
        {FrmMain::IdButton0 + 6, L"OK", ROLE_SYSTEM_PUSHBUTTON},
        {FrmMain::IdButton0 + 7, L"Info", ROLE_SYSTEM_PUSHBUTTON},
        {FrmMain::IdButton0 + 8, L"Instant replay", ROLE_SYSTEM_PUSHBUTTON},
        {FrmMain::IdButton0 + 9, L"Rewind", ROLE_SYSTEM_PUSHBUTTON},
        {FrmMain::IdButton0 + 10, L"Play/Pause", ROLE_SYSTEM_PUSHBUTTON},
        {FrmMain::IdButton0 + 11, L"Fast forward", ROLE_SYSTEM_PUSHBUTTON},
        {FrmMain::IdLabel1, L"Exit", ROLE_SYSTEM_PUSHBUTTON},
        {FrmMain::IdLabel5, L"Connect", ROLE_SYSTEM_PUSHBUTTON},
        // The status line reads its caption, whichever the timer last wrote
        // (on a loaded machine the first tick may come before this).
        {FrmMain::IdLabel4, nullptr, ROLE_SYSTEM_STATICTEXT},
        {FrmMain::IdLabel3, L"Roku Name:", ROLE_SYSTEM_STATICTEXT},
        {FrmMain::IdLabel2, L"Roku IP:", ROLE_SYSTEM_STATICTEXT},
        {FrmMain::IdText2, L"Player name", ROLE_SYSTEM_TEXT},
        {FrmMain::IdText1, L"Player address", ROLE_SYSTEM_TEXT},
        {FrmMain::IdImage2, L"Publisher's page", ROLE_SYSTEM_LINK},
        {FrmMain::IdLabel6, L"By www.orv.example", ROLE_SYSTEM_LINK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "control " << c.id);
        Seen seen = Read(Control(form, c.id));
        EXPECT_EQ(seen.name, c.name ? std::wstring(c.name) : TextOf(form, c.id));
        EXPECT_EQ(seen.role, c.role);
    }
}

// A screen reader walks the window's children in their order: the key
// areas come row by row, left to right.
TEST_F(Accessible, KeyAreasComeInReadingOrder)
{
    FrmMain form(TestSeams(UnusedPort()));
    ASSERT_TRUE(form.Show(SW_SHOWNORMAL));
    ModMain::PumpMessages();
    std::vector<std::wstring> keys;
    for (HWND child = GetWindow(form.hwnd(), GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        int id = GetDlgCtrlID(child);
        if (id >= FrmMain::IdButton0 && id < FrmMain::IdButton0 + FrmMain::ButtonCount)
            keys.push_back(Read(child).name);
    }
    const std::vector<std::wstring> expected{L"Back", L"Home",  L"Up",   L"Left",
                                             L"OK",   L"Right", L"Down", L"Instant replay",
                                             L"Info", L"Rewind", L"Play/Pause", L"Fast forward"};
    EXPECT_EQ(keys, expected);
}

// The default action of a key area is its click: while connected, it sends
// the key's line.
TEST_F(Accessible, AKeyAreasDefaultActionPressesIt)
{
    LoopbackPlayer player;
    FrmMain form(TestSeams(player.Port()));
    ASSERT_TRUE(form.Show(SW_SHOWNORMAL));
    ModMain::SetText(Control(form, FrmMain::IdText1), L"127.0.0.1");
    IAccessible* connect = nullptr;
    ASSERT_EQ(AccessibleObjectFromWindow(Control(form, FrmMain::IdLabel5), OBJID_CLIENT, __uuidof(IAccessible),
                                         reinterpret_cast<void**>(&connect)),
              S_OK);
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    EXPECT_EQ(connect->accDoDefaultAction(self), S_OK);
    connect->Release();
    ASSERT_TRUE(PumpUntil([&] { return TextOf(form, FrmMain::IdLabel5) == L"Disconnect"; }));

    IAccessible* home = nullptr;
    ASSERT_EQ(AccessibleObjectFromWindow(Control(form, FrmMain::IdButton0 + 1), OBJID_CLIENT,
                                         __uuidof(IAccessible), reinterpret_cast<void**>(&home)),
              S_OK);
    BSTR action = nullptr;
    EXPECT_EQ(home->get_accDefaultAction(self, &action), S_OK);
    EXPECT_STREQ(action, L"Press");
    SysFreeString(action);
    EXPECT_EQ(home->accDoDefaultAction(self), S_OK);
    home->Release();
    EXPECT_TRUE(PumpUntil([&] { return player.Received() == "press home\r\n"; }));
}

std::vector<HWND> g_renamed;

void CALLBACK NameChanged(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD)
{
    if (event == EVENT_OBJECT_NAMECHANGE && object == OBJID_CLIENT && child == CHILDID_SELF)
        g_renamed.push_back(hwnd);
}

TEST_F(Accessible, AStatusLineChangeIsAnnounced)
{
    g_renamed.clear();
    HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, nullptr, NameChanged,
                                         GetCurrentProcessId(), 0, WINEVENT_OUTOFCONTEXT);
    ASSERT_NE(hook, nullptr);
    FrmMain form(TestSeams(UnusedPort()));
    ASSERT_TRUE(form.Show(SW_SHOWNORMAL));
    HWND status = Control(form, FrmMain::IdLabel4);
    // The first tick of the timer writes the socket's state.
    ASSERT_TRUE(PumpUntil([&] { return TextOf(form, FrmMain::IdLabel4) == L"Status: Disconnected"; }));
    PumpFor(100);
    EXPECT_EQ(std::count(g_renamed.begin(), g_renamed.end(), status), 1);
    EXPECT_EQ(Read(status).name, L"Status: Disconnected");
    // The same text again is no change and no announcement.
    PumpFor(700);
    EXPECT_EQ(std::count(g_renamed.begin(), g_renamed.end(), status), 1);
    UnhookWinEvent(hook);
}

// COM is the window's from its making to its end, apartment-threaded, on
// its thread; not started by a screen reader's first question.
TEST_F(Accessible, TheWindowHasComOnItsThreadForItsWholeLife)
{
    auto form = std::make_unique<FrmMain>(TestSeams(UnusedPort()));
    ASSERT_TRUE(form->Show(SW_SHOWNORMAL));
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
    HRESULT again = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EXPECT_EQ(again, S_FALSE);
    if (SUCCEEDED(again)) CoUninitialize();
    form.reset();
    HRESULT after = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(after, S_OK);
    if (SUCCEEDED(after)) CoUninitialize();
}

// The remote in a program of its own, for a screen reader's view from
// outside: started by the test below, it shows the remote (the line port
// given by the environment) until it is closed, or a minute at most.
TEST(AccessibleChild, DISABLED_ShowsTheRemote)
{
    char port[16] = {};
    GetEnvironmentVariableA("TAVELIN_CHILD_LINE_PORT", port, sizeof port);
    FrmMain::Seams seams = TestSeams(static_cast<std::uint16_t>(std::atoi(port)));
    seams.quitOnDestroy = true;
    FrmMain form(seams);
    ASSERT_TRUE(form.Show(SW_SHOWNORMAL));
    ULONGLONG until = GetTickCount64() + 60000;
    MSG msg;
    for (;;) {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) break;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else if (GetTickCount64() > until) {
            break;
        } else {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
    }
}

struct Heard {
    DWORD event;
    HWND hwnd;
};
std::vector<Heard> g_heard;

void CALLBACK Hear(HWINEVENTHOOK, DWORD event, HWND hwnd, LONG object, LONG child, DWORD, DWORD)
{
    if (object == OBJID_CLIENT && child == CHILDID_SELF) g_heard.push_back({event, hwnd});
}

class AccessibleFromOutside : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        CoInitialize(nullptr);   // the screen reader's own
        g_heard.clear();
        SetEnvironmentVariableA("TAVELIN_CHILD_LINE_PORT", std::to_string(UnusedPort()).c_str());
        char exe[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, exe, MAX_PATH);
        std::string command = std::string("\"") + exe +
                              "\" --gtest_filter=AccessibleChild.DISABLED_ShowsTheRemote --gtest_also_run_disabled_tests";
        STARTUPINFOA si{};
        si.cb = sizeof si;
        ASSERT_TRUE(CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &m_child));
        m_hook = SetWinEventHook(EVENT_MIN, 0x80FF, nullptr, Hear, m_child.dwProcessId, 0, WINEVENT_OUTOFCONTEXT);
        ASSERT_NE(m_hook, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return (m_window = FindChildWindow()) != nullptr; }));
    }
    void TearDown() override
    {
        if (m_hook) UnhookWinEvent(m_hook);
        if (m_window) PostMessageW(m_window, WM_CLOSE, 0, 0);
        if (m_child.hProcess) {
            if (WaitForSingleObject(m_child.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(m_child.hProcess, 1);
            CloseHandle(m_child.hProcess);
            CloseHandle(m_child.hThread);
        }
        CoUninitialize();
        AppTest::TearDown();
    }

    HWND FindChildWindow() const
    {
        for (HWND w = FindWindowW(L"TavelinFrmMain", nullptr); w; w = FindWindowExW(nullptr, w, L"TavelinFrmMain", nullptr)) {
            DWORD pid = 0;
            GetWindowThreadProcessId(w, &pid);
            if (pid == m_child.dwProcessId && IsWindowVisible(w)) return w;
        }
        return nullptr;
    }
    HWND Item(int id) const { return GetDlgItem(m_window, id); }
    long Heard(DWORD event, HWND hwnd) const
    {
        return std::count_if(g_heard.begin(), g_heard.end(),
                             [&](const struct Heard& h) { return h.event == event && h.hwnd == hwnd; });
    }

    PROCESS_INFORMATION m_child{};
    HWINEVENTHOOK m_hook = nullptr;
    HWND m_window = nullptr;
};

VARIANT Self()
{
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    return self;
}

std::wstring Description(HWND control)
{
    IAccessible* acc = nullptr;
    std::wstring text;
    if (FAILED(AccessibleObjectFromWindow(control, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&acc))) || !acc)
        return text;
    BSTR d = nullptr;
    if (acc->get_accDescription(Self(), &d) == S_OK && d) text = d;
    SysFreeString(d);
    acc->Release();
    return text;
}

long State(HWND control)
{
    IAccessible* acc = nullptr;
    if (FAILED(AccessibleObjectFromWindow(control, OBJID_CLIENT, __uuidof(IAccessible), reinterpret_cast<void**>(&acc))) || !acc)
        return -1;
    VARIANT state;
    VariantInit(&state);
    long result = acc->get_accState(Self(), &state) == S_OK && state.vt == VT_I4 ? state.lVal : -1;
    acc->Release();
    return result;
}

constexpr DWORD LiveRegionChanged = 0x8019;

// Each new text of the status line is a live region's change as well as a
// name change; the same text written again is neither.
TEST_F(AccessibleFromOutside, TheStatusLineIsALiveRegion)
{
    HWND status = Item(FrmMain::IdLabel4);
    ASSERT_TRUE(PumpUntil([&] { return Read(status).name == L"Status: Disconnected"; }));
    // A refused connect: the error line.
    ModMain::SetText(Item(FrmMain::IdText1), L"127.0.0.1");
    IAccessible* connect = nullptr;
    ASSERT_EQ(AccessibleObjectFromWindow(Item(FrmMain::IdLabel5), OBJID_CLIENT, __uuidof(IAccessible),
                                         reinterpret_cast<void**>(&connect)),
              S_OK);
    EXPECT_EQ(connect->accDoDefaultAction(Self()), S_OK);
    connect->Release();
    ASSERT_TRUE(PumpUntil([&] { return Read(status).name.find(L"10061") != std::wstring::npos; }));
    PumpFor(1200);   // two ticks of the timer, which write the same line
    long live = Heard(LiveRegionChanged, status), named = Heard(EVENT_OBJECT_NAMECHANGE, status);
    EXPECT_GE(live, 2);   // Disconnected, then the error line (perhaps Connecting between)
    EXPECT_EQ(live, named);
    PumpFor(1200);
    EXPECT_EQ(Heard(LiveRegionChanged, status), live);
    EXPECT_EQ(Heard(EVENT_OBJECT_NAMECHANGE, status), named);
}

// The keyboard's move to the surface is heard as a focus on an object
// named "Remote keys" whose description lists the keys that work there.
TEST_F(AccessibleFromOutside, TheSurfaceIsANamedControlWithItsKeys)
{
    PostMessageW(Item(FrmMain::IdText1), WM_KEYDOWN, VK_TAB, 1);
    ASSERT_TRUE(PumpUntil([&] { return Heard(EVENT_OBJECT_FOCUS, m_window) > 0; }, 5000));
    IAccessible* acc = nullptr;
    VARIANT child;
    VariantInit(&child);
    ASSERT_EQ(AccessibleObjectFromEvent(m_window, OBJID_CLIENT, CHILDID_SELF, &acc, &child), S_OK);
    BSTR name = nullptr;
    EXPECT_EQ(acc->get_accName(child, &name), S_OK);
    EXPECT_STREQ(name, L"Remote keys");
    SysFreeString(name);
    acc->Release();
    const std::wstring keys = Description(m_window);
    for (const wchar_t* part : {L"Up arrow: Up", L"Enter: OK", L"Backspace: Back", L"Home: Home",
                                L"Space: Play/Pause", L"Comma: Rewind", L"I or *: Info", L"P: Power off",
                                L"Shift+P: Power on", L"F2: Text entry"})
        EXPECT_NE(keys.find(part), std::wstring::npos) << "missing " << testing::PrintToString(std::wstring(part));
}

// A key area held down by the mouse reports the pressed state, and its
// change is heard.
TEST_F(AccessibleFromOutside, AHeldKeyAreaIsPressed)
{
    HWND up = Item(FrmMain::IdButton0 + 2);
    ASSERT_NE(State(up), -1);
    EXPECT_EQ(State(up) & STATE_SYSTEM_PRESSED, 0);
    PostMessageW(up, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 2));
    EXPECT_TRUE(PumpUntil([&] { return (State(up) & STATE_SYSTEM_PRESSED) != 0; }, 5000));
    EXPECT_TRUE(PumpUntil([&] { return Heard(EVENT_OBJECT_STATECHANGE, up) == 1; }, 5000));
    PostMessageW(up, WM_LBUTTONUP, 0, MAKELPARAM(2, 2));
    EXPECT_TRUE(PumpUntil([&] { return (State(up) & STATE_SYSTEM_PRESSED) == 0; }, 5000));
    EXPECT_TRUE(PumpUntil([&] { return Heard(EVENT_OBJECT_STATECHANGE, up) == 2; }, 5000));
}

}  // namespace

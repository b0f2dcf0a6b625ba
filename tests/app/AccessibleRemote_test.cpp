// The remote as a screen reader sees it, through oleacc: each control's
// accessible name and role, the key areas in reading order, a pressable
// key's default action, and the name-change event of the status line.
#include <gtest/gtest.h>

#include "AppTestSupport.h"

#include <oleacc.h>

#include <vector>

namespace {

using namespace apptest;

class Accessible : public AppTest {
protected:
    void SetUp() override
    {
        AppTest::SetUp();
        CoInitialize(nullptr);
    }
    void TearDown() override
    {
        CoUninitialize();
        AppTest::TearDown();
    }
};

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

}  // namespace

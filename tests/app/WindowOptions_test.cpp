// "Always on top" at the end of the surface's right-click menu (opened by a
// real right click): the check mark follows the choice, the window goes above the
// others and back, and the choice is remembered for the next start; the
// stored value is read as users write it.
#include <gtest/gtest.h>

#include "AppTestSupport.h"

#include <commctrl.h>

#include <cstring>
#include <vector>

#include "app/WindowOptions.h"

namespace {

using namespace apptest;

class AlwaysOnTop : public AppTest {
protected:
    // A window whose menu records the "Always on top" item it offers and
    // chooses it when `choose` is set.
    std::unique_ptr<FrmMain> Open()
    {
        FrmMain::Seams seams = TestSeams(UnusedPort());
        seams.showMenu = [this](HMENU menu, HWND, POINT) {
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_STATE;
            m_offered = GetMenuItemInfoW(menu, WindowOptions::IdAlwaysOnTop, FALSE, &info) != FALSE;
            // Last, after the players part and a separator.
            int count = GetMenuItemCount(menu);
            m_last = count >= 2 && GetMenuItemID(menu, count - 1) == WindowOptions::IdAlwaysOnTop &&
                     (GetMenuState(menu, static_cast<UINT>(count - 2), MF_BYPOSITION) & MF_SEPARATOR);
            m_checked = (info.fState & MFS_CHECKED) != 0;
            ++m_menus;
            return m_choose ? WindowOptions::IdAlwaysOnTop : UINT{0};
        };
        auto form = std::make_unique<FrmMain>(seams);
        EXPECT_TRUE(form->Show(SW_SHOWNORMAL));
        SetForegroundWindow(form->hwnd());
        PumpFor(100);
        return form;
    }

    // A real right click on the picture below the keys.
    void RightClick(const FrmMain& form)
    {
        RECT r{};
        GetWindowRect(form.hwnd(), &r);
        char args[80];
        snprintf(args, sizeof args, "mousemove %ld %ld click 3", r.left + 69, r.top + 232);
        if (RunXdotool(args)) PumpUntil([&] { return m_menus > 0; }, 5000);
    }

    static bool Topmost(HWND hwnd) { return (GetWindowLongA(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }

    bool m_choose = true;
    bool m_offered = false;
    bool m_last = false;
    bool m_checked = false;
    int m_menus = 0;
};

TEST_F(AlwaysOnTop, TheMenuTurnsItOnAndOffAndItIsRememberedForTheNextStart)
{
    {
        auto form = Open();
        EXPECT_FALSE(Topmost(form->hwnd()));
        RightClick(*form);
        ASSERT_EQ(m_menus, 1);
        EXPECT_TRUE(m_offered);
        EXPECT_TRUE(m_last);
        EXPECT_FALSE(m_checked);
        EXPECT_TRUE(Topmost(form->hwnd()));
        EXPECT_EQ(StoredValue(WindowOptions::AlwaysOnTopValue), "1");
    }
    m_menus = 0;
    auto form = Open();
    EXPECT_TRUE(Topmost(form->hwnd()));
    RightClick(*form);
    ASSERT_EQ(m_menus, 1);
    EXPECT_TRUE(m_checked);
    EXPECT_FALSE(Topmost(form->hwnd()));
    EXPECT_EQ(StoredValue(WindowOptions::AlwaysOnTopValue), "0");

    // Closing the menu without a choice changes nothing.
    m_choose = false;
    m_menus = 0;
    RightClick(*form);
    ASSERT_EQ(m_menus, 1);
    EXPECT_FALSE(Topmost(form->hwnd()));
    EXPECT_EQ(StoredValue(WindowOptions::AlwaysOnTopValue), "0");
}

// The tooltip makes way only where the window would not otherwise change
// its place among the others: whichever way it goes, the window ends as
// chosen with its tooltip there after. Going back among the others takes at
// once (Wine's rule holds a window that owns a topmost popup only out of
// the topmost band), so the tooltip stays the same window then.
TEST_F(AlwaysOnTop, TheTooltipMakesWayOnlyWhereThePlainChangeDidNotTake)
{
    auto form = Open();
    ASSERT_TRUE(PumpUntil([&] { return TooltipOf(form->hwnd()) != nullptr; }, 5000));
    for (bool on : {true, false, true, false}) {
        SCOPED_TRACE(on ? "on" : "off");
        HWND before = TooltipOf(form->hwnd());
        m_menus = 0;
        PostMessageW(form->hwnd(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(form->hwnd()), MAKELPARAM(10, 10));
        ASSERT_TRUE(PumpUntil([&] { return m_menus > 0; }, 5000));
        PumpFor(50);
        EXPECT_EQ(Topmost(form->hwnd()), on);
        HWND after = TooltipOf(form->hwnd());
        EXPECT_NE(after, nullptr);
        if (!on) {
            EXPECT_EQ(after, before) << "the tooltip was made anew though the plain change took";
        }
    }
}

// "AlwaysOnTop" as a user may write it with the registry editor or reg.exe.
TEST_F(AlwaysOnTop, TheStoredValueReadsAsUsersWriteIt)
{
    struct Case {
        const char* what;
        DWORD type;
        std::vector<BYTE> data;
        bool on;
    };
    auto text = [](const wchar_t* t) {
        const BYTE* b = reinterpret_cast<const BYTE*>(t);
        return std::vector<BYTE>(b, b + (wcslen(t) + 1) * sizeof(wchar_t));
    };
    auto dword = [](DWORD v) {
        std::vector<BYTE> b(sizeof v);
        std::memcpy(b.data(), &v, sizeof v);
        return b;
    };
    const Case cases[] = {
        {"DWORD 1", REG_DWORD, dword(1), true},
        {"DWORD 0", REG_DWORD, dword(0), false},
        {"DWORD 2", REG_DWORD, dword(2), false},
        {"DWORD -1", REG_DWORD, dword(0xFFFFFFFF), false},
        {"text 1", REG_SZ, text(L"1"), true},
        {"text 0", REG_SZ, text(L"0"), false},
        {"text true", REG_SZ, text(L"true"), true},
        {"text TRUE", REG_SZ, text(L"TRUE"), true},
        {"text True", REG_SZ, text(L"True"), true},
        {"text false", REG_SZ, text(L"false"), false},
        {"text FALSE", REG_SZ, text(L"FALSE"), false},
        {"text yes", REG_SZ, text(L"yes"), false},
        {"text 1 with a space", REG_SZ, text(L" 1"), false},
        {"text 01", REG_SZ, text(L"01"), false},
        {"empty text", REG_SZ, text(L""), false},
        {"long text starting true", REG_SZ, text(L"true and then a good deal more text"), false},
        {"text 1 without its NUL", REG_SZ, {'1', 0}, true},
        {"binary 1", REG_BINARY, {1}, false},
        {"QWORD 1", REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, false},
        {"DWORD 1 as two bytes", REG_DWORD, {1, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearSettings();
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, SettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, L"AlwaysOnTop", 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size()));
        RegCloseKey(key);
        EXPECT_EQ(WindowOptions::LoadAlwaysOnTop(), c.on);
    }
    ClearSettings();
    EXPECT_FALSE(WindowOptions::LoadAlwaysOnTop());
}

}  // namespace

// "Always on top" at the end of the surface's right-click menu (opened by a
// real right click): the check mark follows the choice, the window goes above the
// others and back, and the choice is remembered for the next start.
#include <gtest/gtest.h>

#include "AppTestSupport.h"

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

}  // namespace

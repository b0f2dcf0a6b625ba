// The window's key areas against the keys drawn in the picture: the shared
// layout the generator draws from places each area, and the centre of each
// drawn key hits its own area, at the scale of the test display's DPI.
#include <gtest/gtest.h>

#include "AppTestSupport.h"

#include <set>
#include <utility>

#include "support/DisplayScale.h"
#include "support/RemoteLayout.h"

namespace {

using namespace apptest;

class DrawnKeys : public AppTest {};

int ScreenDpi()
{
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi;
}

TEST_F(DrawnKeys, KeyAreasLieOverTheDrawnKeysAndTheirCentresHitThem)
{
    FrmMain form(TestSeams(UnusedPort()));
    ASSERT_TRUE(form.Show(SW_SHOWNORMAL));
    ModMain::PumpMessages();
    const int dpi = ScreenDpi();
    for (int i = 0; i < FrmMain::ButtonCount; ++i) {
        SCOPED_TRACE(testing::Message() << "key " << i << " at " << dpi << " DPI");
        HWND area = Control(form, FrmMain::IdButton0 + i);
        ASSERT_NE(area, nullptr);
        RECT r{};
        GetWindowRect(area, &r);
        MapWindowPoints(nullptr, form.hwnd(), reinterpret_cast<POINT*>(&r), 2);
        const DisplayScale::PixelRect k = DisplayScale::RectAtDpi(RemoteLayout::Keys[i], dpi);
        EXPECT_EQ(r.left, k.left);
        EXPECT_EQ(r.top, k.top);
        EXPECT_EQ(r.right, k.right);
        EXPECT_EQ(r.bottom, k.bottom);

        const RemoteLayout::Point c = RemoteLayout::KeyCentre(i);
        POINT at{static_cast<LONG>(c.x * dpi / 96), static_cast<LONG>(c.y * dpi / 96)};
        EXPECT_EQ(ChildWindowFromPointEx(form.hwnd(), at, CWP_SKIPINVISIBLE), area);
    }
}

// The key table's derived facts hold only if each reading place is taken
// once and no keyboard key presses two key areas.
TEST(KeyTable, ReadingPlacesAndKeyboardKeysAreEachUsedOnce)
{
    std::set<int> places;
    std::set<std::pair<unsigned, wchar_t>> keys;
    for (const RemoteLayout::KeyArea& area : RemoteLayout::KeyTable) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(area.name)));
        EXPECT_TRUE(places.insert(area.readingPlace).second);
        for (const RemoteLayout::KeyboardKey& k : area.keys)
            if (k.virtualKey || k.character) {
                EXPECT_TRUE(keys.insert({k.virtualKey, k.character}).second);
            }
    }
    EXPECT_EQ(places, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

}  // namespace

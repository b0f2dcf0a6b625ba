// The window's key areas against the keys drawn in the picture: each area
// as the window placed it has a drawn key at its centre, holds its key's
// whole symbol, and (for keys drawn as caps) has the cap's edge just inside
// its own edges, read from the picture's pixels at the display's DPI.
#include <gtest/gtest.h>

#include "AppTestSupport.h"

#include <algorithm>
#include <set>
#include <utility>

#include "../skin/DrawnPicture.h"
#include "skin/RemoteLayout.h"

namespace {

using namespace apptest;
using testpicture::Blue;
using testpicture::Green;
using testpicture::Red;

class DrawnKeys : public AppTest {};

int ScreenDpi()
{
    HDC screen = GetDC(nullptr);
    int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi;
}

// A pixel of a key's symbol: light in every channel, where the key faces,
// the pad and the shell are never above 112.
bool OnSymbol(std::uint32_t px) { return std::min({Red(px), Green(px), Blue(px)}) >= 130; }

TEST_F(DrawnKeys, KeyAreasLieOverTheDrawnKeysAndTheirCentresHitThem)
{
    FrmMain form(TestSeams(UnusedPort()));
    ASSERT_TRUE(form.Show(SW_SHOWNORMAL));
    ModMain::PumpMessages();
    const int dpi = ScreenDpi();
    const testpicture::Picture picture(dpi);
    const double unit = dpi / 96.0;   // pixels per pixel of the 96 DPI picture
    auto at = [&](int x, int y) { return picture.At(std::clamp(x, 0, picture.width - 1), std::clamp(y, 0, picture.height - 1)); };

    std::vector<RECT> areas;
    for (int i = 0; i < FrmMain::ButtonCount; ++i) {
        HWND area = Control(form, FrmMain::IdButton0 + i);
        ASSERT_NE(area, nullptr);
        RECT r{};
        GetWindowRect(area, &r);
        MapWindowPoints(nullptr, form.hwnd(), reinterpret_cast<POINT*>(&r), 2);
        areas.push_back(r);
    }
    auto inAnyArea = [&](int x, int y) {
        POINT p{x, y};
        return std::any_of(areas.begin(), areas.end(), [&](const RECT& r) { return PtInRect(&r, p) != FALSE; });
    };
    // The keys drawn as a raised face in a darker surround: the caps and
    // the OK key in the pad's well (the arrows are drawn on the pad's ring).
    const std::set<int> faces = {0, 1, 6, 7, 8, 9, 10, 11};

    for (int i = 0; i < FrmMain::ButtonCount; ++i) {
        SCOPED_TRACE(testing::Message() << "key " << i << " at " << dpi << " DPI");
        const RECT& r = areas[static_cast<std::size_t>(i)];
        const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;

        // A drawn key at the centre: brighter than any bare shell, which is
        // never above 40 in any channel; and the centre hits this area.
        EXPECT_GE(Red(at(cx, cy)), 44);
        EXPECT_EQ(ChildWindowFromPointEx(form.hwnd(), POINT{cx, cy}, CWP_SKIPINVISIBLE),
                  Control(form, FrmMain::IdButton0 + i));

        // The symbol lies inside: some of it within the area, none in a
        // band around it outside every area.
        const int band = static_cast<int>(8 * unit);
        int inside = 0, outside = 0;
        for (int y = r.top - band; y < r.bottom + band; ++y)
            for (int x = r.left - band; x < r.right + band; ++x) {
                if (!OnSymbol(at(x, y))) continue;
                if (PtInRect(&r, POINT{x, y})) ++inside;
                else if (!inAnyArea(x, y)) ++outside;
            }
        EXPECT_GT(inside, 0);
        EXPECT_EQ(outside, 0);

        // A face's edge lies just inside each edge of the area: at the
        // middle of each edge the pixel two and a half picture pixels in is
        // clearly brighter than the first pixel outside.
        if (faces.count(i)) {
            const int in = static_cast<int>(2.5 * unit);
            const std::pair<POINT, POINT> edges[] = {
                {{r.left + in, cy}, {r.left - 1, cy}},
                {{r.right - 1 - in, cy}, {r.right, cy}},
                {{cx, r.top + in}, {cx, r.top - 1}},
                {{cx, r.bottom - 1 - in}, {cx, r.bottom}},
            };
            for (auto [inner, outer] : edges) {
                SCOPED_TRACE(testing::Message() << "edge pixel " << inner.x << ", " << inner.y);
                EXPECT_GE(Red(at(inner.x, inner.y)), Red(at(outer.x, outer.y)) + 10);
            }
        }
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

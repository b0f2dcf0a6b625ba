// Tables of cases for the display-scale arithmetic: the rounding of edges,
// the twips factor, and the key areas landing on their drawn keys at every
// DPI.
#include <gtest/gtest.h>

#include <cmath>

#include "skin/DisplayScale.h"
#include "skin/RemoteLayout.h"

#include "skin/RemoteTables.h"

using namespace DisplayScale;

namespace {

TEST(DisplayScale, DpiOfEachScale)
{
    EXPECT_EQ(DpiOfScale(100), 96);
    EXPECT_EQ(DpiOfScale(150), 144);
    EXPECT_EQ(DpiOfScale(175), 168);
}

TEST(DisplayScale, EdgesRoundToNearestWithHalvesAwayFromZero)
{
    const struct {
        int at, percent, scaled;
    } cases[] = {
        {0, 175, 0},     {1, 125, 1},     {1, 150, 2},     {1, 175, 2},     {2, 125, 3},
        {4, 125, 5},     {26, 125, 33},   {26, 175, 46},   {138, 100, 138}, {138, 125, 173},
        {138, 150, 207}, {138, 175, 242}, {138, 200, 276}, {425, 125, 531}, {425, 150, 638},
        {425, 175, 744}, {425, 200, 850}, {240, 125, 300}, {241, 125, 301}, {242, 125, 303},
        {-3, 150, -5},   {-1, 125, -1},
    };
    for (const auto& c : cases) EXPECT_EQ(ScaleEdge(c.at, c.percent), c.scaled) << c.at << " at " << c.percent;
}

// Rectangles that touch at 100 % still touch at every scale and DPI, and
// a DPI between two scales takes its own edges.
TEST(DisplayScale, RectanglesScaleByTheirEdges)
{
    const PixelRect a{24, 196, 47, 217}, b{47, 196, 81, 217};
    for (int percent : Scales) EXPECT_EQ(ScaleRect(a, percent).right, ScaleRect(b, percent).left);
    for (int dpi = 96; dpi <= 480; ++dpi) ASSERT_EQ(RectAtDpi(a, dpi).right, RectAtDpi(b, dpi).left) << dpi;
    const PixelRect r = RectAtDpi(a, 110);
    EXPECT_EQ(r.left, 28);
    EXPECT_EQ(r.top, 225);
    EXPECT_EQ(r.right, 54);
    EXPECT_EQ(r.bottom, 249);
}

// An edge at any DPI: at * dpi / 96, halves away from zero; at the DPI of
// each scale the same as that scale's edge.
TEST(DisplayScale, EdgesAtAnyDpi)
{
    const struct {
        int at, dpi, scaled;
    } cases[] = {
        {138, 106, 152}, {425, 106, 469}, {1, 144, 2},    {3, 144, 5},     {26, 216, 59},
        {138, 288, 414}, {425, 288, 1275}, {138, 480, 690}, {425, 480, 2125}, {-3, 144, -5},
    };
    for (const auto& c : cases) EXPECT_EQ(EdgeAtDpi(c.at, c.dpi), c.scaled) << c.at << " at " << c.dpi << " DPI";
    for (int percent : Scales)
        for (int at = -5; at <= 425; ++at) ASSERT_EQ(EdgeAtDpi(at, DpiOfScale(percent)), ScaleEdge(at, percent));
}

TEST(DisplayScale, TwipsPerPixelIs1440OverDpi)
{
    const struct {
        int dpi;
        double twips;
    } cases[] = {{96, 15.0}, {120, 12.0}, {144, 10.0}, {168, 1440.0 / 168}, {192, 7.5}, {0, 15.0}, {-5, 15.0}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(TwipsPerPixel(c.dpi), c.twips) << c.dpi << " DPI";
}

TEST(RemoteLayout, PictureSizeAtEachScale)
{
    for (const remotetable::PictureSize& c : remotetable::PictureSizes) {
        EXPECT_EQ(RemoteLayout::WidthAt(c.percent), c.width) << c.percent << " %";
        EXPECT_EQ(RemoteLayout::HeightAt(c.percent), c.height) << c.percent << " %";
        EXPECT_EQ(DpiOfScale(c.percent), c.dpi) << c.percent << " %";
    }
}

// The pixel holding each drawn key's centre lies in that key's area and in
// no other, at every DPI the window can be drawn at.
TEST(RemoteLayout, KeyCentresHitTheirOwnKeyAreaAtEveryDpi)
{
    for (int dpi = 96; dpi <= 480; ++dpi) {
        for (int i = 0; i < static_cast<int>(RemoteLayout::Keys.size()); ++i) {
            const RemoteLayout::Point c = RemoteLayout::KeyCentre(i, 100);
            const int x = static_cast<int>(std::floor(c.x * dpi / 96)), y = static_cast<int>(std::floor(c.y * dpi / 96));
            for (int j = 0; j < static_cast<int>(RemoteLayout::Keys.size()); ++j) {
                const PixelRect r = RectAtDpi(RemoteLayout::Keys[j], dpi);
                const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                EXPECT_EQ(inside, i == j) << "centre of key " << i << " in area " << j << " at " << dpi << " DPI";
            }
        }
    }
}

TEST(RemoteLayout, KeyCentresAt100Percent)
{
    EXPECT_DOUBLE_EQ(RemoteLayout::KeyCentre(0).x, 43.5);
    EXPECT_DOUBLE_EQ(RemoteLayout::KeyCentre(0).y, 36.5);
    EXPECT_DOUBLE_EQ(RemoteLayout::KeyCentre(6).x, 67.5);
    EXPECT_DOUBLE_EQ(RemoteLayout::KeyCentre(6).y, 102.5);
    EXPECT_DOUBLE_EQ(RemoteLayout::KeyCentre(11, 200).x, 207.0);
    EXPECT_DOUBLE_EQ(RemoteLayout::KeyCentre(11, 200).y, 413.0);
}

}  // namespace

// The remote's picture drawn at DPIs between and beyond the five scales:
// its size, the outline keyed out in magenta and nowhere else, each key
// area's centre on a drawn key, agreement with plain sampling of every
// pixel, and the bitmap the window paints from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "skin/DisplayScale.h"
#include "skin/RemoteLayout.h"
#include "skin/RemotePicture.h"

#include "DrawnPicture.h"
#include "skin/RemoteTables.h"

namespace {

using DisplayScale::EdgeAtDpi;

constexpr int Dpis[] = {96, 106, 120, 144, 168, 192, 216, 240, 288, 480};

using testpicture::Picture;
using testpicture::Red;

// The sizes written out: 138 x 425 times dpi / 96, halves rounded up; at
// the system's scales those of the shared table; below 96 and above 480
// DPI the size at the end of the range.
TEST(RemotePictureDrawing, SizeFollowsTheDpiAndStaysWithinItsRange)
{
    struct Case {
        int dpi, width, height;
    };
    std::vector<Case> cases = {{106, 152, 469},  {216, 311, 956},  {240, 345, 1063}, {288, 414, 1275},
                               {480, 690, 2125}, {72, 138, 425},   {0, 138, 425},    {960, 690, 2125}};
    for (const remotetable::PictureSize& s : remotetable::PictureSizes) cases.push_back({s.dpi, s.width, s.height});
    for (const Case& c : cases) {
        const RemotePicture::Size size = RemotePicture::SizeAt(c.dpi);
        EXPECT_EQ(size.width, c.width) << c.dpi << " DPI";
        EXPECT_EQ(size.height, c.height) << c.dpi << " DPI";
        EXPECT_EQ(RemotePicture::Draw(c.dpi).size(), static_cast<std::size_t>(c.width) * c.height) << c.dpi << " DPI";
    }
    EXPECT_EQ(RemotePicture::Draw(0), RemotePicture::Draw(96));
}

// Magenta exactly outside the outline: each side's keyed run is as long as
// the other's, runs lie only on the notch's rows and the corner's rows, the
// notch is four and one 96 DPI pixels deep, the corners widen downwards to
// 26 pixels on the last row, and no pixel inside is magenta.
TEST(RemotePictureDrawing, MagentaExactlyOutsideTheOutlineAtEveryDpi)
{
    for (int dpi : Dpis) {
        SCOPED_TRACE(testing::Message() << dpi << " DPI");
        const Picture p(dpi);
        // The notch's two bands of rows, [lip, groove) and [groove, end).
        const int notch = EdgeAtDpi(RemoteLayout::NotchRow, dpi);
        const int lip = EdgeAtDpi(RemoteLayout::NotchRow + 1, dpi);
        const int end = EdgeAtDpi(RemoteLayout::NotchRow + 2, dpi);
        const int cornerTop = EdgeAtDpi(RemoteLayout::Height - RemoteLayout::CornerRows, dpi);
        int before = 0;
        int stray = 0;
        for (int y = 0; y < p.height; ++y) {
            const int run = p.LeftRun(y);
            int right = 0;
            while (right < p.width && p.Keyed(p.width - 1 - right, y)) ++right;
            ASSERT_EQ(run, right) << "row " << y;
            for (int x = run; x < p.width - run; ++x) stray += p.Keyed(x, y);
            if (y >= notch && y < lip) {
                EXPECT_EQ(run, EdgeAtDpi(RemoteLayout::NotchDepth[0], dpi)) << "row " << y;
            } else if (y >= lip && y < end) {
                EXPECT_EQ(run, EdgeAtDpi(RemoteLayout::NotchDepth[1], dpi)) << "row " << y;
            } else if (y >= cornerTop) {
                EXPECT_GE(run, std::max(before, 1)) << "row " << y;
                before = run;
            } else {
                EXPECT_EQ(run, 0) << "row " << y;
            }
        }
        EXPECT_EQ(stray, 0);
        EXPECT_EQ(p.LeftRun(p.height - 1), EdgeAtDpi(RemoteLayout::CornerWidth, dpi));
    }
}

// The centre of each key area lies on its drawn key: brighter than any
// bare shell, which is never above 40 in any channel.
TEST(RemotePictureDrawing, EachKeyCentreLiesOnADrawnKey)
{
    for (int dpi : Dpis) {
        SCOPED_TRACE(testing::Message() << dpi << " DPI");
        const Picture p(dpi);
        for (std::size_t i = 0; i < RemoteLayout::Keys.size(); ++i) {
            const DisplayScale::PixelRect& k = RemoteLayout::Keys[i];
            const int x = static_cast<int>((k.left + k.right) / 2.0 * dpi / 96);
            const int y = static_cast<int>((k.top + k.bottom) / 2.0 * dpi / 96);
            EXPECT_GE(Red(p.At(x, y)), 44) << "key " << i;
        }
        // The bare shell below the keys and beside the pad.
        for (auto [x, y] : {std::pair{69, 232}, std::pair{10, 60}, std::pair{69, 300}})
            EXPECT_LE(Red(p.At(EdgeAtDpi(x, dpi), EdgeAtDpi(y, dpi))), 40) << x << ", " << y;
    }
}

// The drawing samples finely only where an edge crosses a pixel; plain
// sampling of every pixel gives the same picture but for a level of
// rounding here and there. From 192 DPI on a straight edge alone in a pixel
// takes its exact share, which 4 x 4 samples miss by up to an eighth of
// the range (an edge along the rows falls between two rows of samples).
TEST(RemotePictureDrawing, AgreesWithSamplingEveryPixel)
{
    struct Case {
        int dpi;
        int levels;               // how far a channel may be off
        std::size_t offPerMille;  // how many pixels may be off at all
        std::size_t farPerMille;  // how many by more than one level
    };
    for (const Case& c : {Case{96, 1, 1, 0}, Case{106, 1, 1, 0}, Case{168, 1, 1, 0}, Case{216, 32, 20, 10},
                          Case{288, 32, 20, 10}}) {
        const int dpi = c.dpi;
        SCOPED_TRACE(testing::Message() << dpi << " DPI");
        const std::vector<std::uint32_t> fast = RemotePicture::Draw(dpi);
        const std::vector<std::uint32_t> plain = RemotePicture::DrawEverySample(dpi);
        ASSERT_EQ(fast.size(), plain.size());
        std::size_t off = 0, farOff = 0, beyond = 0;
        for (std::size_t i = 0; i < fast.size(); ++i) {
            if (fast[i] == plain[i]) continue;
            ++off;
            int most = 0;
            for (int shift : {0, 8, 16})
                most = std::max(most, std::abs(static_cast<int>(fast[i] >> shift & 0xFF) -
                                               static_cast<int>(plain[i] >> shift & 0xFF)));
            farOff += most > 1;
            beyond += most > c.levels;
        }
        EXPECT_EQ(beyond, 0u);
        EXPECT_LE(farOff, fast.size() * c.farPerMille / 1000);
        EXPECT_LE(off, fast.size() * c.offPerMille / 1000);
    }
}

// The bitmap for the window: a top-down 24-bit DIB of the picture's size
// holding the drawn pixels.
TEST(RemotePictureDrawing, BitmapHoldsTheDrawing)
{
    const int dpi = 216;
    HBITMAP bitmap = RemotePicture::DrawBitmap(dpi);
    ASSERT_NE(bitmap, nullptr);
    DIBSECTION dib{};
    ASSERT_EQ(GetObjectA(bitmap, sizeof dib, &dib), static_cast<int>(sizeof dib));
    const RemotePicture::Size size = RemotePicture::SizeAt(dpi);
    EXPECT_EQ(dib.dsBm.bmWidth, size.width);
    EXPECT_EQ(dib.dsBm.bmHeight, size.height);
    EXPECT_EQ(dib.dsBm.bmBitsPixel, 24);
    const auto* bits = static_cast<const std::uint8_t*>(dib.dsBm.bmBits);
    ASSERT_NE(bits, nullptr);
    const std::vector<std::uint32_t> drawn = RemotePicture::Draw(dpi);
    std::size_t wrong = 0;
    for (int y = 0; y < size.height; ++y) {
        const std::uint8_t* row = bits + static_cast<std::size_t>(y) * dib.dsBm.bmWidthBytes;
        for (int x = 0; x < size.width; ++x) {
            const std::uint32_t px = drawn[static_cast<std::size_t>(y) * size.width + x];
            wrong += (row[3 * x] | row[3 * x + 1] << 8 | row[3 * x + 2] << 16) != static_cast<int>(px);
        }
    }
    EXPECT_EQ(wrong, 0u);
    DeleteObject(bitmap);
}

}  // namespace

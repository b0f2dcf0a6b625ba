// Checks the resources linked into the program, read back from this test
// program, which links the same resource scripts: the click sound's WAVE
// layout, the remote picture's size and its transparent pixels (and the
// same for the picture the window draws at each of the system's usual
// scales), the icon images and the hand cursor.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "resources/resource.h"
#include "skin/DisplayScale.h"
#include "skin/RemoteLayout.h"
#include "skin/RemotePicture.h"

#include "skin/RemoteTables.h"

// The drawing's own name; the fixture below takes the picture's.
namespace Drawing = RemotePicture;

namespace {

struct ResourceBytes {
  const uint8_t* data = nullptr;
  DWORD size = 0;
};

ResourceBytes FindBytes(LPCSTR type, int id, WORD language = MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)) {
  HMODULE module = GetModuleHandleA(nullptr);
  HRSRC info = FindResourceExA(module, type, MAKEINTRESOURCEA(id), language);
  if (!info) return {};
  HGLOBAL loaded = LoadResource(module, info);
  if (!loaded) return {};
  return {static_cast<const uint8_t*>(LockResource(loaded)), SizeofResource(module, info)};
}

uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p) { return U16(p) | static_cast<uint32_t>(U16(p + 2)) << 16; }
std::string Tag(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p), 4); }

constexpr int kWidth = 138;
constexpr int kHeight = 425;

// The remote picture's pixels as RGB, row 0 at the top.
class RemotePicture : public ::testing::Test {
 protected:
  void SetUp() override {
    ResourceBytes res = FindBytes(MAKEINTRESOURCEA(2) /* RT_BITMAP */, IDB_REMOTE,
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_NE(res.data, nullptr);
    BITMAPINFOHEADER h;
    ASSERT_GE(res.size, sizeof h);
    std::memcpy(&h, res.data, sizeof h);
    ASSERT_EQ(h.biWidth, kWidth);
    ASSERT_EQ(h.biHeight, kHeight);  // positive: stored bottom-up
    ASSERT_EQ(h.biBitCount, 24);
    ASSERT_EQ(h.biCompression, static_cast<DWORD>(BI_RGB));
    const uint32_t stride = (kWidth * 3 + 3) & ~3u;
    ASSERT_EQ(res.size, h.biSize + stride * kHeight);
    const uint8_t* bits = res.data + h.biSize;
    for (int y = 0; y < kHeight; ++y) {
      const uint8_t* row = bits + (kHeight - 1 - y) * stride;
      for (int x = 0; x < kWidth; ++x) m_rgb[y][x] = {row[3 * x + 2], row[3 * x + 1], row[3 * x]};
    }
  }

  bool IsMagenta(int x, int y) const { return m_rgb[y][x] == std::array<uint8_t, 3>{255, 0, 255}; }

  std::array<std::array<std::array<uint8_t, 3>, kWidth>, kHeight> m_rgb{};
};

// Depth of the transparent run at each side edge of a row: the bottom
// corners over rows 401..424 widen to 26 pixels on the last row; the notch
// is four deep on row 240 and one deep on row 241.
int ExpectedDepth(int y) {
  static constexpr int kCorner[24] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 3, 3, 4, 5, 5, 6, 7, 8, 9, 11, 12, 14, 16, 19, 26};
  if (y == 240) return 4;
  if (y == 241) return 1;
  if (y >= 401 && y <= 424) return kCorner[y - 401];
  return 0;
}

TEST_F(RemotePicture, MagentaExactlyAtCornersAndNotch) {
  int count = 0;
  for (int y = 0; y < kHeight; ++y) {
    const int depth = ExpectedDepth(y);
    for (int x = 0; x < kWidth; ++x) {
      const bool expected = x < depth || x >= kWidth - depth;
      EXPECT_EQ(IsMagenta(x, y), expected) << "pixel " << x << "," << y;
      count += IsMagenta(x, y);
    }
  }
  EXPECT_EQ(count, 330);
}

TEST_F(RemotePicture, CornerAndNotchBoundaries) {
  struct Case {
    int x, y;
    bool magenta;
  };
  const Case cases[] = {
      {0, 424, true},    {25, 424, true},   {26, 424, false},  {111, 424, false}, {112, 424, true},
      {137, 424, true},  {0, 401, true},    {1, 401, false},   {136, 401, false}, {137, 401, true},
      {0, 400, false},   {137, 400, false}, {0, 240, true},    {3, 240, true},    {4, 240, false},
      {133, 240, false}, {134, 240, true},  {137, 240, true},  {0, 241, true},    {1, 241, false},
      {136, 241, false}, {137, 241, true},  {0, 239, false},   {0, 242, false},   {137, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsMagenta(c.x, c.y), c.magenta) << "pixel " << c.x << "," << c.y;
}

// The labels and text boxes (background 64, 64, 64) sit on the lower half;
// the surface there must stay darker than they are.
TEST_F(RemotePicture, LowerSurfaceIsDarkerThanTheTextBoxes) {
  for (int y = 245; y < 398; ++y)
    for (int x = 6; x < kWidth - 6; ++x)
      for (uint8_t channel : m_rgb[y][x]) ASSERT_LT(channel, 64) << "pixel " << x << "," << y;
}

// Every key area of the window lies over a drawn key: each holds light
// symbol pixels, where the plain shell has none.
TEST_F(RemotePicture, EachKeyAreaShowsASymbol) {
  int i = 0;
  for (const remotetable::KeyRect& k : remotetable::KeyRects) {
    int light = 0;
    for (int y = k.top; y < k.top + k.height; ++y)
      for (int x = k.left; x < k.left + k.width; ++x) light += m_rgb[y][x][0] >= 128 && m_rgb[y][x][2] >= 128;
    EXPECT_GE(light, 12) << "key " << i++;
  }
}

// The picture the window draws at each display scale as RGB rows, row 0
// at the top.
struct Picture {
  int width = 0, height = 0;
  std::vector<std::array<uint8_t, 3>> rgb;

  const std::array<uint8_t, 3>& At(int x, int y) const { return rgb[y * width + x]; }
  bool IsMagenta(int x, int y) const { return At(x, y) == std::array<uint8_t, 3>{255, 0, 255}; }
};

Picture DrawnPicture(int percent) {
  Picture p;
  const int dpi = DisplayScale::DpiOfScale(percent);
  const Drawing::Size size = Drawing::SizeAt(dpi);
  p.width = size.width;
  p.height = size.height;
  for (uint32_t px : Drawing::Draw(dpi))
    p.rgb.push_back({static_cast<uint8_t>(px >> 16), static_cast<uint8_t>(px >> 8), static_cast<uint8_t>(px)});
  return p;
}

// Every scale's picture, its size, and how many pixels are keyed out.
using Scale = remotetable::PictureSize;

// The outline keyed out at `percent`, described on its own terms: the
// bottom corners are the outside of a quarter ellipse ScaleEdge(26) pixels
// wide over the last ScaleEdge(24) rows, each row's run rounded up at the
// row's lower edge; the notch covers the rows that rows 240 and 241 of the
// 100 % picture become, four and one (scaled) pixels deep.
int ScaledDepth(int percent, int height, int y) {
  using DisplayScale::ScaleEdge;
  if (y >= ScaleEdge(240, percent) && y < ScaleEdge(241, percent)) return ScaleEdge(4, percent);
  if (y >= ScaleEdge(241, percent) && y < ScaleEdge(242, percent)) return ScaleEdge(1, percent);
  const int rows = ScaleEdge(24, percent);
  const int r = y - (height - rows) + 1;  // 1 on the corner's first row
  if (r < 1) return 0;
  const double w = ScaleEdge(26, percent), t = static_cast<double>(r) / rows;
  return static_cast<int>(std::ceil(w * (1.0 - std::sqrt(1.0 - t * t)) - 1e-9));
}

// At 100 % the description above gives the pinned table exactly.
TEST(RemoteOutline, DescriptionMatchesThe100PercentTable) {
  for (int y = 0; y < kHeight; ++y) EXPECT_EQ(ScaledDepth(100, kHeight, y), ExpectedDepth(y)) << "row " << y;
}

class ScaledRemotePicture : public ::testing::TestWithParam<Scale> {};

TEST_P(ScaledRemotePicture, HasTheScaledSize) {
  const Scale& s = GetParam();
  EXPECT_EQ(s.width, RemoteLayout::WidthAt(s.percent));
  EXPECT_EQ(s.height, RemoteLayout::HeightAt(s.percent));
  const Picture p = DrawnPicture(s.percent);
  EXPECT_EQ(p.width, s.width);
  EXPECT_EQ(p.height, s.height);
}

TEST_P(ScaledRemotePicture, MagentaExactlyAtCornersAndNotch) {
  const Scale& s = GetParam();
  const Picture p = DrawnPicture(s.percent);
  ASSERT_EQ(p.width, s.width);
  ASSERT_EQ(p.height, s.height);
  int count = 0;
  for (int y = 0; y < p.height; ++y) {
    const int depth = ScaledDepth(s.percent, p.height, y);
    for (int x = 0; x < p.width; ++x) {
      const bool expected = x < depth || x >= p.width - depth;
      ASSERT_EQ(p.IsMagenta(x, y), expected) << "pixel " << x << "," << y;
      count += p.IsMagenta(x, y);
    }
  }
  EXPECT_EQ(count, s.magenta);
  // The last row's runs are the corners' full width; the row above the
  // corners and the rows around the notch are whole.
  const int corner = DisplayScale::ScaleEdge(26, s.percent);
  EXPECT_TRUE(p.IsMagenta(corner - 1, p.height - 1));
  EXPECT_FALSE(p.IsMagenta(corner, p.height - 1));
  EXPECT_TRUE(p.IsMagenta(p.width - corner, p.height - 1));
  EXPECT_FALSE(p.IsMagenta(0, p.height - 1 - DisplayScale::ScaleEdge(24, s.percent)));
  EXPECT_FALSE(p.IsMagenta(0, DisplayScale::ScaleEdge(240, s.percent) - 1));
  EXPECT_FALSE(p.IsMagenta(0, DisplayScale::ScaleEdge(242, s.percent)));
}

// Each key area, scaled like the picture, lies over its drawn key: light
// symbol pixels in proportion to the scale, where the plain shell has none.
TEST_P(ScaledRemotePicture, EachScaledKeyAreaShowsASymbol) {
  const Scale& s = GetParam();
  const Picture p = DrawnPicture(s.percent);
  ASSERT_EQ(p.width, s.width);
  for (size_t i = 0; i < RemoteLayout::Keys.size(); ++i) {
    const DisplayScale::PixelRect k = DisplayScale::ScaleRect(RemoteLayout::Keys[i], s.percent);
    int light = 0;
    for (int y = k.top; y < k.bottom; ++y)
      for (int x = k.left; x < k.right; ++x) light += p.At(x, y)[0] >= 128 && p.At(x, y)[2] >= 128;
    EXPECT_GE(light, 12 * s.percent * s.percent / 10000) << "key " << i;
  }
}

TEST_P(ScaledRemotePicture, LowerSurfaceIsDarkerThanTheTextBoxes) {
  const Scale& s = GetParam();
  const Picture p = DrawnPicture(s.percent);
  ASSERT_EQ(p.width, s.width);
  using DisplayScale::ScaleEdge;
  for (int y = ScaleEdge(245, s.percent); y < ScaleEdge(398, s.percent); ++y)
    for (int x = ScaleEdge(6, s.percent); x < p.width - ScaleEdge(6, s.percent); ++x)
      for (uint8_t channel : p.At(x, y)) ASSERT_LT(channel, 64) << "pixel " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(EveryScale, ScaledRemotePicture, ::testing::ValuesIn(remotetable::PictureSizes),
                         [](const ::testing::TestParamInfo<Scale>& info) {
                           return "At" + std::to_string(info.param.percent);
                         });

TEST(RemoteBitmap, LoadsAs138By425) {
  HBITMAP bitmap = static_cast<HBITMAP>(
      LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDB_REMOTE), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  ASSERT_NE(bitmap, nullptr);
  BITMAP bm{};
  ASSERT_NE(GetObjectA(bitmap, sizeof bm, &bm), 0);
  EXPECT_EQ(bm.bmWidth, kWidth);
  EXPECT_EQ(bm.bmHeight, kHeight);
  EXPECT_EQ(bm.bmBitsPixel, 24);
  DeleteObject(bitmap);
}

TEST(ClickSound, IsAStereo16BitWaveOf14380Bytes) {
  ResourceBytes res = FindBytes("CUSTOM", IDR_CLICK_SOUND, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  ASSERT_NE(res.data, nullptr);
  ASSERT_EQ(res.size, 14380u);
  const uint8_t* p = res.data;
  EXPECT_EQ(Tag(p), "RIFF");
  EXPECT_EQ(U32(p + 4), 14380u - 8);
  EXPECT_EQ(Tag(p + 8), "WAVE");
  EXPECT_EQ(Tag(p + 12), "fmt ");
  EXPECT_EQ(U32(p + 16), 16u);
  EXPECT_EQ(U16(p + 20), 1);  // PCM
  EXPECT_EQ(U16(p + 22), 2);
  EXPECT_EQ(U32(p + 24), 44100u);
  EXPECT_EQ(U32(p + 28), 44100u * 4);
  EXPECT_EQ(U16(p + 32), 4);
  EXPECT_EQ(U16(p + 34), 16);
  EXPECT_EQ(Tag(p + 36), "data");
  EXPECT_EQ(U32(p + 40), 14336u);
}

// A click: loud at once, then nearly silent well before the end.
TEST(ClickSound, IsAShortDecayingBurst) {
  ResourceBytes res = FindBytes("CUSTOM", IDR_CLICK_SOUND, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  ASSERT_EQ(res.size, 14380u);
  auto peak = [&](int firstFrame, int frames) {
    int best = 0;
    for (int i = firstFrame * 2; i < (firstFrame + frames) * 2; ++i)
      best = std::max(best, std::abs(static_cast<int16_t>(U16(res.data + 44 + 2 * i))));
    return best;
  };
  const int start = peak(0, 441);    // first 10 ms
  const int end = peak(3584 - 441, 441);  // last 10 ms
  EXPECT_GT(start, 8000);
  EXPECT_LT(end, start / 100);
}

BOOL CALLBACK CollectName(HMODULE, LPCSTR, LPSTR name, LONG_PTR list) {
  if (IS_INTRESOURCE(name)) reinterpret_cast<std::vector<int>*>(list)->push_back(static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
  return TRUE;
}

// The images listed in an icon group, as (size, bits per pixel), each also
// checked against the image resource it names.
std::set<std::pair<int, int>> GroupImages(int groupId) {
  std::set<std::pair<int, int>> images;
  ResourceBytes group = FindBytes(MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */, groupId,
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (!group.data || group.size < 6 || U16(group.data + 2) != 1) return images;
  const int count = U16(group.data + 4);
  for (int i = 0; i < count; ++i) {
    const uint8_t* e = group.data + 6 + 14 * i;  // packed 14-byte entries
    const int size = e[0] == 0 ? 256 : e[0];
    const int bits = U16(e + 6);
    ResourceBytes image = FindBytes(MAKEINTRESOURCEA(3) /* RT_ICON */, U16(e + 12),
                                    MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    EXPECT_NE(image.data, nullptr);
    if (!image.data) continue;
    EXPECT_EQ(image.size, U32(e + 8));
    static const uint8_t pngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (image.size > 33 && std::memcmp(image.data, pngSignature, 8) == 0) {
      // A PNG image: its header names the size, 8 bits per channel and
      // colour with alpha (type 6), which is 32 bits per pixel.
      auto be32 = [](const uint8_t* p) { return (uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; };
      EXPECT_EQ(Tag(image.data + 12), "IHDR");
      EXPECT_EQ(be32(image.data + 16), static_cast<uint32_t>(size));
      EXPECT_EQ(be32(image.data + 20), static_cast<uint32_t>(size));
      EXPECT_EQ(image.data[24], 8);
      EXPECT_EQ(image.data[25], 6);
      EXPECT_EQ(bits, 32);
    } else {
      BITMAPINFOHEADER h;
      std::memcpy(&h, image.data, sizeof h);
      EXPECT_EQ(h.biWidth, size);
      EXPECT_EQ(h.biHeight, 2 * size);  // colour rows and mask rows
      EXPECT_EQ(h.biBitCount, bits);
    }
    HICON icon = CreateIconFromResourceEx(const_cast<PBYTE>(image.data), image.size, TRUE, 0x00030000, size, size, 0);
    EXPECT_NE(icon, nullptr) << size << " px, " << bits << " bits";
    if (icon) DestroyIcon(icon);
    images.insert({size, bits});
  }
  EXPECT_EQ(static_cast<int>(images.size()), count) << "duplicate images in group " << groupId;
  return images;
}

// The small (16) and large (32) icon at every display scale in 32 bits,
// the 100 % sizes again in 256 colours, and 256 px for the shell's large
// views.
TEST(ProgramIcon, HasTheSizesOfEveryScale) {
  const std::set<std::pair<int, int>> expected = {
      {256, 32}, {48, 8},  {32, 8},  {24, 8},  {16, 8},  {64, 32}, {56, 32},
      {48, 32},  {40, 32}, {32, 32}, {28, 32}, {24, 32}, {20, 32}, {16, 32}};
  EXPECT_EQ(GroupImages(IDI_TAVELIN), expected);
}

// The 256 px image loads at its size and is the drawn remote: its centre
// column crosses the opaque body, its corners are clear.
TEST(ProgramIcon, LoadsItsLargestImageUnstretched) {
  HICON icon = static_cast<HICON>(
      LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_TAVELIN), IMAGE_ICON, 256, 256, 0));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  ASSERT_NE(info.hbmColor, nullptr);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = 256;
  bi.bmiHeader.biHeight = -256;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  std::vector<uint32_t> px(256 * 256);
  HDC dc = GetDC(nullptr);
  BITMAP bm{};
  GetObjectA(info.hbmColor, sizeof bm, &bm);
  const int rows = GetDIBits(dc, info.hbmColor, 0, 256, px.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);
  EXPECT_EQ(bm.bmWidth, 256);
  EXPECT_EQ(bm.bmHeight, 256);
  ASSERT_EQ(rows, 256);
  auto alpha = [&](int x, int y) { return px[static_cast<size_t>(y) * 256 + x] >> 24; };
  for (int y : {16, 128, 240}) EXPECT_EQ(alpha(128, y), 255u) << y;
  for (auto [x, y] : {std::pair{2, 2}, {253, 2}, {2, 253}, {253, 253}}) EXPECT_EQ(alpha(x, y), 0u) << x << "," << y;
}

// Windows shows the first icon group of an executable as its icon.
TEST(ProgramIcon, IsTheFirstIconGroup) {
  std::vector<int> ids;
  EnumResourceNamesA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(14), CollectName, reinterpret_cast<LONG_PTR>(&ids));
  ASSERT_FALSE(ids.empty());
  EXPECT_EQ(ids.front(), IDI_TAVELIN);
}

// A small icon from 16 (100 %) to 32 pixels (200 %), each loaded at its size.
TEST(LinkIcon, HasASmallIconForEveryScaleIn32Bit) {
  const std::set<std::pair<int, int>> expected = {{16, 32}, {20, 32}, {24, 32}, {28, 32}, {32, 32}};
  EXPECT_EQ(GroupImages(IDI_LINK), expected);
  for (int size : {16, 20, 24, 28, 32}) {
    HICON icon = static_cast<HICON>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDI_LINK), IMAGE_ICON, size, size, 0));
    ASSERT_NE(icon, nullptr) << size;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(icon, &info));
    BITMAP bm{};
    GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, size);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyIcon(icon);
  }
}

// The hand at each scale's cursor size, each with its hot spot on the top
// pixel of the index finger: drawn itself, with nothing drawn above it.
TEST(HandCursor, HasAn8BitImageForEveryScaleWithHotSpotAtFingertip) {
  ResourceBytes group = FindBytes(MAKEINTRESOURCEA(12) /* RT_GROUP_CURSOR */, IDC_HAND_POINTER,
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  ASSERT_NE(group.data, nullptr);
  ASSERT_EQ(U16(group.data + 2), 2);  // cursor group
  const auto& expected = remotetable::HandCursorImages;
  ASSERT_EQ(U16(group.data + 4), std::size(expected));
  for (int i = 0; i < static_cast<int>(std::size(expected)); ++i) {
    SCOPED_TRACE(testing::Message() << expected[i].size << " px");
    const uint8_t* e = group.data + 6 + 14 * i;
    EXPECT_EQ(U16(e), expected[i].size);
    // The image: hot spot first, then an 8-bit DIB with its mask.
    ResourceBytes image = FindBytes(MAKEINTRESOURCEA(1) /* RT_CURSOR */, U16(e + 12),
                                    MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    ASSERT_NE(image.data, nullptr);
    const int hotX = U16(image.data), hotY = U16(image.data + 2);
    EXPECT_EQ(hotX, expected[i].hotX);
    EXPECT_EQ(hotY, expected[i].hotY);
    BITMAPINFOHEADER h;
    std::memcpy(&h, image.data + 4, sizeof h);
    const int n = expected[i].size;
    ASSERT_EQ(h.biWidth, n);
    ASSERT_EQ(h.biHeight, 2 * n);
    ASSERT_EQ(h.biBitCount, 8);
    // The AND mask follows the palette and the colour rows, bottom-up; a
    // set bit is a transparent pixel.
    const uint8_t* mask = image.data + 4 + h.biSize + 256 * 4 + ((n * 8 + 31) / 32) * 4 * n;
    const int maskStride = ((n + 31) / 32) * 4;
    auto transparent = [&](int x, int y) { return (mask[(n - 1 - y) * maskStride + x / 8] & (0x80 >> (x % 8))) != 0; };
    EXPECT_FALSE(transparent(hotX, hotY));
    for (int y = 0; y < hotY; ++y) EXPECT_TRUE(transparent(hotX, y)) << "row " << y;
  }
}

// LoadImage picks the image of the size asked for, with its own hot spot.
TEST(HandCursor, LoadsAtEachScaleSize) {
  for (const remotetable::HandImage& c : remotetable::HandCursorImages) {
    HCURSOR cursor = static_cast<HCURSOR>(
        LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDC_HAND_POINTER), IMAGE_CURSOR, c.size, c.size, 0));
    ASSERT_NE(cursor, nullptr) << c.size;
    ICONINFO info{};
    ASSERT_TRUE(GetIconInfo(cursor, &info));
    EXPECT_EQ(info.xHotspot, static_cast<DWORD>(c.hotX)) << c.size;
    EXPECT_EQ(info.yHotspot, static_cast<DWORD>(c.hotY)) << c.size;
    BITMAP bm{};
    GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
    EXPECT_EQ(bm.bmWidth, c.size);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    DestroyCursor(cursor);
  }
}

// At the default size (96 DPI) the cursor is today's 32-pixel hand.
TEST(HandCursor, LoadsAt32ByDefault) {
  HCURSOR cursor = LoadCursorA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDC_HAND_POINTER));
  ASSERT_NE(cursor, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(cursor, &info));
  EXPECT_FALSE(info.fIcon);
  EXPECT_EQ(info.xHotspot, 11u);
  EXPECT_EQ(info.yHotspot, 1u);
  BITMAP bm{};
  GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 32);
  EXPECT_EQ(bm.bmHeight, info.hbmColor ? 32 : 64);
  if (info.hbmColor) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
}

}  // namespace

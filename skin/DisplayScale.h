// DisplayScale: the one rounding that carries a length of the 100 %
// picture (96 DPI) to a scale or to any DPI. The picture is drawn with
// EdgeAtDpi, and the window places its controls with it, so a key area
// scaled here lands on the key drawn there.
//
// Edges are scaled, not sizes: a span from a to b at 100 % lies from
// ScaleEdge(a) to ScaleEdge(b), so spans that touch at 100 % still touch,
// and a span reaching the picture's edge ends exactly at the scaled edge.
// Pure and free of Windows calls, so the generator (built alone) shares it.
#pragma once

#include <array>

namespace DisplayScale {

// The system's usual scales, in percent: the icon and cursor files hold an
// image for each.
inline constexpr std::array<int, 5> Scales{100, 125, 150, 175, 200};

// The DPI at which a length in pixels is a length at 100 %.
inline constexpr int BaseDpi = 96;

struct PixelRect {
    int left, top, right, bottom;  // right and bottom exclusive
};

// Where an edge lying `at` pixels from the origin at 100 % lies at
// `percent`: at * percent / 100 rounded to nearest, halves away from zero.
constexpr int ScaleEdge(int at, int percent)
{
    return at >= 0 ? (at * percent + 50) / 100 : -((-at * percent + 50) / 100);
}

// Where an edge lying `at` pixels from the origin at 96 DPI lies at `dpi`:
// at * dpi / 96 rounded to nearest, halves away from zero. At the DPI of
// each scale above it agrees with ScaleEdge.
constexpr int EdgeAtDpi(int at, int dpi)
{
    return at >= 0 ? (at * dpi * 2 + BaseDpi) / (BaseDpi * 2) : -((-at * dpi * 2 + BaseDpi) / (BaseDpi * 2));
}

constexpr PixelRect ScaleRect(const PixelRect& r, int percent)
{
    return {ScaleEdge(r.left, percent), ScaleEdge(r.top, percent), ScaleEdge(r.right, percent),
            ScaleEdge(r.bottom, percent)};
}

constexpr PixelRect RectAtDpi(const PixelRect& r, int dpi)
{
    return {EdgeAtDpi(r.left, dpi), EdgeAtDpi(r.top, dpi), EdgeAtDpi(r.right, dpi), EdgeAtDpi(r.bottom, dpi)};
}

// The DPI at which `percent` is the system's scale (96 for 100 %).
constexpr int DpiOfScale(int percent) { return BaseDpi * percent / 100; }

// Twips per pixel at `dpi`: 1440 / dpi (15 at 96 DPI); 15 for a DPI of 0
// or less, where the system could not say.
double TwipsPerPixel(int dpi);

}  // namespace DisplayScale

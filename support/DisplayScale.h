// DisplayScale: the display scales the remote is drawn at, which scale a
// window at a given DPI uses, and the one rounding that carries a length of
// the 100 % picture to a scale. The resource generator draws every scale
// with ScaleEdge, so a key area scaled here lands on the key drawn there.
//
// Edges are scaled, not sizes: a span from a to b at 100 % lies from
// ScaleEdge(a) to ScaleEdge(b), so spans that touch at 100 % still touch,
// and a span reaching the picture's edge ends exactly at the scaled edge.
// Pure and free of Windows calls, so the generator (built alone) shares it.
#pragma once

#include <array>

namespace DisplayScale {

// The scales, in percent, at which the picture, cursor and icons exist.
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

// The DPI at which `percent` is the system's scale (96 for 100 %).
constexpr int DpiOfScale(int percent) { return BaseDpi * percent / 100; }

// The scale whose resources a window shown at `dpi` uses: the nearest one,
// the larger of two equally near; below 96 DPI (or an unknown 0) 100 %,
// above 192 DPI 200 %.
int ScaleForDpi(int dpi);

// A 100 % edge or rectangle carried to the scale used at `dpi`. The window
// takes the picture of ScaleForDpi(dpi), so its key areas follow that
// picture rather than the exact ratio dpi / 96.
int ScaleEdgeForDpi(int at, int dpi);
PixelRect ScaleRectForDpi(const PixelRect& r, int dpi);

// Twips per pixel at `dpi`: 1440 / dpi (15 at 96 DPI); 15 for a DPI of 0
// or less, where the system could not say.
double TwipsPerPixel(int dpi);

}  // namespace DisplayScale

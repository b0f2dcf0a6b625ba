// RemoteLayout: the geometry of the remote picture at 100 %, shared by the
// resource generator that draws it and by the window and tests that must
// agree with what is drawn: the picture's size, the twelve key areas, and
// the outline keyed out in magenta (the rounded bottom corners and the
// notch on both side edges). Other scales follow with DisplayScale.
#pragma once

#include <array>

#include "support/DisplayScale.h"

namespace RemoteLayout {

inline constexpr int Width = 138;
inline constexpr int Height = 425;

// The picture's size at `percent`: its far edges scaled like any other.
constexpr int WidthAt(int percent) { return DisplayScale::ScaleEdge(Width, percent); }
constexpr int HeightAt(int percent) { return DisplayScale::ScaleEdge(Height, percent); }

// Pixel rectangles of the twelve key areas, in key-index order; each holds
// one drawn key cap (the OK key sits in the direction pad's well).
inline constexpr std::array<DisplayScale::PixelRect, 12> Keys{{
    {24, 24, 63, 49},     // 0 arrow pointing left
    {74, 24, 113, 49},    // 1 house
    {48, 58, 87, 83},     // 2 up chevron
    {90, 84, 115, 121},   // 3 right chevron
    {48, 124, 87, 149},   // 4 down chevron
    {20, 84, 45, 121},    // 5 left chevron
    {48, 90, 87, 115},    // 6 OK
    {76, 160, 115, 185},  // 7 asterisk
    {24, 160, 63, 185},   // 8 circular arrow
    {24, 196, 47, 217},   // 9 rewind
    {56, 196, 81, 217},   // 10 play/pause
    {92, 196, 115, 217},  // 11 fast-forward
}};

struct Point {
    double x, y;
};

// The centre of key `index`'s drawn symbol at `percent`, in pixels (a
// fractional position; the pixel holding it is its floor).
constexpr Point KeyCentre(int index, int percent = 100)
{
    const DisplayScale::PixelRect& k = Keys[index];
    return {(k.left + k.right) / 2.0 * percent / 100.0, (k.top + k.bottom) / 2.0 * percent / 100.0};
}

// The bottom corners: the outside of a quarter ellipse this wide and high
// in the last rows of the picture.
inline constexpr int CornerWidth = 26;
inline constexpr int CornerRows = 24;

// The notch on both side edges, at 100 %: NotchDepth[i] pixels deep on
// row NotchRow + i.
inline constexpr int NotchRow = 240;
inline constexpr std::array<int, 2> NotchDepth{4, 1};

}  // namespace RemoteLayout

// What the remote must look like, written once for the tests that check it
// from different sides (the drawing, the resources, the window): the
// picture's size at each display scale, the key areas at 100 %, and the
// hand cursor's images. The numbers are written out, never computed by the
// code they check.
#pragma once

#include <ostream>

namespace remotetable {

// The picture at each of the system's scales: its DPI, its size and how
// many of its pixels are keyed out (magenta).
struct PictureSize {
    int percent, dpi, width, height, magenta;
};

inline constexpr PictureSize PictureSizes[] = {
    {100, 96, 138, 425, 330},  {125, 120, 173, 531, 506},  {150, 144, 207, 638, 712},
    {175, 168, 242, 744, 956}, {200, 192, 276, 850, 1216},
};

inline void PrintTo(const PictureSize& s, std::ostream* os) { *os << s.percent << " %"; }

// Key area i of the window (control FrmMain::IdButton0 + i) at 100 %, in
// pixels of the window and of the picture.
struct KeyRect {
    int left, top, width, height;
};

inline constexpr KeyRect KeyRects[] = {
    {24, 24, 39, 25},  {74, 24, 39, 25},  {48, 58, 39, 25},  {90, 84, 25, 37},
    {48, 124, 39, 25}, {20, 84, 25, 37},  {48, 90, 39, 25},  {76, 160, 39, 25},
    {24, 160, 39, 25}, {24, 196, 23, 21}, {56, 196, 25, 21}, {92, 196, 23, 21},
};

// The hand cursor's image at each scale's cursor size, with its hot spot on
// the top pixel of the index finger.
struct HandImage {
    int size, hotX, hotY;
};

inline constexpr HandImage HandCursorImages[] = {{32, 11, 1}, {40, 14, 2}, {48, 17, 2}, {56, 20, 2}, {64, 23, 2}};

}  // namespace remotetable

// RemotePicture: draws the remote's picture at any DPI from 96 to 480 from
// one description in units of the 96 DPI picture (RemoteLayout gives its
// size, key areas and outline). The resource generator writes the 96 DPI
// drawing as the program's picture; the window can draw its own at the DPI
// it is shown at.
//
// The outline is keyed out: every pixel outside it (the rounded bottom
// corners and the notch on both side edges, each edge carried to the DPI
// with DisplayScale::EdgeAtDpi) is exactly magenta, and no other pixel is.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

namespace RemotePicture {

inline constexpr int MinDpi = 96;
inline constexpr int MaxDpi = 480;

// The colour of the keyed-out pixels, as 0x00RRGGBB.
inline constexpr std::uint32_t KeyColour = 0x00FF00FF;

struct Size {
    int width, height;
};

// The picture's size at `dpi` (clamped to MinDpi..MaxDpi, as for drawing).
Size SizeAt(int dpi);

// Draws the picture at `dpi` into `pixels`: SizeAt(dpi).height rows from
// the top, `stride` pixels apart, each pixel 0x00RRGGBB (the memory layout
// of a 32-bit top-down DIB). A DPI outside MinDpi..MaxDpi is clamped.
void Draw(int dpi, std::uint32_t* pixels, int stride);

// The same, into a vector of SizeAt(dpi).width * height pixels.
std::vector<std::uint32_t> Draw(int dpi);

// The same picture sampled 4 x 4 times at every pixel, with the rim worked
// out at every pixel, the slow and plain way. Below 192 DPI Draw must agree
// with it within one level of a channel (the two add up the same samples in
// another order); from 192 DPI on, where Draw takes a straight edge's exact
// share of a pixel, within the eighth of the range that 4 x 4 samples can
// miss it by. Tests hold it to that.
std::vector<std::uint32_t> DrawEverySample(int dpi);

// The picture at `dpi` as a 24-bit top-down DIB section (select it into a
// memory DC to paint from it); nullptr when the system cannot make one.
// The caller owns it.
HBITMAP DrawBitmap(int dpi);

}  // namespace RemotePicture

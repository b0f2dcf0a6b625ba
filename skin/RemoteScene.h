// RemoteScene: what the remote looks like, in units of the 96 DPI picture:
// the shell, the status light, the key caps and their symbols and the
// direction pad, as layers of shapes over the shell. RemotePicture draws it
// at any DPI.
//
// The shell's colour is a tone that changes down the rows less a shading
// towards the side edges. The drawing averages the two parts apart, the
// tone once a row and the shading once a column, so they are given here,
// inline, beside the scene that paints with them.
#pragma once

#include <algorithm>

#include "skin/RemoteLayout.h"
#include "skin/Shapes.h"

namespace RemotePicture {

// The shell: slightly lighter at the top, and darker towards the side edges
// so that the sides read as rounded.
inline double ShellTone(double y) { return 37.0 - 6.0 * std::clamp(y / RemoteLayout::Height, 0.0, 1.0); }

inline double SideShade(double x)
{
    double side = std::min(x, RemoteLayout::Width - x);
    return side < 12 ? 7.0 * (1.0 - side / 12.0) * (1.0 - side / 12.0) : 0.0;
}

inline Shapes::Rgba ShellColour(double v) { return {v, v, v + 3, 1}; }

// The remote's scene: the shell as its background (ShellColour of ShellTone
// less SideShade at every point), and the layers above it.
Shapes::Scene RemoteScene();

}  // namespace RemotePicture

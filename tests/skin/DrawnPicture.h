// The remote's picture as RemotePicture draws it at one DPI, read pixel by
// pixel: shared by the tests of the drawing and of the window that lays its
// key areas over it.
#pragma once

#include <cstdint>
#include <vector>

#include "skin/RemotePicture.h"

namespace testpicture {

struct Picture {
    int dpi, width, height;
    std::vector<std::uint32_t> px;

    explicit Picture(int d) : dpi(d)
    {
        const RemotePicture::Size size = RemotePicture::SizeAt(d);
        width = size.width;
        height = size.height;
        px = RemotePicture::Draw(d);
    }
    std::uint32_t At(int x, int y) const { return px[static_cast<std::size_t>(y) * width + x]; }
    bool Keyed(int x, int y) const { return At(x, y) == RemotePicture::KeyColour; }
    // Keyed pixels from the left edge of row y.
    int LeftRun(int y) const
    {
        int n = 0;
        while (n < width && Keyed(n, y)) ++n;
        return n;
    }
};

inline int Red(std::uint32_t px) { return static_cast<int>(px >> 16 & 0xFF); }
inline int Green(std::uint32_t px) { return static_cast<int>(px >> 8 & 0xFF); }
inline int Blue(std::uint32_t px) { return static_cast<int>(px & 0xFF); }

}  // namespace testpicture

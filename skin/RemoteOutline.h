// RemoteOutline: the remote's outline at one DPI (the rounded bottom
// corners and the notch on both side edges, each 96 DPI edge carried over
// by DisplayScale::EdgeAtDpi), how far a pixel lies from it, and the rim
// drawn along it.
//
// Header-only and included by the painter alone: the distance and the rim
// are asked for at every pixel near the outline, so they stay where the
// painter's loops can inline them.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "skin/DisplayScale.h"
#include "skin/RemoteLayout.h"
#include "skin/RemotePicture.h"
#include "skin/Shapes.h"

namespace RemotePicture {

inline int ClampDpi(int dpi) { return std::clamp(dpi, MinDpi, MaxDpi); }

// How far in from the outline the rim shows, in 96 DPI units.
inline constexpr double RimWidth = 4;

// The picture at one DPI: its size in pixels and the outline that is keyed
// out, with every 96 DPI edge carried over by DisplayScale::EdgeAtDpi.
struct Outline {
    int dpi;
    int width, height;
    int cornerWidth, cornerRows;
    std::array<int, 3> notchTop;    // the notch's rows: [notchTop[i], notchTop[i + 1])
    std::array<int, 2> notchDepth;  // how deep each of those bands is
    int reach;                      // how far in from the outline the rim can reach
    int rimReach;                   // a distance beyond which the rim shows nothing
    std::vector<int> depth;         // per row: keyed-out pixels at each side
    std::vector<int> keyedRows;     // the rows with any, top first
    std::vector<bool> nearKeyed;    // per row: a keyed row lies within the rim's reach
    std::vector<int> nearDepth;     // per row: the deepest keyed run within rimReach rows
    std::vector<int> clearFrom;     // per row: the first column the rim cannot reach, up to
                                    // as far from the right edge (width when there is none)

    explicit Outline(int d)
        : dpi(d),
          width(Edge(RemoteLayout::Width)),
          height(Edge(RemoteLayout::Height)),
          cornerWidth(Edge(RemoteLayout::CornerWidth)),
          cornerRows(height - Edge(RemoteLayout::Height - RemoteLayout::CornerRows)),
          reach(Edge(6)),
          rimReach(static_cast<int>(std::ceil(RimWidth * Scale())) + 1)
    {
        for (int i = 0; i < 3; ++i) notchTop[i] = Edge(RemoteLayout::NotchRow + i);
        for (int i = 0; i < 2; ++i) notchDepth[i] = Edge(RemoteLayout::NotchDepth[i]);
        depth.resize(height);
        for (int y = 0; y < height; ++y) {
            int band = NotchBand(y);
            depth[y] = band >= 0 ? notchDepth[band] : CornerDepth(y);
            if (depth[y] > 0) keyedRows.push_back(y);
        }
        nearKeyed.assign(height, false);
        for (int row : keyedRows)
            for (int y = std::max(0, row - reach); y <= std::min(height - 1, row + reach); ++y) nearKeyed[y] = true;
        nearDepth.assign(height, 0);
        for (int row : keyedRows)
            for (int y = std::max(0, row - rimReach); y <= std::min(height - 1, row + rimReach); ++y)
                nearDepth[y] = std::max(nearDepth[y], depth[row]);
        // Farther than rimReach from the picture's edges and across from
        // every keyed run within rimReach rows: see DistanceToOutside.
        clearFrom.assign(height, width);
        for (int y = rimReach; y < height - rimReach; ++y) clearFrom[y] = nearDepth[y] + rimReach;
    }

    int Edge(int at) const { return DisplayScale::EdgeAtDpi(at, dpi); }
    // Pixels per 96 DPI unit.
    double Scale() const { return dpi / static_cast<double>(DisplayScale::BaseDpi); }
    bool NearKeyed(int y) const { return nearKeyed[y]; }
    bool IsKeyed(int x, int y) const { return x < depth[y] || x >= width - depth[y]; }

    // The band of the notch that row y lies in, or -1.
    int NotchBand(int y) const
    {
        for (int i = 0; i < 2; ++i)
            if (y >= notchTop[i] && y < notchTop[i + 1]) return i;
        return -1;
    }

    // Width in pixels of the keyed-out run at each side of the last
    // cornerRows rows (401..424 at 96 DPI): the outside of a quarter
    // ellipse cornerWidth pixels wide and cornerRows rows high, rounded up
    // so that every row of the corner has at least one keyed pixel.
    int CornerDepth(int row) const
    {
        const int first = height - cornerRows;
        if (row < first || row >= height) return 0;
        double t = (row - (first - 1)) / static_cast<double>(cornerRows);
        double w = cornerWidth;
        return static_cast<int>(std::ceil(w - w * std::sqrt(1.0 - t * t) - 1e-9));
    }
};

// Distance in pixels from the centre of pixel (x, y) to the nearest pixel
// outside the remote: beyond the picture's edge or keyed out. Only
// distances up to the rim's width matter: a larger one may come back as any
// value above it. Within a row the keyed pixels nearest to x are the inner
// ends of its two runs. With `everyRun`, every keyed run within the
// outline's reach is looked at, the slow and plain way.
inline double DistanceToOutside(const Outline& c, int x, int y, bool everyRun = false)
{
    double d = std::min({x + 1, c.width - x, y + 1, c.height - y});
    if (d < c.reach || !c.NearKeyed(y)) return d;
    // Most of such a row lies farther across from every keyed run near it
    // than the rim shows.
    const int deepest = c.nearDepth[y];
    const int within = everyRun ? c.reach : c.rimReach;
    if (!everyRun && x - (deepest - 1) > within && (c.width - deepest) - x > within) return d;
    auto row = std::lower_bound(c.keyedRows.begin(), c.keyedRows.end(), y - within);
    for (; row != c.keyedRows.end() && *row <= y + within; ++row) {
        const int runs = c.depth[*row];
        const int left = x - std::min(x, runs - 1);
        const int right = std::max(x, c.width - runs) - x;
        const int dy = *row - y;
        for (int dx : {left, right})
            if (dx <= within) d = std::min(d, std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    }
    return d;
}

// How far in from the outline the rim takes its colour from the outline
// alone; beyond, it blends into the shell.
inline constexpr double RimSolid = 3;

// The rim along the outline: a light outer edge, then a dark line, then the
// shell. The keyed pixels never take part in blending, so no pink fringe
// can appear once they are keyed out.
inline Shapes::Rgba ApplyRim(Shapes::Rgba body, double d)
{
    const Shapes::Rgba edge{84, 84, 93, 1}, inner{58, 58, 65, 1}, dark{21, 21, 24, 1};
    if (d <= 1) return edge;
    if (d <= 2) return Shapes::Mix(edge, inner, d - 1);
    if (d <= RimSolid) return Shapes::Mix(inner, dark, d - 2);
    if (d <= RimWidth) return Shapes::Mix(dark, body, d - 3);
    return body;
}

}  // namespace RemotePicture

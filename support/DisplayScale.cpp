// DisplayScale: choosing a scale for a DPI and the twips factor.
#include "support/DisplayScale.h"

#include <cstdlib>

namespace DisplayScale {

int ScaleForDpi(int dpi)
{
    int best = Scales.front();
    for (int percent : Scales) {
        // Later (larger) scales win ties, so <= keeps the larger one.
        if (std::abs(dpi - DpiOfScale(percent)) <= std::abs(dpi - DpiOfScale(best))) best = percent;
    }
    return best;
}

int ScaleEdgeForDpi(int at, int dpi) { return ScaleEdge(at, ScaleForDpi(dpi)); }

PixelRect ScaleRectForDpi(const PixelRect& r, int dpi) { return ScaleRect(r, ScaleForDpi(dpi)); }

double TwipsPerPixel(int dpi) { return dpi > 0 ? 1440.0 / dpi : 15.0; }

}  // namespace DisplayScale

// DisplayScale: the twips factor.
#include "skin/DisplayScale.h"

namespace DisplayScale {

double TwipsPerPixel(int dpi) { return dpi > 0 ? 1440.0 / dpi : 15.0; }

}  // namespace DisplayScale

// IconPictures: the program icon, the publisher link's icon and the hand
// cursor at any size in pixels, as colour and coverage per pixel. The
// resource generator writes them into the icon and cursor files; the
// window may draw a size the files lack.
#pragma once

#include <vector>

#include "skin/Shapes.h"

namespace IconPictures {

struct Image {
    int size;
    std::vector<Shapes::Rgba> px;   // rows top-down; colour 0..255, alpha 0..1
};

// The program icon: an upright remote with a lit rim, a direction pad with
// a light blue centre and two rows of small keys.
Image ProgramIcon(int size);

// The publisher link icon: a small blue globe with light meridians.
Image LinkIcon(int size);

// The hand cursor, index finger up, and its hot spot: the topmost drawn
// pixel of the index finger's middle column.
struct Cursor {
    Image image;
    int hotX, hotY;
};
Cursor Hand(int size);

}  // namespace IconPictures

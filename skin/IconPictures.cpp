// IconPictures: the program icon, the publisher link's icon and the hand
// cursor, drawn at any size from one description each, for the resource
// generator (which writes the icon and cursor files) and for the window.
#include "skin/IconPictures.h"

#include <algorithm>

namespace IconPictures {

namespace {

using namespace Shapes;

// The program icon: an upright remote on a 48-unit canvas with a lit rim,
// a direction pad with a light blue centre and two rows of small keys.
Scene ProgramIconScene()
{
    Scene s;
    s.background = Solid({0, 0, 0, 0});
    Shape body = RoundRect(12.5, 1.5, 35.5, 46.5, 7);
    s.Add(Grow(body, 0.6), Solid(Grey(12)), 0, 0, 48, 48);
    s.Add(body, Solid({128, 128, 142, 1}), 0, 0, 48, 48);
    s.Add(Grow(body, -1.8), VGradient({58, 58, 66, 1}, {30, 30, 35, 1}, 2, 46), 0, 0, 48, 48);
    Vec pad{24, 15.5};
    s.Add(Circle(pad, 8.2), Solid({112, 112, 126, 1}), 0, 0, 48, 48);
    s.Add(Circle(pad, 7.0), Solid({78, 78, 90, 1}), 0, 0, 48, 48);
    s.Add(Circle(pad, 3.6), Solid(AccentBlue), 0, 0, 48, 48);
    for (double y : {29.5, 37.0})
        for (double x : {18.5, 24.0, 29.5}) s.Add(Circle({x, y}, 2.2), Solid({196, 198, 208, 1}), 0, 0, 48, 48);
    return s;
}

// The publisher link icon: a small blue globe with light meridians.
Scene GlobeScene()
{
    Scene s;
    s.background = Solid({0, 0, 0, 0});
    Vec c{8, 8};
    s.Add(Circle(c, 7.4), Solid({22, 62, 128, 1}), 0, 0, 16, 16);
    s.Add(Circle(c, 6.5),
          Custom([c](Vec p) {
              double k = std::clamp(Len(p - Vec{c.x - 2.5, c.y - 2.5}) / 9.0, 0.0, 1.0);
              return Mix({110, 170, 240, 1}, {36, 96, 186, 1}, k);
          }),
          0, 0, 16, 16);
    Rgba line{228, 240, 255, 1};
    Shape grid = Union({Segment({1.5, 8}, {14.5, 8}, 0.45), Segment({8, 1.5}, {8, 14.5}, 0.45),
                        Subtract(Ellipse(c, 3.6, 6.5), Ellipse(c, 2.75, 5.7)),
                        Segment({2.6, 4.6}, {13.4, 4.6}, 0.4), Segment({2.6, 11.4}, {13.4, 11.4}, 0.4)});
    s.Add([grid, c](Vec p) { return std::max(grid(p), Len(p - c) - 6.5); }, Solid(line), 0, 0, 16, 16);
    return s;
}

// The hand cursor on a 32-unit canvas: a white hand with a black outline,
// index finger up, the other fingers curled; parts are drawn back to front
// so each outline separates a finger from what lies behind it. The hot spot
// is the topmost drawn pixel of the index finger's middle column (x = 11.5
// units): pixel 11, 1 at 32 pixels.
constexpr double kFingerX = 11.5;

Scene HandScene()
{
    Scene s;
    s.background = Solid({0, 0, 0, 0});
    auto part = [&s](Shape shape) {
        s.Add(Grow(shape, 1.0), Solid(Grey(0)), 0, 0, 32, 32);
        s.Add(shape, Solid(Grey(255)), 0, 0, 32, 32);
    };
    part(RoundRect(12.0, 26.0, 23.0, 31.0, 0.5));    // cuff
    part(RoundRect(8.5, 14.5, 25.0, 27.5, 4.0));     // palm
    part(Segment({22.5, 16.0}, {22.5, 19.0}, 2.2));  // little finger
    part(Segment({19.0, 14.5}, {19.0, 19.0}, 2.3));  // ring finger
    part(Segment({15.5, 13.5}, {15.5, 19.0}, 2.3));  // middle finger
    part(Segment({5.2, 15.5}, {9.5, 21.5}, 2.2));    // thumb
    part(Segment({11.5, 4.5}, {11.5, 18.0}, 2.3));   // index finger
    // The back of the hand: covers where the fingers' outlines would cross it.
    s.Add(RoundRect(13.0, 20.0, 24.0, 26.5, 1.0), Solid(Grey(255)), 0, 0, 32, 32);
    return s;
}

Image Render(const Scene& scene, int size, double sceneUnits)
{
    Image img{size, {}};
    img.px.reserve(static_cast<std::size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) img.px.push_back(Sample(scene, x, y, 6, sceneUnits / size));
    return img;
}

}  // namespace

Image ProgramIcon(int size) { return Render(ProgramIconScene(), size, 48); }

Image LinkIcon(int size) { return Render(GlobeScene(), size, 16); }

Cursor Hand(int size)
{
    // Pixel-centred single samples keep the outline crisp: a cursor of 256
    // colours with an on/off mask gains nothing from soft edges.
    const Scene s = HandScene();
    const double unitsPerPixel = 32.0 / size;
    Image img{size, {}};
    img.px.reserve(static_cast<std::size_t>(size) * size);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) img.px.push_back(s.At({(x + 0.5) * unitsPerPixel, (y + 0.5) * unitsPerPixel}));
    const int hotX = static_cast<int>(kFingerX / unitsPerPixel);
    int hotY = 0;
    while (hotY + 1 < size && img.px[hotY * size + hotX].a <= 0) ++hotY;
    return {img, hotX, hotY};
}

}  // namespace IconPictures

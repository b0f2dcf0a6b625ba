// RemoteScene: the remote's look as layers of shapes, in units of the 96
// DPI picture. The key caps fill the key areas of RemoteLayout; each
// symbol's parts are layers of their own, so the drawing looks at a part
// only where that part's own edge comes near.
#include "skin/RemoteScene.h"

#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "skin/DisplayScale.h"

namespace RemotePicture {

using namespace Shapes;

namespace {

struct KeyRect {
    double l, t, w, h;
    Vec Centre() const { return {l + w / 2, t + h / 2}; }
};

// The twelve key areas, in key-index order, as the window places them.
constexpr std::array<KeyRect, 12> kKeys = [] {
    std::array<KeyRect, 12> keys{};
    for (size_t i = 0; i < keys.size(); ++i) {
        const DisplayScale::PixelRect& r = RemoteLayout::Keys[i];
        keys[i] = {static_cast<double>(r.left), static_cast<double>(r.top), static_cast<double>(r.right - r.left),
                   static_cast<double>(r.bottom - r.top)};
    }
    return keys;
}();

const Rgba kSymbol{226, 228, 236, 1};

// The shell, at every point: its tone less the shading of its sides.
Rgba BodyColour(Vec p) { return ShellColour(ShellTone(p.y) - SideShade(p.x)); }

// A raised key cap filling a key area but for a one-pixel margin: a shadow
// below, a highlight along its top edge and a face darkening downwards.
void AddCap(Scene& s, KeyRect k, double radius)
{
    double l = k.l + 1, t = k.t + 1, r = k.l + k.w - 1, b = k.t + k.h - 1;
    s.Add(RoundRect(l - 0.5, t + 0.5, r + 0.5, b + 1.5, radius), Solid(Grey(16)), l - 1, t, r + 1, b + 2);
    s.Add(RoundRect(l, t, r, b, radius), Solid({92, 92, 102, 1}), l, t, r, b);
    s.Add(RoundRect(l, t + 1, r, b, radius), VGradient({66, 66, 75, 1}, {46, 46, 53, 1}, t, b), l, t, r, b);
}

// A key's symbol in one colour, a layer for each of its parts: the drawing
// then looks at a part only where that part's own edge comes near.
void AddSymbol(Scene& s, std::vector<Shape> parts, KeyRect k, Rgba colour = kSymbol)
{
    for (Shape& part : parts) s.Add(std::move(part), Solid(colour), k.l, k.t, k.l + k.w, k.t + k.h);
}

}  // namespace

Scene RemoteScene()
{
    Scene s;
    s.background = Custom(BodyColour);

    // A small status light above the keys, clear of the exit mark at the top right.
    s.Add(Circle({69, 11}, 2.6), Solid(Grey(18)), 65, 7, 73, 15);
    s.Add(Circle({69, 11}, 1.7), Solid({168, 40, 44, 1}), 66, 8, 72, 14);

    // Top row: back (arrow pointing left) and home (house).
    {
        KeyRect k = kKeys[0];
        AddCap(s, k, 6);
        Vec c = k.Centre();
        AddSymbol(s, {Segment({c.x - 4, c.y}, {c.x + 8, c.y}, 1.3),
                      Polygon({{c.x - 10, c.y}, {c.x - 3, c.y - 6}, {c.x - 3, c.y + 6}})},
                  k);
    }
    {
        KeyRect k = kKeys[1];
        AddCap(s, k, 6);
        Vec c = k.Centre();
        Shape roof = Polygon({{c.x - 9.5, c.y - 0.5}, {c.x, c.y - 8.5}, {c.x + 9.5, c.y - 0.5}});
        Shape walls = Polygon({{c.x - 6.5, c.y - 1}, {c.x + 6.5, c.y - 1}, {c.x + 6.5, c.y + 7.5}, {c.x - 6.5, c.y + 7.5}});
        Shape door = Polygon({{c.x - 1.8, c.y + 2}, {c.x + 1.8, c.y + 2}, {c.x + 1.8, c.y + 8}, {c.x - 1.8, c.y + 8}});
        // The door is cut from the walls alone: the roof ends above it.
        AddSymbol(s, {roof, Subtract(walls, door)}, k);
    }

    // Direction pad: a raised ring around a recessed well that holds the OK key.
    Vec pad{67.5, 103.5};
    s.Add(Circle(pad + Vec{0, 1.5}, 48), Solid(Grey(15)), 18, 54, 117, 154);
    s.Add(Circle(pad, 48), Solid({96, 96, 108, 1}), 19, 55, 116, 152);
    s.Add(Circle(pad + Vec{0, 0.8}, 47.2),
            // Lit from above: the face is lighter at its top.
            VGradient({70, 70, 80, 1}, {44, 44, 51, 1}, pad.y - 47, pad.y + 47),
            19, 55, 116, 152);
    s.Add(RoundRect(44.5, 86.5, 90.5, 118.5, 15), Solid(Grey(20)), 44, 86, 91, 119);
    {
        KeyRect k = kKeys[6];
        s.Add(RoundRect(k.l + 1, k.t + 1, k.l + k.w - 1, k.t + k.h - 1, 11.5), Solid({100, 100, 112, 1}), k.l, k.t,
              k.l + k.w, k.t + k.h);
        s.Add(RoundRect(k.l + 1, k.t + 2, k.l + k.w - 1, k.t + k.h - 1, 11.5), VGradient({70, 70, 80, 1}, {48, 48, 56, 1}, k.t, k.t + k.h),
              k.l, k.t, k.l + k.w, k.t + k.h);
        Vec c = k.Centre();
        Shape o = Subtract(Ellipse({c.x - 5.5, c.y}, 4.6, 5.6), Ellipse({c.x - 5.5, c.y}, 2.9, 3.9));
        AddSymbol(s,
                  {o, Segment({c.x + 3, c.y - 5}, {c.x + 3, c.y + 5}, 0.85),
                   Segment({c.x + 8.5, c.y - 5}, {c.x + 3.6, c.y + 0.3}, 0.85),
                   Segment({c.x + 5.2, c.y - 1.3}, {c.x + 8.8, c.y + 5}, 0.85)},
                  k, AccentBlue);
    }
    {
        Vec c = kKeys[2].Centre();
        AddSymbol(s, {Polyline({{c.x - 7, c.y + 3.5}, {c.x, c.y - 3.5}, {c.x + 7, c.y + 3.5}}, 1.5)}, kKeys[2]);
        c = kKeys[4].Centre();
        AddSymbol(s, {Polyline({{c.x - 7, c.y - 3.5}, {c.x, c.y + 3.5}, {c.x + 7, c.y - 3.5}}, 1.5)}, kKeys[4]);
        c = kKeys[3].Centre();
        AddSymbol(s, {Polyline({{c.x - 3.5, c.y - 7}, {c.x + 3.5, c.y}, {c.x - 3.5, c.y + 7}}, 1.5)}, kKeys[3]);
        c = kKeys[5].Centre();
        AddSymbol(s, {Polyline({{c.x + 3.5, c.y - 7}, {c.x - 3.5, c.y}, {c.x + 3.5, c.y + 7}}, 1.5)}, kKeys[5]);
    }

    // Third row: instant replay (circular arrow) and info (asterisk).
    {
        KeyRect k = kKeys[8];
        AddCap(s, k, 6);
        Vec c = k.Centre() + Vec{0, 0.5};
        double pi = std::numbers::pi;
        // Open at the upper left, where the arrowhead points back along the circle.
        Shape ring = Arc(c, 6.2, 1.2, -0.55 * pi, 0.95 * pi);
        Vec end{c.x + 6.2 * std::cos(-0.55 * pi), c.y + 6.2 * std::sin(-0.55 * pi)};
        Shape head = Polygon({{end.x - 5.0, end.y}, {end.x + 0.6, end.y - 4.2}, {end.x + 0.6, end.y + 4.2}});
        AddSymbol(s, {ring, head}, k);
    }
    {
        KeyRect k = kKeys[7];
        AddCap(s, k, 6);
        Vec c = k.Centre();
        std::vector<Shape> arms;
        for (int i = 0; i < 3; ++i) {
          double a = std::numbers::pi / 2 + i * std::numbers::pi / 3;
          Vec d{6.5 * std::cos(a), 6.5 * std::sin(a)};
          arms.push_back(Segment(c - d, c + d, 1.3));
        }
        AddSymbol(s, arms, k);
    }

    // Bottom row: rewind, play/pause, fast-forward.
    {
        KeyRect k = kKeys[9];
        AddCap(s, k, 5);
        Vec c = k.Centre();
        AddSymbol(s,
                  {Polygon({{c.x - 7.5, c.y}, {c.x - 0.5, c.y - 5}, {c.x - 0.5, c.y + 5}}),
                   Polygon({{c.x - 0.5, c.y}, {c.x + 6.5, c.y - 5}, {c.x + 6.5, c.y + 5}})},
                  k);
    }
    {
        KeyRect k = kKeys[10];
        AddCap(s, k, 5);
        Vec c = k.Centre();
        AddSymbol(s,
                  {Polygon({{c.x - 8, c.y - 5}, {c.x - 1, c.y}, {c.x - 8, c.y + 5}}),
                   RoundRect(c.x + 1.5, c.y - 5, c.x + 4, c.y + 5, 0.4),
                   RoundRect(c.x + 5.5, c.y - 5, c.x + 8, c.y + 5, 0.4)},
                  k);
    }
    {
        KeyRect k = kKeys[11];
        AddCap(s, k, 5);
        Vec c = k.Centre();
        AddSymbol(s,
                  {Polygon({{c.x + 7.5, c.y}, {c.x + 0.5, c.y - 5}, {c.x + 0.5, c.y + 5}}),
                   Polygon({{c.x + 0.5, c.y}, {c.x - 6.5, c.y - 5}, {c.x - 6.5, c.y + 5}})},
                  k);
    }
    return s;
}

}  // namespace RemotePicture

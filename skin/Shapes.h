// Shapes: the vocabulary the remote picture, the icons and the cursor are
// drawn in. A shape is a signed distance (negative inside) in the units of
// its picture's 100 % size; a paint gives a colour at a point; a scene
// paints layers of shapes over a background, later layers covering earlier
// ones. Sampling a pixel several times and averaging gives smooth edges.
//
// Every shape here changes by at most one unit of distance per unit moved
// (unions, differences and growth keep that), so a distance larger than a
// pixel's reach at its centre says the whole pixel lies on one side.
//
// Pure and free of Windows calls, so the resource generator and the
// program draw with the same code.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace Shapes {

struct Vec {
    double x, y;
};

inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
inline Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
double Dot(Vec a, Vec b);
double Len(Vec a);

using Shape = std::function<double(Vec)>;

Shape Circle(Vec c, double r);
// Close to a true distance near the edge, which is all the sampling needs.
Shape Ellipse(Vec c, double rx, double ry);
// Rectangle from left, top, right, bottom with corners of radius r.
Shape RoundRect(double l, double t, double r_, double b, double r);
// A stroke of half-width r from a to b with round ends.
Shape Segment(Vec a, Vec b, double r);
// A stroke through the points in order.
Shape Polyline(std::vector<Vec> pts, double r);
// A filled polygon (even-odd rule).
Shape Polygon(std::vector<Vec> pts);
// A stroke of half-width w along the circle of radius r around c, from
// angle a0 to a1 (radians, y down, a0 < a1), with round ends.
Shape Arc(Vec c, double r, double w, double a0, double a1);
Shape Union(std::vector<Shape> parts);
Shape Subtract(Shape a, Shape b);
Shape Grow(Shape s, double by);

// Colour channels 0..255, alpha 0..1.
struct Rgba {
    double r, g, b, a;
};

inline Rgba Grey(double v, double a = 1.0) { return {v, v, v, a}; }
inline Rgba Mix(Rgba x, Rgba y, double k)
{
    return {x.r + (y.r - x.r) * k, x.g + (y.g - x.g) * k, x.b + (y.b - x.b) * k, x.a + (y.a - x.a) * k};
}

// The light blue of the OK key's letters and of the program icon's pad.
inline constexpr Rgba AccentBlue{143, 165, 215, 1};

// A paint: a vertical ramp from `top` at row y0 to `bottom` at row y1 (a
// solid colour is a ramp of one colour), or any other function of the
// point. The ramp is known to the fast drawing, which averages it over a
// pixel without sampling it.
struct Paint {
    Rgba top{}, bottom{};
    double y0 = 0, y1 = 1;
    std::function<Rgba(Vec)> other;

    Rgba At(Vec p) const;
    // How far down the ramp row y lies, 0 at y0 to 1 at y1.
    double RampAt(double y) const;
};

Paint Solid(Rgba c);
// Vertical ramp from `top` at y0 to `bottom` at y1.
Paint VGradient(Rgba top, Rgba bottom, double y0, double y1);
Paint Custom(std::function<Rgba(Vec)> paint);

struct Layer {
    Shape shape;
    Paint paint;
    double l, t, r, b;  // bounds outside which the shape is never inside
};

// Layers are painted in order; later ones cover earlier ones.
struct Scene {
    Paint background;
    std::vector<Layer> layers;

    void Add(Shape s, Paint p, double l, double t, double r, double b);
    Rgba At(Vec p) const;
};

// The average of n x n samples over pixel (x, y), with `unitsPerPixel`
// scene units to a pixel. Colour is averaged weighted by alpha.
Rgba Sample(const Scene& scene, int x, int y, int n, double unitsPerPixel = 1.0);

std::uint8_t Channel(double v);

}  // namespace Shapes

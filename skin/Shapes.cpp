// Shapes: signed distances, paints and layered scenes.
#include "skin/Shapes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

namespace Shapes {

double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double Len(Vec a) { return std::sqrt(Dot(a, a)); }

Shape Circle(Vec c, double r)
{
    return [=](Vec p) { return Len(p - c) - r; };
}

Shape Ellipse(Vec c, double rx, double ry)
{
    return [=](Vec p) {
        Vec q{(p.x - c.x) / rx, (p.y - c.y) / ry};
        return (Len(q) - 1.0) * std::min(rx, ry);
    };
}

Shape RoundRect(double l, double t, double r_, double b, double r)
{
    const Vec c{(l + r_) / 2, (t + b) / 2};
    const Vec half{(r_ - l) / 2 - r, (b - t) / 2 - r};
    // Beyond a corner the distance is to the corner's circle; elsewhere it
    // is to the nearest side, inside or out (the root of a square gives the
    // value back, so none is taken there).
    return [=](Vec p) {
        const double dx = std::abs(p.x - c.x) - half.x, dy = std::abs(p.y - c.y) - half.y;
        return (dx > 0 && dy > 0 ? std::sqrt(dx * dx + dy * dy) : std::max(dx, dy)) - r;
    };
}

namespace {

// A straight piece from a to b, with what measuring against it needs
// worked out once.
struct Piece {
    Vec a, b, ab;
    double lengthSquared;

    Piece(Vec from, Vec to) : a(from), b(to), ab(to - from), lengthSquared(Dot(ab, ab)) {}

    // The square of the distance from p to the piece.
    double DistanceSquared(Vec p) const
    {
        // Before the start or beyond the end, the nearest point is that end.
        const double along = Dot(p - a, ab);
        const double h = along <= 0 ? 0.0 : along >= lengthSquared ? 1.0 : along / lengthSquared;
        const Vec off = p - (a + ab * h);
        return Dot(off, off);
    }
};

std::vector<Piece> Pieces(const std::vector<Vec>& pts, bool closed)
{
    std::vector<Piece> pieces;
    if (pts.empty()) return pieces;
    if (closed) pieces.emplace_back(pts.back(), pts.front());
    for (size_t i = 0; i + 1 < pts.size(); ++i) pieces.emplace_back(pts[i], pts[i + 1]);
    return pieces;
}

}  // namespace

Shape Segment(Vec a, Vec b, double r)
{
    return [piece = Piece(a, b), r](Vec p) { return std::sqrt(piece.DistanceSquared(p)) - r; };
}

// The nearest of several pieces is found by the square of its distance:
// the square root is taken once, and as it keeps the order of its
// arguments, the result is the same as taking it for each.
Shape Polyline(std::vector<Vec> pts, double r)
{
    return [pieces = Pieces(pts, false), r](Vec p) {
        if (pieces.empty()) return 1e9;
        double nearest = std::numeric_limits<double>::infinity();
        for (const Piece& piece : pieces) nearest = std::min(nearest, piece.DistanceSquared(p));
        return std::min(1e9, std::sqrt(nearest) - r);
    };
}

Shape Polygon(std::vector<Vec> pts)
{
    return [pieces = Pieces(pts, true)](Vec p) {
        double nearest = std::numeric_limits<double>::infinity();
        bool inside = false;
        for (const Piece& piece : pieces) {
            nearest = std::min(nearest, piece.DistanceSquared(p));
            const Vec a = piece.a, b = piece.b;
            if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * piece.ab.x / piece.ab.y) inside = !inside;
        }
        const double d = std::min(1e9, std::sqrt(nearest));
        return inside ? -d : d;
    };
}

Shape Arc(Vec c, double r, double w, double a0, double a1)
{
    const Vec e0 = c + Vec{std::cos(a0), std::sin(a0)} * r;
    const Vec e1 = c + Vec{std::cos(a1), std::sin(a1)} * r;
    return [=](Vec p) {
        Vec q = p - c;
        double a = std::atan2(q.y, q.x);
        while (a < a0) a += 2 * std::numbers::pi;
        if (a <= a1) return std::abs(Len(q) - r) - w;
        return std::min(Len(p - e0), Len(p - e1)) - w;
    };
}

Shape Union(std::vector<Shape> parts)
{
    return [parts = std::move(parts)](Vec p) {
        double d = 1e9;
        for (const Shape& s : parts) d = std::min(d, s(p));
        return d;
    };
}

Shape Subtract(Shape a, Shape b)
{
    return [a = std::move(a), b = std::move(b)](Vec p) { return std::max(a(p), -b(p)); };
}

Shape Grow(Shape s, double by)
{
    return [s = std::move(s), by](Vec p) { return s(p) - by; };
}

double Paint::RampAt(double y) const { return std::clamp((y - y0) / (y1 - y0), 0.0, 1.0); }

Rgba Paint::At(Vec p) const { return other ? other(p) : Mix(top, bottom, RampAt(p.y)); }

Paint Solid(Rgba c) { return VGradient(c, c, 0, 1); }

Paint VGradient(Rgba top, Rgba bottom, double y0, double y1) { return Paint{top, bottom, y0, y1, {}}; }

Paint Custom(std::function<Rgba(Vec)> paint)
{
    Paint p;
    p.other = std::move(paint);
    return p;
}

void Scene::Add(Shape s, Paint p, double l, double t, double r, double b)
{
    layers.push_back({std::move(s), std::move(p), l, t, r, b});
}

Rgba Scene::At(Vec p) const
{
    Rgba c = background.At(p);
    for (const Layer& layer : layers) {
        if (p.x < layer.l || p.x > layer.r || p.y < layer.t || p.y > layer.b) continue;
        if (layer.shape(p) < 0) c = layer.paint.At(p);
    }
    return c;
}

Rgba Sample(const Scene& scene, int x, int y, int n, double unitsPerPixel)
{
    double r = 0, g = 0, b = 0, a = 0;
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            Vec p{(x + (i + 0.5) / n) * unitsPerPixel, (y + (j + 0.5) / n) * unitsPerPixel};
            Rgba c = scene.At(p);
            r += c.r * c.a;
            g += c.g * c.a;
            b += c.b * c.a;
            a += c.a;
        }
    }
    if (a <= 0) return {0, 0, 0, 0};
    return {r / a, g / a, b / a, a / (n * n)};
}

std::uint8_t Channel(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

}  // namespace Shapes

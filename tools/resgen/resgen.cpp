// resgen: draws Tavelin's resources from code and writes them into a folder.
//
//   resgen OUTPUT_DIR           writes remote.bmp (and remote-125.bmp ...
//                               remote-200.bmp), click.wav, tavelin.ico,
//                               link.ico, hand.cur and tavelin.rc
//   resgen --check OUTPUT_DIR   writes nothing; fails when a file there
//                               differs from what would be written
//
// Everything is computed (no input files, no randomness beyond a fixed-seed
// generator), so the same build writes the same bytes every time. Shapes are
// signed-distance functions sampled several times per pixel for smooth edges.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

#include "support/DisplayScale.h"
#include "support/RemoteLayout.h"

namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Little-endian byte writing

void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(Bytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

void PutText(Bytes& b, const char* s) {
  while (*s) b.push_back(static_cast<uint8_t>(*s++));
}

// ---------------------------------------------------------------------------
// Geometry: signed distances (negative inside)

struct Vec {
  double x, y;
};

Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
double Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
double Len(Vec a) { return std::sqrt(Dot(a, a)); }

using Shape = std::function<double(Vec)>;

Shape Circle(Vec c, double r) {
  return [=](Vec p) { return Len(p - c) - r; };
}

// Close to a true distance near the edge, which is all the sampling needs.
Shape Ellipse(Vec c, double rx, double ry) {
  return [=](Vec p) {
    Vec q{(p.x - c.x) / rx, (p.y - c.y) / ry};
    return (Len(q) - 1.0) * std::min(rx, ry);
  };
}

// Rectangle from left, top, right, bottom with corners of radius r.
Shape RoundRect(double l, double t, double r_, double b, double r) {
  return [=](Vec p) {
    Vec c{(l + r_) / 2, (t + b) / 2};
    Vec half{(r_ - l) / 2 - r, (b - t) / 2 - r};
    Vec d{std::abs(p.x - c.x) - half.x, std::abs(p.y - c.y) - half.y};
    Vec outside{std::max(d.x, 0.0), std::max(d.y, 0.0)};
    return Len(outside) + std::min(std::max(d.x, d.y), 0.0) - r;
  };
}

// A stroke of half-width r from a to b with round ends.
Shape Segment(Vec a, Vec b, double r) {
  return [=](Vec p) {
    Vec ab = b - a;
    double h = std::clamp(Dot(p - a, ab) / Dot(ab, ab), 0.0, 1.0);
    return Len(p - (a + ab * h)) - r;
  };
}

// A stroke through the points in order.
Shape Polyline(std::vector<Vec> pts, double r) {
  return [=](Vec p) {
    double d = 1e9;
    for (size_t i = 0; i + 1 < pts.size(); ++i) d = std::min(d, Segment(pts[i], pts[i + 1], r)(p));
    return d;
  };
}

// A filled polygon (even-odd rule).
Shape Polygon(std::vector<Vec> pts) {
  return [=](Vec p) {
    double d = 1e9;
    bool inside = false;
    for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
      Vec a = pts[j], b = pts[i];
      Vec ab = b - a;
      double h = std::clamp(Dot(p - a, ab) / Dot(ab, ab), 0.0, 1.0);
      d = std::min(d, Len(p - (a + ab * h)));
      if ((a.y > p.y) != (b.y > p.y) && p.x < a.x + (p.y - a.y) * ab.x / ab.y) inside = !inside;
    }
    return inside ? -d : d;
  };
}

// A stroke of half-width w along the circle of radius r around c, from angle
// a0 to a1 (radians, y down, a0 < a1), with round ends.
Shape Arc(Vec c, double r, double w, double a0, double a1) {
  return [=](Vec p) {
    Vec q = p - c;
    double a = std::atan2(q.y, q.x);
    while (a < a0) a += 2 * std::numbers::pi;
    if (a <= a1) return std::abs(Len(q) - r) - w;
    Vec e0 = c + Vec{std::cos(a0), std::sin(a0)} * r;
    Vec e1 = c + Vec{std::cos(a1), std::sin(a1)} * r;
    return std::min(Len(p - e0), Len(p - e1)) - w;
  };
}

Shape Union(std::vector<Shape> parts) {
  return [=](Vec p) {
    double d = 1e9;
    for (const Shape& s : parts) d = std::min(d, s(p));
    return d;
  };
}

Shape Subtract(Shape a, Shape b) {
  return [=](Vec p) { return std::max(a(p), -b(p)); };
}

Shape Grow(Shape s, double by) {
  return [=](Vec p) { return s(p) - by; };
}

// ---------------------------------------------------------------------------
// Colour and layered scenes

struct Rgba {
  double r, g, b, a;
};

Rgba Grey(double v, double a = 1.0) { return {v, v, v, a}; }

Rgba Mix(Rgba x, Rgba y, double k) {
  return {x.r + (y.r - x.r) * k, x.g + (y.g - x.g) * k, x.b + (y.b - x.b) * k,
          x.a + (y.a - x.a) * k};
}

using Paint = std::function<Rgba(Vec)>;

Paint Solid(Rgba c) {
  return [=](Vec) { return c; };
}

// Vertical gradient from `top` at y0 to `bottom` at y1.
Paint VGradient(Rgba top, Rgba bottom, double y0, double y1) {
  return [=](Vec p) { return Mix(top, bottom, std::clamp((p.y - y0) / (y1 - y0), 0.0, 1.0)); };
}

struct Layer {
  Shape shape;
  Paint paint;
  double l, t, r, b;  // bounds outside which the shape is never inside
};

// Layers are painted in order; later ones cover earlier ones.
struct Scene {
  Paint background;
  std::vector<Layer> layers;

  void Add(Shape s, Paint p, double l, double t, double r, double b) {
    layers.push_back({std::move(s), std::move(p), l, t, r, b});
  }

  Rgba At(Vec p) const {
    Rgba c = background(p);
    for (const Layer& layer : layers) {
      if (p.x < layer.l || p.x > layer.r || p.y < layer.t || p.y > layer.b) continue;
      if (layer.shape(p) < 0) c = layer.paint(p);
    }
    return c;
  }
};

// The average of n x n samples over pixel (x, y), scaled by `scale` from
// pixel units to scene units. Colour is averaged weighted by alpha.
Rgba Sample(const Scene& scene, int x, int y, int n, double scale = 1.0) {
  double r = 0, g = 0, b = 0, a = 0;
  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) {
      Vec p{(x + (i + 0.5) / n) * scale, (y + (j + 0.5) / n) * scale};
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

uint8_t Channel(double v) { return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

// ---------------------------------------------------------------------------
// The remote picture

// The description is in units of the 100 % picture; a scale only changes
// how many pixels cover one unit.
constexpr int kRemoteWidth = RemoteLayout::Width;
constexpr int kRemoteHeight = RemoteLayout::Height;

// The picture at one scale: its size in pixels, and the outline that is
// keyed out, with every 100 % edge carried over by DisplayScale::ScaleEdge.
struct Canvas {
  int percent;
  int width, height;
  int cornerWidth, cornerRows;
  int notchTop[3];   // the notch's rows: [notchTop[i], notchTop[i + 1])
  int notchDepth[2];  // how deep each of those bands is

  explicit Canvas(int p)
      : percent(p),
        width(RemoteLayout::WidthAt(p)),
        height(RemoteLayout::HeightAt(p)),
        cornerWidth(DisplayScale::ScaleEdge(RemoteLayout::CornerWidth, p)),
        cornerRows(height - DisplayScale::ScaleEdge(RemoteLayout::Height - RemoteLayout::CornerRows, p)) {
    for (int i = 0; i < 3; ++i) notchTop[i] = DisplayScale::ScaleEdge(RemoteLayout::NotchRow + i, p);
    for (int i = 0; i < 2; ++i) notchDepth[i] = DisplayScale::ScaleEdge(RemoteLayout::NotchDepth[i], p);
  }

  // Pixels per 100 % unit.
  double Scale() const { return percent / 100.0; }
  int Edge(int at) const { return DisplayScale::ScaleEdge(at, percent); }
  // The band of the notch that row y lies in, or -1.
  int NotchBand(int y) const {
    for (int i = 0; i < 2; ++i)
      if (y >= notchTop[i] && y < notchTop[i + 1]) return i;
    return -1;
  }
};

// Width in pixels of the transparent run at each side of the last
// cornerRows rows (401..424 at 100 %): the outside of a quarter ellipse
// cornerWidth pixels wide and cornerRows rows high, rounded up so that
// every row of the corner has at least one transparent pixel.
int CornerWidth(const Canvas& c, int row) {
  const int first = c.height - c.cornerRows;
  if (row < first || row >= c.height) return 0;
  double t = (row - (first - 1)) / static_cast<double>(c.cornerRows);
  double w = c.cornerWidth;
  return static_cast<int>(std::ceil(w - w * std::sqrt(1.0 - t * t) - 1e-9));
}

// The pixels that must be exactly magenta: the bottom corners and the notch
// on both side edges (at 100 % rows 240, four deep, and 241, one deep).
bool IsTransparent(const Canvas& c, int x, int y) {
  int depth = CornerWidth(c, y);
  int band = c.NotchBand(y);
  if (band >= 0) depth = c.notchDepth[band];
  return x < depth || x >= c.width - depth;
}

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
const Rgba kAccent{143, 165, 215, 1};

// The shell: slightly lighter at the top, and darker towards the side edges
// so that the sides read as rounded.
Rgba BodyColour(Vec p) {
  double v = 37.0 - 6.0 * std::clamp(p.y / kRemoteHeight, 0.0, 1.0);
  double side = std::min(p.x, kRemoteWidth - p.x);
  if (side < 12) v -= 7.0 * (1.0 - side / 12.0) * (1.0 - side / 12.0);
  return {v, v, v + 3, 1};
}

// A raised key cap filling a key area but for a one-pixel margin: a shadow
// below, a highlight along its top edge and a face darkening downwards.
void AddCap(Scene& s, KeyRect k, double radius) {
  double l = k.l + 1, t = k.t + 1, r = k.l + k.w - 1, b = k.t + k.h - 1;
  s.Add(RoundRect(l - 0.5, t + 0.5, r + 0.5, b + 1.5, radius), Solid(Grey(16)), l - 1, t, r + 1, b + 2);
  s.Add(RoundRect(l, t, r, b, radius), Solid({92, 92, 102, 1}), l, t, r, b);
  s.Add(RoundRect(l, t + 1, r, b, radius), VGradient({66, 66, 75, 1}, {46, 46, 53, 1}, t, b), l, t, r, b);
}

void AddSymbol(Scene& s, Shape shape, KeyRect k, Rgba colour = kSymbol) {
  s.Add(std::move(shape), Solid(colour), k.l, k.t, k.l + k.w, k.t + k.h);
}

Scene RemoteScene() {
  Scene s;
  s.background = BodyColour;

  // A small status light above the keys, clear of the exit mark at the top right.
  s.Add(Circle({69, 11}, 2.6), Solid(Grey(18)), 65, 7, 73, 15);
  s.Add(Circle({69, 11}, 1.7), Solid({168, 40, 44, 1}), 66, 8, 72, 14);

  // Top row: back (arrow pointing left) and home (house).
  {
    KeyRect k = kKeys[0];
    AddCap(s, k, 6);
    Vec c = k.Centre();
    AddSymbol(s, Union({Segment({c.x - 4, c.y}, {c.x + 8, c.y}, 1.3),
                        Polygon({{c.x - 10, c.y}, {c.x - 3, c.y - 6}, {c.x - 3, c.y + 6}})}),
              k);
  }
  {
    KeyRect k = kKeys[1];
    AddCap(s, k, 6);
    Vec c = k.Centre();
    Shape roof = Polygon({{c.x - 9.5, c.y - 0.5}, {c.x, c.y - 8.5}, {c.x + 9.5, c.y - 0.5}});
    Shape walls = Polygon({{c.x - 6.5, c.y - 1}, {c.x + 6.5, c.y - 1}, {c.x + 6.5, c.y + 7.5}, {c.x - 6.5, c.y + 7.5}});
    Shape door = Polygon({{c.x - 1.8, c.y + 2}, {c.x + 1.8, c.y + 2}, {c.x + 1.8, c.y + 8}, {c.x - 1.8, c.y + 8}});
    AddSymbol(s, Subtract(Union({roof, walls}), door), k);
  }

  // Direction pad: a raised ring around a recessed well that holds the OK key.
  Vec pad{67.5, 103.5};
  s.Add(Circle(pad + Vec{0, 1.5}, 48), Solid(Grey(15)), 18, 54, 117, 154);
  s.Add(Circle(pad, 48), Solid({96, 96, 108, 1}), 19, 55, 116, 152);
  s.Add(Circle(pad + Vec{0, 0.8}, 47.2),
        [pad](Vec p) {
          // Lit from above: the face is lighter at its top.
          double k = std::clamp((p.y - (pad.y - 47)) / 94.0, 0.0, 1.0);
          return Mix({70, 70, 80, 1}, {44, 44, 51, 1}, k);
        },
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
    Shape kk = Union({Segment({c.x + 3, c.y - 5}, {c.x + 3, c.y + 5}, 0.85),
                      Segment({c.x + 8.5, c.y - 5}, {c.x + 3.6, c.y + 0.3}, 0.85),
                      Segment({c.x + 5.2, c.y - 1.3}, {c.x + 8.8, c.y + 5}, 0.85)});
    AddSymbol(s, Union({o, kk}), k, kAccent);
  }
  {
    Vec c = kKeys[2].Centre();
    AddSymbol(s, Polyline({{c.x - 7, c.y + 3.5}, {c.x, c.y - 3.5}, {c.x + 7, c.y + 3.5}}, 1.5), kKeys[2]);
    c = kKeys[4].Centre();
    AddSymbol(s, Polyline({{c.x - 7, c.y - 3.5}, {c.x, c.y + 3.5}, {c.x + 7, c.y - 3.5}}, 1.5), kKeys[4]);
    c = kKeys[3].Centre();
    AddSymbol(s, Polyline({{c.x - 3.5, c.y - 7}, {c.x + 3.5, c.y}, {c.x - 3.5, c.y + 7}}, 1.5), kKeys[3]);
    c = kKeys[5].Centre();
    AddSymbol(s, Polyline({{c.x + 3.5, c.y - 7}, {c.x - 3.5, c.y}, {c.x + 3.5, c.y + 7}}, 1.5), kKeys[5]);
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
    AddSymbol(s, Union({ring, head}), k);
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
    AddSymbol(s, Union(arms), k);
  }

  // Bottom row: rewind, play/pause, fast-forward.
  {
    KeyRect k = kKeys[9];
    AddCap(s, k, 5);
    Vec c = k.Centre();
    AddSymbol(s,
              Union({Polygon({{c.x - 7.5, c.y}, {c.x - 0.5, c.y - 5}, {c.x - 0.5, c.y + 5}}),
                     Polygon({{c.x - 0.5, c.y}, {c.x + 6.5, c.y - 5}, {c.x + 6.5, c.y + 5}})}),
              k);
  }
  {
    KeyRect k = kKeys[10];
    AddCap(s, k, 5);
    Vec c = k.Centre();
    AddSymbol(s,
              Union({Polygon({{c.x - 8, c.y - 5}, {c.x - 1, c.y}, {c.x - 8, c.y + 5}}),
                     RoundRect(c.x + 1.5, c.y - 5, c.x + 4, c.y + 5, 0.4),
                     RoundRect(c.x + 5.5, c.y - 5, c.x + 8, c.y + 5, 0.4)}),
              k);
  }
  {
    KeyRect k = kKeys[11];
    AddCap(s, k, 5);
    Vec c = k.Centre();
    AddSymbol(s,
              Union({Polygon({{c.x + 7.5, c.y}, {c.x + 0.5, c.y - 5}, {c.x + 0.5, c.y + 5}}),
                     Polygon({{c.x + 0.5, c.y}, {c.x - 6.5, c.y - 5}, {c.x - 6.5, c.y + 5}})}),
              k);
  }
  return s;
}

// Distance in pixels from the centre of pixel (x, y) to the nearest pixel
// outside the remote: beyond the picture's edge or transparent. Only
// distances up to the rim's width (scaled) matter.
double DistanceToOutside(const Canvas& c, int x, int y) {
  const int reach = c.Edge(6);
  double d = std::min({x + 1, c.width - x, y + 1, c.height - y});
  if (d < reach) return d;
  for (int yy = std::max(0, y - reach); yy <= std::min(c.height - 1, y + reach); ++yy) {
    for (int xx = std::max(0, x - reach); xx <= std::min(c.width - 1, x + reach); ++xx) {
      if (IsTransparent(c, xx, yy)) d = std::min(d, std::hypot(xx - x, yy - y));
    }
  }
  return d;
}

// The rim along the outline: a light outer edge, then a dark line, then the
// shell. The transparent pixels never take part in blending, so no pink
// fringe can appear once they are keyed out.
Rgba ApplyRim(Rgba body, double d) {
  const Rgba edge{84, 84, 93, 1}, inner{58, 58, 65, 1}, dark{21, 21, 24, 1};
  if (d <= 1) return edge;
  if (d <= 2) return Mix(edge, inner, d - 1);
  if (d <= 3) return Mix(inner, dark, d - 2);
  if (d <= 4) return Mix(dark, body, d - 3);
  return body;
}

// The remote picture at `percent` of its 100 % size, a 24-bit bottom-up DIB.
Bytes RemoteBitmap(int percent) {
  const Canvas c(percent);
  const int width = c.width, height = c.height;
  Scene scene = RemoteScene();
  std::vector<std::array<uint8_t, 3>> rgb(width * height);
  for (int y = 0; y < height; ++y) {
    const int band = c.NotchBand(y);
    for (int x = 0; x < width; ++x) {
      std::array<uint8_t, 3>& px = rgb[y * width + x];
      if (IsTransparent(c, x, y)) {
        px = {255, 0, 255};
        continue;
      }
      // The rim is as wide in 100 % units at every scale.
      Rgba colour = ApplyRim(Sample(scene, x, y, 4, 1.0 / c.Scale()), DistanceToOutside(c, x, y) / c.Scale());
      // A seam across the shell joins the two notches: a groove on the
      // notch's first rows and its lit lower lip on the rows below.
      if (band == 0 && x >= c.Edge(5) && x < width - c.Edge(5)) colour = Grey(17);
      if (band == 1 && x >= c.Edge(2) && x < width - c.Edge(2)) colour = Mix(colour, Grey(64), 0.5);
      px = {Channel(colour.r), Channel(colour.g), Channel(colour.b)};
      // Only the transparent pixels may carry the key colour.
      if (px == std::array<uint8_t, 3>{255, 0, 255}) px[1] = 1;
    }
  }

  const uint32_t stride = (width * 3 + 3) & ~3u;
  Bytes b;
  PutText(b, "BM");
  Put32(b, 14 + 40 + stride * height);
  Put32(b, 0);
  Put32(b, 14 + 40);
  Put32(b, 40);
  Put32(b, width);
  Put32(b, height);  // positive: rows bottom-up
  Put16(b, 1);
  Put16(b, 24);
  Put32(b, 0);  // BI_RGB
  Put32(b, stride * height);
  Put32(b, 2835);  // 72 dots per inch
  Put32(b, 2835);
  Put32(b, 0);
  Put32(b, 0);
  for (int y = height - 1; y >= 0; --y) {
    size_t start = b.size();
    for (int x = 0; x < width; ++x) {
      const auto& px = rgb[y * width + x];
      b.push_back(px[2]);
      b.push_back(px[1]);
      b.push_back(px[0]);
    }
    b.resize(start + stride, 0);
  }
  return b;
}

// ---------------------------------------------------------------------------
// The click sound

Bytes ClickWave() {
  constexpr uint32_t kRate = 44100, kFrames = 3584, kChannels = 2, kBits = 16;
  constexpr uint32_t kDataBytes = kFrames * kChannels * kBits / 8;
  Bytes b;
  PutText(b, "RIFF");
  Put32(b, 4 + 8 + 16 + 8 + kDataBytes);
  PutText(b, "WAVE");
  PutText(b, "fmt ");
  Put32(b, 16);
  Put16(b, 1);  // PCM
  Put16(b, kChannels);
  Put32(b, kRate);
  Put32(b, kRate * kChannels * kBits / 8);
  Put16(b, kChannels * kBits / 8);
  Put16(b, kBits);
  PutText(b, "data");
  Put32(b, kDataBytes);

  // A fast-decaying noise burst over two short resonances, like a plastic
  // key snapping back. The noise comes from a fixed-seed xorshift generator.
  uint32_t state = 0x2545F491u;
  auto noise = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return (state / 4294967295.0) * 2.0 - 1.0;
  };
  const double pi = std::numbers::pi;
  for (uint32_t i = 0; i < kFrames; ++i) {
    double t = static_cast<double>(i) / kRate;
    double attack = std::min(1.0, t / 0.0004);
    double burst = noise() * std::exp(-t / 0.0022);
    double body = 0.55 * std::sin(2 * pi * 1850 * t) * std::exp(-t / 0.0065) +
                  0.30 * std::sin(2 * pi * 620 * t) * std::exp(-t / 0.011);
    // The last millisecond fades to silence so the sound ends without a step.
    double tail = std::min(1.0, (kFrames - 1 - i) / 44.0);
    double v = 0.62 * attack * tail * (0.7 * burst + body);
    double spread = 0.04 * noise() * std::exp(-t / 0.0022);  // a hint of width
    for (double ch : {v + spread, v - spread}) {
      Put16(b, static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(ch, -1.0, 1.0) * 32767))));
    }
  }
  return b;
}

// ---------------------------------------------------------------------------
// Icons and the cursor

struct Image {
  int size;
  std::vector<Rgba> px;  // rows top-down; colour 0..255, alpha 0..1
};

Image Render(const Scene& scene, int size, double sceneUnits) {
  Image img{size, {}};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) img.px.push_back(Sample(scene, x, y, 6, sceneUnits / size));
  return img;
}

// A fixed 256-colour palette: a 6 x 6 x 6 cube and a 40-step grey ramp. Grey
// steps matter most, since the motifs are mostly dark plastic.
std::vector<std::array<uint8_t, 3>> Palette() {
  std::vector<std::array<uint8_t, 3>> pal;
  for (int r = 0; r < 6; ++r)
    for (int g = 0; g < 6; ++g)
      for (int b = 0; b < 6; ++b) pal.push_back({uint8_t(r * 51), uint8_t(g * 51), uint8_t(b * 51)});
  for (int i = 0; i < 40; ++i) {
    uint8_t v = static_cast<uint8_t>(3 + i * 252 / 39);
    pal.push_back({v, v, v});
  }
  return pal;
}

int Nearest(const std::vector<std::array<uint8_t, 3>>& pal, Rgba c) {
  int best = 0;
  double bestD = 1e18;
  for (size_t i = 0; i < pal.size(); ++i) {
    double dr = pal[i][0] - c.r, dg = pal[i][1] - c.g, db = pal[i][2] - c.b;
    double d = 0.30 * dr * dr + 0.59 * dg * dg + 0.11 * db * db;
    if (d < bestD) bestD = d, best = static_cast<int>(i);
  }
  return best;
}

// One image of an icon or cursor file: a BITMAPINFOHEADER of double height,
// the colour rows and the AND mask rows, all bottom-up.
Bytes Dib(const Image& img, int bits) {
  const int n = img.size;
  const uint32_t colourStride = ((n * bits + 31) / 32) * 4;
  const uint32_t maskStride = ((n + 31) / 32) * 4;
  const auto pal = Palette();
  Bytes b;
  Put32(b, 40);
  Put32(b, n);
  Put32(b, 2 * n);
  Put16(b, 1);
  Put16(b, bits);
  Put32(b, 0);
  Put32(b, (colourStride + maskStride) * n);
  Put32(b, 0);
  Put32(b, 0);
  Put32(b, bits == 8 ? 256 : 0);
  Put32(b, 0);
  if (bits == 8) {
    for (const auto& c : pal) {
      b.push_back(c[2]);
      b.push_back(c[1]);
      b.push_back(c[0]);
      b.push_back(0);
    }
  }
  for (int y = n - 1; y >= 0; --y) {
    size_t start = b.size();
    for (int x = 0; x < n; ++x) {
      Rgba c = img.px[y * n + x];
      if (bits == 32) {
        b.push_back(Channel(c.b));
        b.push_back(Channel(c.g));
        b.push_back(Channel(c.r));
        b.push_back(Channel(c.a * 255));
      } else {
        // 256 colours have only on/off transparency: the AND mask below.
        b.push_back(c.a < 0.5 ? 0 : static_cast<uint8_t>(Nearest(pal, c)));
      }
    }
    b.resize(start + colourStride, 0);
  }
  for (int y = n - 1; y >= 0; --y) {
    size_t start = b.size();
    b.resize(start + maskStride, 0);
    for (int x = 0; x < n; ++x) {
      double a = img.px[y * n + x].a;
      bool transparent = bits == 32 ? a <= 0.0 : a < 0.5;
      if (transparent) b[start + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return b;
}

struct Entry {
  Image img;
  int bits;
  int hotX = 0, hotY = 0;  // cursors only
};

// An .ico (type 1) or .cur (type 2) file holding the entries in order.
Bytes IconFile(const std::vector<Entry>& entries, bool cursor) {
  std::vector<Bytes> dibs;
  for (const Entry& e : entries) dibs.push_back(Dib(e.img, e.bits));
  Bytes b;
  Put16(b, 0);
  Put16(b, cursor ? 2 : 1);
  Put16(b, static_cast<unsigned>(entries.size()));
  uint32_t offset = 6 + 16 * static_cast<uint32_t>(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    b.push_back(static_cast<uint8_t>(e.img.size));
    b.push_back(static_cast<uint8_t>(e.img.size));
    b.push_back(0);  // colour count: 0 for 256 colours and more
    b.push_back(0);
    Put16(b, cursor ? e.hotX : 1);
    Put16(b, cursor ? e.hotY : e.bits);
    Put32(b, static_cast<uint32_t>(dibs[i].size()));
    Put32(b, offset);
    offset += static_cast<uint32_t>(dibs[i].size());
  }
  for (const Bytes& d : dibs) b.insert(b.end(), d.begin(), d.end());
  return b;
}

// The program icon: an upright remote on a 48-unit canvas with a lit rim,
// a direction pad with a light blue centre and two rows of small keys.
Scene ProgramIconScene() {
  Scene s;
  s.background = Solid({0, 0, 0, 0});
  Shape body = RoundRect(12.5, 1.5, 35.5, 46.5, 7);
  s.Add(Grow(body, 0.6), Solid(Grey(12)), 0, 0, 48, 48);
  s.Add(body, Solid({128, 128, 142, 1}), 0, 0, 48, 48);
  s.Add(Grow(body, -1.8), VGradient({58, 58, 66, 1}, {30, 30, 35, 1}, 2, 46), 0, 0, 48, 48);
  Vec pad{24, 15.5};
  s.Add(Circle(pad, 8.2), Solid({112, 112, 126, 1}), 0, 0, 48, 48);
  s.Add(Circle(pad, 7.0), Solid({78, 78, 90, 1}), 0, 0, 48, 48);
  s.Add(Circle(pad, 3.6), Solid(kAccent), 0, 0, 48, 48);
  for (double y : {29.5, 37.0})
    for (double x : {18.5, 24.0, 29.5}) s.Add(Circle({x, y}, 2.2), Solid({196, 198, 208, 1}), 0, 0, 48, 48);
  return s;
}

// The publisher link icon: a small blue globe with light meridians.
Scene GlobeScene() {
  Scene s;
  s.background = Solid({0, 0, 0, 0});
  Vec c{8, 8};
  s.Add(Circle(c, 7.4), Solid({22, 62, 128, 1}), 0, 0, 16, 16);
  s.Add(Circle(c, 6.5),
        [c](Vec p) {
          double k = std::clamp(Len(p - Vec{c.x - 2.5, c.y - 2.5}) / 9.0, 0.0, 1.0);
          return Mix({110, 170, 240, 1}, {36, 96, 186, 1}, k);
        },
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

Scene HandScene() {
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

// The hand at `size` pixels, with its hot spot.
Entry HandEntry(int size) {
  // Pixel-centred single samples keep the outline crisp: a cursor of 256
  // colours with an on/off mask gains nothing from soft edges.
  Scene s = HandScene();
  const double unitsPerPixel = 32.0 / size;
  Image img{size, {}};
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) img.px.push_back(s.At({(x + 0.5) * unitsPerPixel, (y + 0.5) * unitsPerPixel}));
  const int hotX = static_cast<int>(kFingerX / unitsPerPixel);
  int hotY = 0;
  while (hotY + 1 < size && img.px[hotY * size + hotX].a <= 0) ++hotY;
  return {img, 8, hotX, hotY};
}

// The name of the remote picture's file at `percent`.
std::string RemoteFileName(int percent) {
  return percent == 100 ? "remote.bmp" : "remote-" + std::to_string(percent) + ".bmp";
}

std::string ResourceScript() {
  std::string rc =
      "// The picture, sound, icons and cursor of Tavelin. This script and the\n"
      "// files it names are written by tools/resgen (make resources).\n"
      "#include <windows.h>\n"
      "#include \"resource.h\"\n"
      "\n"
      "LANGUAGE LANG_ENGLISH, SUBLANG_ENGLISH_US\n"
      "\n"
      "// The lowest icon identifier is the one Windows shows for the program.\n"
      "IDI_TAVELIN ICON \"tavelin.ico\"\n"
      "IDI_LINK ICON \"link.ico\"\n"
      "IDB_REMOTE BITMAP \"remote.bmp\"\n"
      "IDC_HAND_POINTER CURSOR \"hand.cur\"\n"
      "IDR_CLICK_SOUND CUSTOM \"click.wav\"\n"
      "\n"
      "// The remote picture at the larger display scales.\n";
  for (int percent : DisplayScale::Scales) {
    if (percent == 100) continue;
    std::string p = std::to_string(percent);
    rc += "IDB_REMOTE_" + p + " BITMAP \"" + RemoteFileName(percent) + "\"\n";
  }
  return rc;
}

struct Output {
  std::string name;
  Bytes bytes;
};

std::vector<Output> AllOutputs() {
  std::vector<Output> out;
  for (int percent : DisplayScale::Scales) out.push_back({RemoteFileName(percent), RemoteBitmap(percent)});
  out.push_back({"click.wav", ClickWave()});

  // Windows asks for the small icon (16 at 100 %) and the large one (32) at
  // each display scale: 16, 20, 24, 28, 32 and 32, 40, 48, 56, 64. The
  // 256-colour images serve displays of few colours at the 100 % sizes.
  Scene icon = ProgramIconScene();
  std::vector<Entry> iconEntries;
  for (int size : {48, 32, 24, 16}) iconEntries.push_back({Render(icon, size, 48), 8});
  for (int size : {64, 56, 48, 40, 32, 28, 24, 20, 16}) iconEntries.push_back({Render(icon, size, 48), 32});
  out.push_back({"tavelin.ico", IconFile(iconEntries, false)});

  // The link icon is a small icon: 16 at 100 % up to 32 at 200 %.
  Scene globe = GlobeScene();
  std::vector<Entry> globeEntries;
  for (int size : {16, 20, 24, 28, 32}) globeEntries.push_back({Render(globe, size, 16), 32});
  out.push_back({"link.ico", IconFile(globeEntries, false)});

  // The cursor's size at each scale: 32 at 100 % up to 64 at 200 %.
  std::vector<Entry> handEntries;
  for (int percent : DisplayScale::Scales) handEntries.push_back(HandEntry(DisplayScale::ScaleEdge(32, percent)));
  out.push_back({"hand.cur", IconFile(handEntries, true)});

  std::string rc = ResourceScript();
  out.push_back({"tavelin.rc", Bytes(rc.begin(), rc.end())});
  return out;
}

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

int main(int argc, char** argv) {
  bool check = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: resgen [--check] OUTPUT_DIR\n");
    return 2;
  }
  std::string dir = argv[argc - 1];
  int failures = 0;
  for (const Output& o : AllOutputs()) {
    std::string path = dir + "/" + o.name;
    if (check) {
      if (ReadFile(path) != o.bytes) {
        std::fprintf(stderr, "resgen: %s differs from what the generator draws\n", path.c_str());
        ++failures;
      }
      continue;
    }
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(o.bytes.data()), static_cast<std::streamsize>(o.bytes.size()));
    if (!f) {
      std::fprintf(stderr, "resgen: cannot write %s\n", path.c_str());
      ++failures;
    }
  }
  return failures == 0 ? 0 : 1;
}

// RemotePicture: the remote's description and its drawing at any DPI.
//
// Drawing samples each pixel 4 x 4 times only where an edge of some shape
// crosses it. The picture is cut into small tiles; for each tile the
// layers that can show there are listed, top first, down to the first one
// covering the whole tile. A pixel whose centre lies farther from every
// listed shape's edge than its samples reach takes the average of one
// paint over its samples, worked out without sampling: ramps change only
// down the rows and the shell's tone is a row part less a column part. A
// pixel an edge crosses samples only the layers whose edge comes that
// near; at two pixels or more to a unit, a pixel crossed by one edge that
// runs straight through it takes the share of it on each side of that
// line instead. Runs of tiles with one paint, where the rim cannot reach,
// are filled without looking at each pixel. Below two pixels to a unit the
// result equals sampling every pixel 4 x 4 but for rounding in the last
// bits; above, the straight edges are smoother than 4 x 4 samples make them.
#include "skin/RemotePicture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>

#include "skin/DisplayScale.h"
#include "skin/RemoteLayout.h"
#include "skin/Shapes.h"

namespace RemotePicture {

namespace {

using namespace Shapes;

// The description is in units of the 96 DPI picture; a DPI only changes
// how many pixels cover one unit.
constexpr int kRemoteWidth = RemoteLayout::Width;
constexpr int kRemoteHeight = RemoteLayout::Height;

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

// The shell: slightly lighter at the top, and darker towards the side edges
// so that the sides read as rounded.
double ShellTone(double y) { return 37.0 - 6.0 * std::clamp(y / kRemoteHeight, 0.0, 1.0); }

double SideShade(double x)
{
    double side = std::min(x, kRemoteWidth - x);
    return side < 12 ? 7.0 * (1.0 - side / 12.0) * (1.0 - side / 12.0) : 0.0;
}

Rgba ShellColour(double v) { return {v, v, v + 3, 1}; }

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

// ---------------------------------------------------------------------------
// The outline

int ClampDpi(int dpi) { return std::clamp(dpi, MinDpi, MaxDpi); }

// How far in from the outline the rim shows, in 96 DPI units.
constexpr double RimWidth = 4;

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
double DistanceToOutside(const Outline& c, int x, int y, bool everyRun = false)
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
constexpr double RimSolid = 3;

// The rim along the outline: a light outer edge, then a dark line, then the
// shell. The keyed pixels never take part in blending, so no pink fringe
// can appear once they are keyed out.
Rgba ApplyRim(Rgba body, double d)
{
    const Rgba edge{84, 84, 93, 1}, inner{58, 58, 65, 1}, dark{21, 21, 24, 1};
    if (d <= 1) return edge;
    if (d <= 2) return Mix(edge, inner, d - 1);
    if (d <= RimSolid) return Mix(inner, dark, d - 2);
    if (d <= RimWidth) return Mix(dark, body, d - 3);
    return body;
}

// ---------------------------------------------------------------------------
// Drawing

constexpr int Samples = 4;   // per pixel side, where an edge crosses it; in quads of 2 x 2
constexpr int TileSize = 4;
constexpr int BlockTiles = 4;
constexpr int MaxCrossing = 8;   // layers crossing one pixel, beyond which all of its tile's are sampled
constexpr double Margin = 1e-6;   // keeps rounding from deciding a side
// How far, in pixels, an edge may stray from a straight line over a pixel
// and still be taken as one.
constexpr double StraightTolerance = 0.02;

// The nearest whole value of v within 0..255, halves rounded up: what
// Shapes::Channel gives, without a library call per channel (but for a
// value a hair below a half, whose sum with a half rounds up to one).
// Adding a half and dropping the fraction rounds; anything from -1 up to a
// half comes to nought that way, so only what lies beyond is clamped.
// Free of branches: the fractions vary from pixel to pixel, so a branch on
// them would be guessed wrong half the time.
std::uint32_t Level(double v)
{
    v = v > -1 ? v : 0.0;   // NaN too
    v = v < 255 ? v : 255.0;
    return static_cast<std::uint32_t>(static_cast<int>(v + 0.5));
}

struct Box {
    double l, t, r, b;
};

// None of the layer's samples in the box can lie within its bounds.
bool Misses(const Layer& layer, const Box& box)
{
    return layer.r < box.l || layer.l > box.r || layer.b < box.t || layer.t > box.b;
}

bool Holds(const Layer& layer, const Box& box)
{
    return layer.l <= box.l && box.r <= layer.r && layer.t <= box.t && box.b <= layer.b;
}

class Painter {
public:
    // With `everySample`, every pixel is sampled over every layer and
    // looked at for the rim.
    Painter(const Scene& scene, const Outline& outline, bool everySample = false)
        : m_scene(scene), m_c(outline), m_unit(1.0 / outline.Scale()), m_everySample(everySample)
    {
        for (int i = 0; i < Samples; ++i) m_offset[i] = (i + 0.5) / Samples;
        // The shell's side shading, averaged over each column's samples.
        m_sideShade.resize(m_c.width);
        for (int x = 0; x < m_c.width; ++x) {
            double sum = 0;
            for (double o : m_offset) sum += SideShade((x + o) * m_unit);
            m_sideShade[x] = sum / Samples;
        }
        // The columns between the shaded sides, where the shell's colour
        // depends on the row alone.
        m_plainFrom = 0;
        while (m_plainFrom < m_c.width && m_sideShade[m_plainFrom] != 0) ++m_plainFrom;
        // How far each column lies from the picture's sides, in units.
        m_sideRim.resize(m_c.width);
        for (int x = 0; x < m_c.width; ++x) m_sideRim[x] = std::min(x + 1, m_c.width - x) / m_c.Scale();
        // Where the rim is solid, its colour is the column's on every row.
        m_sideRimColour.resize(m_c.width);
        for (int x = 0; x < m_c.width; ++x)
            if (m_sideRim[x] <= RimSolid) m_sideRimColour[x] = Packed(ApplyRim({}, m_sideRim[x]));
        m_plainTo = m_c.width;
        while (m_plainTo > m_plainFrom && m_sideShade[m_plainTo - 1] != 0) --m_plainTo;
        m_tileColumn.resize(m_c.width);
        if (m_everySample) {
            // One tile of every layer, top first, over the shell.
            m_tilesAcross = 1;
            for (int i = static_cast<int>(m_scene.layers.size()) - 1; i >= 0; --i) m_lists.push_back(i);
            m_tiles.assign(1, Tile{0, static_cast<int>(m_lists.size()), -1, 0});
            m_tileSize = std::max(m_c.width, m_c.height);
        } else {
            m_tilesAcross = (m_c.width + TileSize - 1) / TileSize;
            m_tiles.resize(static_cast<std::size_t>(m_tilesAcross) * BlockTiles);
        }
        for (int x = 0; x < m_c.width; ++x) m_tileColumn[x] = x / m_tileSize;
    }

    void Draw(std::uint32_t* pixels, int stride)
    {
        Row row(m_scene.layers.size());
        for (int y = 0; y < m_c.height; ++y) {
            ListTilesOfRow(y);
            DrawRow(row, y, Words{pixels + static_cast<std::ptrdiff_t>(y) * stride});
        }
    }

    // The same as three bytes a pixel (blue, green, red), rows `stride`
    // bytes apart.
    void DrawPacked(std::uint8_t* bits, int stride)
    {
        Row row(m_scene.layers.size());
        for (int y = 0; y < m_c.height; ++y) {
            ListTilesOfRow(y);
            DrawRow(row, y, Bytes{bits + static_cast<std::ptrdiff_t>(y) * stride});
        }
    }

private:
    // The averages over one row's samples that do not change along it.
    struct Row {
        explicit Row(std::size_t layers) : ramp(layers) {}
        int y = 0;
        int firstTile = 0;   // the index of the row's first tile
        double shellTone = 0;
        std::vector<double> ramp;   // per layer: its ramp's average on the row
    };

    // Where a row's pixels go, each given as 0x00RRGGBB: as such words, or
    // as three bytes (blue, green, red).
    struct Words {
        std::uint32_t* out;

        void Put(int x, std::uint32_t px) const { out[x] = px; }
        void Fill(int x0, int x1, std::uint32_t px) const { std::fill(out + x0, out + x1, px); }
    };

    struct Bytes {
        std::uint8_t* out;

        void Put(int x, std::uint32_t px) const
        {
            std::uint8_t* p = out + 3 * static_cast<std::ptrdiff_t>(x);
            p[0] = static_cast<std::uint8_t>(px);
            p[1] = static_cast<std::uint8_t>(px >> 8);
            p[2] = static_cast<std::uint8_t>(px >> 16);
        }

        void Fill(int x0, int x1, std::uint32_t px) const
        {
            // Four pixels fill three whole words; the rest one by one.
            const std::uint32_t words[3] = {px | px << 24, px >> 8 | px << 16, px >> 16 | px << 8};
            int x = x0;
            for (std::uint8_t* p = out + 3 * static_cast<std::ptrdiff_t>(x); x + 4 <= x1; x += 4, p += 12)
                std::memcpy(p, words, sizeof words);
            for (; x < x1; ++x) Put(x, px);
        }
    };

    template <typename Sink>
    void DrawRow(Row& row, int y, const Sink& out) const
    {
        StartRow(row, y);
        const int band = m_c.NotchBand(y);
        const int clearFrom = m_c.clearFrom[y], clearTo = m_c.width - clearFrom;
        // Away from the picture's top and bottom and from every keyed run,
        // the rim's distance is the column's own.
        const bool plainSides = !m_everySample && band < 0 && !m_c.NearKeyed(y) && y >= m_c.rimReach &&
                                y < m_c.height - m_c.rimReach;
        for (int x = 0; x < m_c.width; ++x) {
            if (plainSides && (x < clearFrom || x >= clearTo)) {
                const Tile& tile = m_tiles[row.firstTile + m_tileColumn[x]];
                if (tile.count == 0 && tile.ground < 0) {
                    out.Put(x, m_sideRim[x] <= RimSolid ? m_sideRimColour[x]
                                                        : Packed(ApplyRim(Average(row, -1, x), m_sideRim[x])));
                    continue;
                }
            }
            // Where one paint covers a tile, clear of the rim, the seam and
            // the keyed pixels, each pixel is that paint's average; where
            // the paint is flat along the row, the pixels are all alike and
            // one is worked out and repeated.
            if (band < 0 && x >= clearFrom && x < clearTo) {
                const int run = PaintRun(row, x, clearTo);
                if (run > 0) {
                    FillRun(row, m_tiles[row.firstTile + m_tileColumn[x]].ground, x, x + run, out);
                    x += run - 1;
                    continue;
                }
            }
            if (m_c.IsKeyed(x, y)) {
                out.Put(x, KeyColour);
                continue;
            }
            Rgba colour;
            // A seam across the shell joins the two notches: a groove on the
            // notch's first rows and its lit lower lip on the rows below.
            if (band == 0 && x >= m_c.Edge(5) && x < m_c.width - m_c.Edge(5)) {
                colour = Grey(17);
            } else {
                // The rim is as wide in 96 DPI units at every DPI; most
                // rows cross it twice. Where it is solid, what lies beneath
                // it does not show.
                const double rim = m_everySample || x < clearFrom || x >= clearTo
                                       ? DistanceToOutside(m_c, x, y, m_everySample) / m_c.Scale()
                                       : RimWidth + 1;
                if (rim > RimWidth)
                    colour = PixelColour(row, x);
                else
                    colour = ApplyRim(rim <= RimSolid && !m_everySample ? Rgba{} : PixelColour(row, x), rim);
                if (band == 1 && x >= m_c.Edge(2) && x < m_c.width - m_c.Edge(2)) colour = Mix(colour, Grey(64), 0.5);
            }
            out.Put(x, Packed(colour));
        }
    }

    static std::uint32_t Packed(const Rgba& colour)
    {
        // Most of the picture is grey or bluish grey, red equal to green.
        const std::uint32_t red = Level(colour.r);
        const std::uint32_t green = colour.g == colour.r ? red : Level(colour.g);
        std::uint32_t px = red << 16 | green << 8 | Level(colour.b);
        // Only the keyed pixels may carry the key colour.
        return px == KeyColour ? 0x00FF01FF : px;
    }

    // How many pixels from x on take the one paint of x's tile: the tiles
    // from there on that list no edge and share its ground, short of
    // column `end`. 0 when x is not such a pixel.
    int PaintRun(const Row& row, int x, int end) const
    {
        const Tile& tile = m_tiles[row.firstTile + m_tileColumn[x]];
        if (tile.count != 0) return 0;
        return std::min(tile.runTo, end) - x;
    }

    // Pixels x0 to x1 of a row, all of layer i's paint (the shell's for
    // -1): a ramp is the same along the row, and so is the shell between
    // its shaded sides.
    template <typename Sink>
    void FillRun(const Row& row, int i, int x0, int x1, const Sink& out) const
    {
        int flatFrom = x0, flatTo = x1;
        if (i < 0) {
            flatFrom = std::clamp(m_plainFrom, x0, x1);
            flatTo = std::clamp(m_plainTo, flatFrom, x1);
        } else if (m_scene.layers[i].paint.other) {
            flatFrom = flatTo = x1;
        }
        for (int x = x0; x < flatFrom; ++x) out.Put(x, Packed(Average(row, i, x)));
        if (flatFrom < flatTo) out.Fill(flatFrom, flatTo, Packed(Average(row, i, flatFrom)));
        for (int x = flatTo; x < x1; ++x) out.Put(x, Packed(Average(row, i, x)));
    }

    struct Tile {
        int first, count;   // its layers in m_lists, top first
        int ground;         // the layer covering all of it, or -1: the shell
        int runTo;          // where no edge is listed: the column where the run of such
                            // tiles with its ground ends on its row of tiles
    };

    Box PixelBox(int x0, int y0, int x1, int y1) const
    {
        return {x0 * m_unit, y0 * m_unit, x1 * m_unit, y1 * m_unit};
    }

    // The tiles of row y's band of blocks, listed when the row is the band's
    // first: only one band's tiles are kept, which the rows reuse while
    // they are fresh in the cache.
    void ListTilesOfRow(int y)
    {
        const int band = y / m_tileSize / BlockTiles;
        if (m_everySample || band == m_band) return;
        m_band = band;
        ListBand(band * BlockTiles);
    }

    // For each tile of the band of blocks from tile row `by` on, the layers
    // that can show in it, down to the first that covers all of it. Blocks
    // of BlockTiles x BlockTiles tiles are listed first from every layer;
    // the tiles of a block that an edge crosses are listed from the block's
    // list alone.
    void ListBand(int by)
    {
        const int down = (m_c.height + TileSize - 1) / TileSize;
        const int toY = std::min(by + BlockTiles, down);
        m_lists.clear();
        // The layers whose bounds reach this band of blocks, top first.
        const Box band = TileBox(0, by, m_tilesAcross, toY);
        m_bandLayers.clear();
        for (int i = static_cast<int>(m_scene.layers.size()) - 1; i >= 0; --i)
            if (!Misses(m_scene.layers[i], band)) m_bandLayers.push_back(i);
        for (int bx = 0; bx < m_tilesAcross; bx += BlockTiles) {
            const int toX = std::min(bx + BlockTiles, m_tilesAcross);
            m_blockList.clear();
            const int blockGround = ListLayers(TileBox(bx, by, toX, toY), m_bandLayers, -1, m_blockList);
            for (int ty = by; ty < toY; ++ty) {
                for (int tx = bx; tx < toX; ++tx) {
                    Tile& tile = m_tiles[static_cast<std::size_t>(ty - by) * m_tilesAcross + tx];
                    tile.first = static_cast<int>(m_lists.size());
                    tile.ground = m_blockList.empty()
                                      ? blockGround
                                      : ListLayers(TileBox(tx, ty, tx + 1, ty + 1), m_blockList, blockGround, m_lists);
                    tile.count = static_cast<int>(m_lists.size()) - tile.first;
                }
            }
        }
        for (int ty = by; ty < toY; ++ty) {
            Tile* tiles = &m_tiles[static_cast<std::size_t>(ty - by) * m_tilesAcross];
            int runTo = m_c.width;
            for (int tx = m_tilesAcross - 1; tx >= 0; --tx) {
                const bool joins = tx + 1 < m_tilesAcross && tiles[tx + 1].count == 0 &&
                                   tiles[tx + 1].ground == tiles[tx].ground;
                if (!joins) runTo = std::min((tx + 1) * TileSize, m_c.width);
                tiles[tx].runTo = runTo;
            }
        }
    }

    // The box of the tiles from (tx0, ty0) up to (tx1, ty1), in units.
    Box TileBox(int tx0, int ty0, int tx1, int ty1) const
    {
        return PixelBox(tx0 * TileSize, ty0 * TileSize, std::min(tx1 * TileSize, m_c.width),
                        std::min(ty1 * TileSize, m_c.height));
    }

    // Appends to `list` those of `candidates` (top first) that can show in
    // the box, down to the first covering all of it; returns that one, or
    // `ground` when none does.
    int ListLayers(const Box& box, const std::vector<int>& candidates, int ground, std::vector<int>& list) const
    {
        const Vec centre{(box.l + box.r) / 2, (box.t + box.b) / 2};
        const double w = box.r - box.l, h = box.b - box.t;
        const double reach = std::sqrt(w * w + h * h) / 2 + Margin;
        for (int i : candidates) {
            const Layer& layer = m_scene.layers[i];
            if (Misses(layer, box)) continue;
            const double d = layer.shape(centre);
            if (d > reach) continue;
            if (d < -reach && Holds(layer, box)) return i;
            list.push_back(i);
        }
        return ground;
    }

    void StartRow(Row& row, int y) const
    {
        row.y = y;
        row.firstTile = (y / m_tileSize % BlockTiles) * m_tilesAcross;
        double tone = 0;
        for (double o : m_offset) tone += ShellTone((y + o) * m_unit);
        row.shellTone = tone / Samples;
        // Only a layer whose bounds reach the row can cover any of its
        // pixels.
        const double top = y * m_unit, bottom = (y + 1) * m_unit;
        for (std::size_t i = 0; i < m_scene.layers.size(); ++i) {
            const Layer& layer = m_scene.layers[i];
            const Paint& paint = layer.paint;
            if (paint.other || layer.b < top || layer.t > bottom) continue;
            double k = 0;
            for (double o : m_offset) k += paint.RampAt((y + o) * m_unit);
            row.ramp[i] = k / Samples;
        }
    }

    Rgba PixelColour(const Row& row, int x) const
    {
        const Tile& tile = m_tiles[row.firstTile + m_tileColumn[x]];
        if (m_everySample) return Sampled(&m_lists[tile.first], tile.count, tile.ground, x, row.y);
        if (tile.count == 0) return Average(row, tile.ground, x);
        return EdgePixelColour(row, x, tile);
    }

    // A pixel of a tile that some layer's edge crosses.
    Rgba EdgePixelColour(const Row& row, int x, const Tile& tile) const
    {
        const int y = row.y;
        const Box box = PixelBox(x, y, x + 1, y + 1);
        const Vec centre{(x + 0.5) * m_unit, (y + 0.5) * m_unit};
        // The layers whose edge crosses the pixel's samples, top first, down
        // to one that holds them all; the others cannot show in any sample.
        std::array<int, MaxCrossing> crossing;
        std::array<double, MaxCrossing> distance;   // of each one's edge from the centre
        int count = 0;
        int ground = tile.ground;
        for (int n = 0; n < tile.count; ++n) {
            const int i = m_lists[tile.first + n];
            const Layer& layer = m_scene.layers[i];
            if (Misses(layer, box)) continue;
            const double d = layer.shape(centre);
            if (d > m_samplesReach) continue;
            if (d < -m_samplesReach && Holds(layer, box)) {
                ground = i;
                break;
            }
            if (count == MaxCrossing) return Sampled(&m_lists[tile.first], tile.count, tile.ground, x, y);
            distance[count] = d;
            crossing[count++] = i;
        }
        if (count == 0) return Average(row, ground, x);
        // One straight edge: the top layer's share of the pixel over the
        // ground. A layer below whose edge is that same edge (a key's face
        // over its lit rim) is inside only where the top one is, so it
        // shows nowhere.
        Line top{};
        if (m_smoothEdges && StraightEdge(m_scene.layers[crossing[0]].shape, centre, distance[0], top)) {
            bool alone = true;
            for (int n = 1; n < count && alone; ++n) {
                Line below{};
                alone = StraightEdge(m_scene.layers[crossing[n]].shape, centre, distance[n], below) &&
                        top.Same(below, m_unit);
            }
            if (alone) return Mix(Average(row, ground, x), Average(row, crossing[0], x), Coverage(top));
        }
        return Sampled(crossing.data(), count, ground, x, y);
    }

    // An edge that runs straight through a pixel: the distance d at the
    // pixel's centre and the line's unit normal (nx, ny), pointing outwards.
    struct Line {
        double d, nx, ny;

        // The same line, to within StraightTolerance of a pixel of `unit`.
        bool Same(const Line& o, double unit) const
        {
            return std::abs(d - o.d) <= StraightTolerance * unit && std::abs(nx - o.nx) <= StraightTolerance &&
                   std::abs(ny - o.ny) <= StraightTolerance;
        }
    };

    // The edge of `shape`, whose distance at `centre` is d, as a line where
    // it runs straight through the pixel: the distances half a pixel to
    // each side then change evenly, at one unit per unit. False where the
    // edge bends or the distance is not a true one (a corner, a junction).
    bool StraightEdge(const Shape& shape, Vec centre, double d, Line& line) const
    {
        const double h = m_unit / 2;
        const double right = shape({centre.x + h, centre.y}), left = shape({centre.x - h, centre.y});
        const double below = shape({centre.x, centre.y + h}), above = shape({centre.x, centre.y - h});
        const double bend = StraightTolerance * m_unit;
        if (std::abs(right + left - 2 * d) > bend || std::abs(below + above - 2 * d) > bend) return false;
        // How fast the distance changes across and down.
        const double gx = (right - left) / m_unit, gy = (below - above) / m_unit;
        const double length = std::sqrt(gx * gx + gy * gy);
        if (std::abs(length - 1) > StraightTolerance) return false;
        line = {d, gx / length, gy / length};
        return true;
    }

    // How much of the pixel lies on the inner side of the line: the area
    // within the pixel's square, exactly.
    double Coverage(const Line& line) const
    {
        // The normal leans a across and b along the pixel's sides.
        double a = std::abs(line.nx), b = std::abs(line.ny);
        if (a < b) std::swap(a, b);
        const double in = -line.d / m_unit;   // how far inside the centre lies, in pixels
        const double half = (a + b) / 2, straight = (a - b) / 2;
        if (in >= half) return 1;
        if (in <= -half) return 0;
        if (std::abs(in) <= straight) return 0.5 + in / a;
        const double corner = (half - std::abs(in)) * (half - std::abs(in)) / (2 * a * b);
        return in > 0 ? 1 - corner : corner;
    }

    // Layer i's paint (the shell's for -1) averaged over the samples of
    // pixel x of the row.
    Rgba Average(const Row& row, int i, int x) const
    {
        if (i < 0) return ShellColour(row.shellTone - m_sideShade[x]);
        const Paint& paint = m_scene.layers[i].paint;
        if (!paint.other) return Mix(paint.top, paint.bottom, row.ramp[i]);
        double r = 0, g = 0, b = 0;
        for (double oy : m_offset) {
            for (double ox : m_offset) {
                Rgba c = paint.At({(x + ox) * m_unit, (row.y + oy) * m_unit});
                r += c.r;
                g += c.g;
                b += c.b;
            }
        }
        return {r / (Samples * Samples), g / (Samples * Samples), b / (Samples * Samples), 1};
    }

    // A pixel an edge crosses: the average of its samples, each taking the
    // topmost of the `count` layers listed that it lies inside, or else the
    // ground's paint (the shell's for -1). The samples come in four quads
    // of 2 x 2; a layer's edge that passes no nearer a quad's centre than
    // its samples lie decides all four of them from that one distance.
    Rgba Sampled(const int* layers, int count, int ground, int x, int y) const
    {
        enum Side : std::uint8_t { Unknown, Outside, Inside, Across };
        std::array<std::array<Side, 4>, MaxCrossing> side{};
        const Paint* groundPaint = ground < 0 ? &m_scene.background : &m_scene.layers[ground].paint;
        double r = 0, g = 0, b = 0, a = 0;
        for (int j = 0; j < Samples; ++j) {
            for (int i = 0; i < Samples; ++i) {
                const Vec p{(x + m_offset[i]) * m_unit, (y + m_offset[j]) * m_unit};
                const int quad = (j / 2) * 2 + i / 2;
                const Paint* paint = groundPaint;
                for (int n = 0; n < count; ++n) {
                    const Layer& layer = m_scene.layers[layers[n]];
                    if (p.x < layer.l || p.x > layer.r || p.y < layer.t || p.y > layer.b) continue;
                    Side known = Across;
                    if (n < MaxCrossing) {
                        Side& quadSide = side[n][quad];
                        if (quadSide == Unknown) {
                            const Vec centre{(x + 0.25 + 0.5 * (i / 2)) * m_unit, (y + 0.25 + 0.5 * (j / 2)) * m_unit};
                            const double d = layer.shape(centre);
                            quadSide = d > m_quadReach ? Outside : d < -m_quadReach ? Inside : Across;
                        }
                        known = quadSide;
                    }
                    if (known == Outside) continue;
                    if (known == Inside || layer.shape(p) < 0) {
                        paint = &layer.paint;
                        break;
                    }
                }
                const Rgba c = paint->At(p);
                r += c.r * c.a;
                g += c.g * c.a;
                b += c.b * c.a;
                a += c.a;
            }
        }
        if (a <= 0) return {0, 0, 0, 0};
        return {r / a, g / a, b / a, a / (Samples * Samples)};
    }

    const Scene& m_scene;
    const Outline& m_c;
    const double m_unit;   // 96 DPI units per pixel
    const bool m_everySample;
    // Two pixels or more to a unit: an edge alone in a pixel is smooth
    // enough there to take its coverage from its line (Coverage).
    const bool m_smoothEdges = !m_everySample && m_unit <= 0.5 + Margin;
    std::array<double, Samples> m_offset{};
    // How far a pixel's samples lie from its centre, at most.
    const double m_samplesReach = m_unit * (0.5 - 0.5 / Samples) * std::numbers::sqrt2 + Margin;
    // How far a quad's samples lie from its centre.
    const double m_quadReach = m_unit * (0.5 / Samples) * std::numbers::sqrt2 + Margin;
    std::vector<double> m_sideShade;
    std::vector<double> m_sideRim;
    std::vector<std::uint32_t> m_sideRimColour;   // per column where the side's rim is solid
    int m_plainFrom = 0, m_plainTo = 0;   // the shell's unshaded columns
    int m_tileSize = TileSize;
    std::vector<int> m_tileColumn;   // per pixel column: its tile's column
    int m_tilesAcross = 0;
    int m_band = -1;                // the band of blocks whose tiles are listed
    std::vector<Tile> m_tiles;      // that band's, row by row
    std::vector<int> m_lists;
    std::vector<int> m_bandLayers, m_blockList;   // ListBand's, kept for their room
};

// Built once; drawing only reads it.
const Scene& TheScene()
{
    static const Scene scene = RemoteScene();
    return scene;
}

}  // namespace

Size SizeAt(int dpi)
{
    dpi = ClampDpi(dpi);
    return {DisplayScale::EdgeAtDpi(RemoteLayout::Width, dpi), DisplayScale::EdgeAtDpi(RemoteLayout::Height, dpi)};
}

void Draw(int dpi, std::uint32_t* pixels, int stride)
{
    const Outline outline(ClampDpi(dpi));
    Painter(TheScene(), outline).Draw(pixels, stride);
}

std::vector<std::uint32_t> DrawEverySample(int dpi)
{
    const Outline outline(ClampDpi(dpi));
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(outline.width) * outline.height);
    Painter(TheScene(), outline, true).Draw(pixels.data(), outline.width);
    return pixels;
}

std::vector<std::uint32_t> Draw(int dpi)
{
    const Size size = SizeAt(dpi);
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size.width) * size.height);
    Draw(dpi, pixels.data(), size.width);
    return pixels;
}

HBITMAP DrawBitmap(int dpi)
{
    const Size size = SizeAt(dpi);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = size.width;
    info.bmiHeader.biHeight = -size.height;   // negative: rows top-down
    info.bmiHeader.biPlanes = 1;
    // Three bytes a pixel: a quarter fewer pages to touch than four, and
    // fresh pages are most of the cost of a large picture.
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) {
        if (bitmap) DeleteObject(bitmap);
        return nullptr;
    }
    Painter(TheScene(), Outline(ClampDpi(dpi))).DrawPacked(static_cast<std::uint8_t*>(bits), (size.width * 3 + 3) & ~3);
    return bitmap;
}

}  // namespace RemotePicture

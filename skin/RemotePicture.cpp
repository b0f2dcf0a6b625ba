// RemotePicture: the remote's scene (RemoteScene) drawn at any DPI.
//
// Drawing samples each pixel 4 x 4 times only where an edge of some shape
// crosses it. The picture is cut into small tiles, each listing the layers
// that can show there (SceneTiles). A pixel whose centre lies farther from
// every listed shape's edge than its samples reach takes the average of one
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
#include "skin/RemoteOutline.h"
#include "skin/RemoteScene.h"
#include "skin/SceneTiles.h"
#include "skin/Shapes.h"

namespace RemotePicture {

namespace {

using namespace Shapes;

constexpr int Samples = 4;   // per pixel side, where an edge crosses it; in quads of 2 x 2
constexpr int MaxCrossing = 8;   // layers crossing one pixel, beyond which all of its tile's are sampled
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

class Painter {
public:
    // With `everySample`, every pixel is sampled over every layer and
    // looked at for the rim.
    Painter(const Scene& scene, const Outline& outline, bool everySample = false)
        : m_scene(scene),
          m_c(outline),
          m_unit(1.0 / outline.Scale()),
          m_everySample(everySample),
          m_tiles(scene, outline.width, outline.height, m_unit, everySample)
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
    }

    void Draw(std::uint32_t* pixels, int stride)
    {
        Row row(m_scene.layers.size());
        for (int y = 0; y < m_c.height; ++y) {
            m_tiles.ListRow(y);
            DrawRow(row, y, Words{pixels + static_cast<std::ptrdiff_t>(y) * stride});
        }
    }

    // The same as three bytes a pixel (blue, green, red), rows `stride`
    // bytes apart.
    void DrawPacked(std::uint8_t* bits, int stride)
    {
        Row row(m_scene.layers.size());
        for (int y = 0; y < m_c.height; ++y) {
            m_tiles.ListRow(y);
            DrawRow(row, y, Bytes{bits + static_cast<std::ptrdiff_t>(y) * stride});
        }
    }

private:
    using Tile = SceneTiles::Tile;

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
                const Tile& tile = m_tiles.At(row.firstTile, x);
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
                    FillRun(row, m_tiles.At(row.firstTile, x).ground, x, x + run, out);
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
        const Tile& tile = m_tiles.At(row.firstTile, x);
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

    void StartRow(Row& row, int y) const
    {
        row.y = y;
        row.firstTile = m_tiles.FirstTile(y);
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
        const Tile& tile = m_tiles.At(row.firstTile, x);
        if (m_everySample) return Sampled(m_tiles.Layers(tile), tile.count, tile.ground, x, row.y);
        if (tile.count == 0) return Average(row, tile.ground, x);
        return EdgePixelColour(row, x, tile);
    }

    // A pixel of a tile that some layer's edge crosses.
    Rgba EdgePixelColour(const Row& row, int x, const Tile& tile) const
    {
        const int y = row.y;
        const Box box = PixelBox(x, y, x + 1, y + 1, m_unit);
        const Vec centre{(x + 0.5) * m_unit, (y + 0.5) * m_unit};
        // The layers whose edge crosses the pixel's samples, top first, down
        // to one that holds them all; the others cannot show in any sample.
        std::array<int, MaxCrossing> crossing;
        std::array<double, MaxCrossing> distance;   // of each one's edge from the centre
        int count = 0;
        int ground = tile.ground;
        const int* listed = m_tiles.Layers(tile);
        for (int n = 0; n < tile.count; ++n) {
            const int i = listed[n];
            const Layer& layer = m_scene.layers[i];
            if (Misses(layer, box)) continue;
            const double d = layer.shape(centre);
            if (d > m_samplesReach) continue;
            if (d < -m_samplesReach && Holds(layer, box)) {
                ground = i;
                break;
            }
            if (count == MaxCrossing) return Sampled(listed, tile.count, tile.ground, x, y);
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
    SceneTiles m_tiles;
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

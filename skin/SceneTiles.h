// SceneTiles: which layers of a scene can show in each small tile of its
// picture at one scale, so that the drawing of a pixel looks at a few
// layers rather than all of them.
//
// The picture is cut into tiles of TileSize x TileSize pixels; for each
// tile the layers that can show there are listed, top first, down to the
// first one covering the whole tile (the tile's ground). Blocks of
// BlockTiles x BlockTiles tiles are listed first from every layer whose
// bounds reach them; the tiles of a block that an edge crosses are listed
// from the block's list alone. Only one band of blocks is kept at a time:
// the rows of the band reuse its tiles while they are fresh in the cache.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include "skin/Shapes.h"

namespace RemotePicture {

inline constexpr int TileSize = 4;
inline constexpr int BlockTiles = 4;
inline constexpr double Margin = 1e-6;   // keeps rounding from deciding a side

// A box in the scene's units.
struct Box {
    double l, t, r, b;
};

// The box of the pixels from (x0, y0) up to (x1, y1), `unit` scene units
// to a pixel.
inline Box PixelBox(int x0, int y0, int x1, int y1, double unit)
{
    return {x0 * unit, y0 * unit, x1 * unit, y1 * unit};
}

// None of the layer's samples in the box can lie within its bounds.
inline bool Misses(const Shapes::Layer& layer, const Box& box)
{
    return layer.r < box.l || layer.l > box.r || layer.b < box.t || layer.t > box.b;
}

inline bool Holds(const Shapes::Layer& layer, const Box& box)
{
    return layer.l <= box.l && box.r <= layer.r && layer.t <= box.t && box.b <= layer.b;
}

class SceneTiles {
public:
    struct Tile {
        int first, count;   // its layers in Layers(), top first
        int ground;         // the layer covering all of it, or -1: the background
        int runTo;          // where no edge is listed: the column where the run of such
                            // tiles with its ground ends on its row of tiles
    };

    // The tiles of a picture `width` x `height` pixels, `unit` scene units
    // to a pixel. With `oneTile`, the whole picture is one tile that lists
    // every layer over the background.
    SceneTiles(const Shapes::Scene& scene, int width, int height, double unit, bool oneTile);

    // Lists the tiles of row y's band of blocks, unless they are listed.
    void ListRow(int y)
    {
        const int band = y / m_tileSize / BlockTiles;
        if (m_oneTile || band == m_band) return;
        m_band = band;
        ListBand(band * BlockTiles);
    }

    // The index of row y's first tile, once its band is listed.
    int FirstTile(int y) const { return (y / m_tileSize % BlockTiles) * m_tilesAcross; }

    // The tile of pixel column x on the row whose first tile is `firstTile`.
    const Tile& At(int firstTile, int x) const { return m_tiles[firstTile + m_tileColumn[x]]; }

    // The tile's layers (tile.count of them), top first.
    const int* Layers(const Tile& tile) const { return m_lists.data() + tile.first; }

private:
    void ListBand(int by);
    int ListLayers(const Box& box, const std::vector<int>& candidates, int ground, std::vector<int>& list) const;
    Box TileBox(int tx0, int ty0, int tx1, int ty1) const;

    const Shapes::Scene& m_scene;
    const int m_width, m_height;
    const double m_unit;   // scene units per pixel
    const bool m_oneTile;
    int m_tileSize = TileSize;
    std::vector<int> m_tileColumn;   // per pixel column: its tile's column
    int m_tilesAcross = 0;
    int m_band = -1;                // the band of blocks whose tiles are listed
    std::vector<Tile> m_tiles;      // that band's, row by row
    std::vector<int> m_lists;
    std::vector<int> m_bandLayers, m_blockList;   // ListBand's, kept for their room
};

}  // namespace RemotePicture

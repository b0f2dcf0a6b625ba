// SceneTiles: the listing of a band of blocks of tiles (see SceneTiles.h).
#include "skin/SceneTiles.h"

#include <cmath>

namespace RemotePicture {

using namespace Shapes;

SceneTiles::SceneTiles(const Scene& scene, int width, int height, double unit, bool oneTile)
    : m_scene(scene), m_width(width), m_height(height), m_unit(unit), m_oneTile(oneTile)
{
    m_tileColumn.resize(m_width);
    if (m_oneTile) {
        // One tile of every layer, top first, over the background.
        m_tilesAcross = 1;
        for (int i = static_cast<int>(m_scene.layers.size()) - 1; i >= 0; --i) m_lists.push_back(i);
        m_tiles.assign(1, Tile{0, static_cast<int>(m_lists.size()), -1, 0});
        m_tileSize = std::max(m_width, m_height);
    } else {
        m_tilesAcross = (m_width + TileSize - 1) / TileSize;
        m_tiles.resize(static_cast<std::size_t>(m_tilesAcross) * BlockTiles);
    }
    for (int x = 0; x < m_width; ++x) m_tileColumn[x] = x / m_tileSize;
}

// For each tile of the band of blocks from tile row `by` on, the layers
// that can show in it, down to the first that covers all of it.
void SceneTiles::ListBand(int by)
{
    const int down = (m_height + TileSize - 1) / TileSize;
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
        int runTo = m_width;
        for (int tx = m_tilesAcross - 1; tx >= 0; --tx) {
            const bool joins = tx + 1 < m_tilesAcross && tiles[tx + 1].count == 0 &&
                               tiles[tx + 1].ground == tiles[tx].ground;
            if (!joins) runTo = std::min((tx + 1) * TileSize, m_width);
            tiles[tx].runTo = runTo;
        }
    }
}

// The box of the tiles from (tx0, ty0) up to (tx1, ty1), in units.
Box SceneTiles::TileBox(int tx0, int ty0, int tx1, int ty1) const
{
    return PixelBox(tx0 * TileSize, ty0 * TileSize, std::min(tx1 * TileSize, m_width),
                    std::min(ty1 * TileSize, m_height), m_unit);
}

// Appends to `list` those of `candidates` (top first) that can show in the
// box, down to the first covering all of it; returns that one, or `ground`
// when none does.
int SceneTiles::ListLayers(const Box& box, const std::vector<int>& candidates, int ground,
                           std::vector<int>& list) const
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

}  // namespace RemotePicture

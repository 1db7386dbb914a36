#pragma once

// The coarse form of a tile laid out as a regular grid, as a heightfield
// tile is made: (n + 1) x (n + 1) records in rows, each square of the grid
// two triangles, (a, d, c) and (c, d, e) for its corners a and c along a
// row and d and e along the next. It keeps every `step`-th row and column
// between its first and last rows, and those two rows whole, their corners
// fanned to the next kept row's: each corner it keeps is one of the tile's
// own, its side edges keep every kept row's end, and its first and last
// edges every corner. Tiles in this form laid side by side, and laid end to
// end with one another or with whole tiles, still meet at every corner,
// which a list gathered in cells (coarsenSourcedMesh) does not promise,
// since a cell's first corner may lie inside the tile. None where the
// records are not such a grid (their count not a square, a column's x or a
// row's z not shared along it), the indices are not that grid's whole list,
// or `step` is not a proper divisor of n above 1.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velorama {

struct CoarseGridTile {
    std::vector<uint8_t> records;    // the kept records, row by row, each the tile's own
    std::vector<uint32_t> indices;   // over `records`, wound as the tile's
};

std::optional<CoarseGridTile> coarsenRegularGrid(std::span<const uint8_t> records, std::span<const uint32_t> indices,
                                                 int step);

} // namespace velorama

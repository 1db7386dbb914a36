/*
 * Thins a square grid mesh to every `step`-th row and column while leaving its first and last rows
 * whole. It first proves that the input is such a grid, returning nothing at the first mismatch,
 * and only then copies records and builds new indices. The output records lie in three blocks
 * (first row, kept inner rows, last row), and the `first`, `coarse` and `last` lambdas turn grid
 * positions into offsets in that layout, so the copying order and the lambdas must change
 * together.
 */
#include "rendering/RegularGridCoarsening.h"

#include "rendering/SourcedMesh.h"

#include <cmath>
#include <cstring>

namespace velorama {

namespace {

// Copies the bytes out because a byte span promises no float alignment; the coordinates are read
// as consecutive floats at the start of the record.
float coordinate(std::span<const uint8_t> records, size_t record, size_t axis)
{
    float value = 0.0f;
    std::memcpy(&value, records.data() + record * sourcedVertexRecordSize + axis * sizeof(float), sizeof value);
    return value;
}

} // namespace

std::optional<CoarseGridTile> coarsenRegularGrid(std::span<const uint8_t> records, std::span<const uint32_t> indices,
                                                 int step)
{
    if (records.size() % sourcedVertexRecordSize != 0) return std::nullopt;
    const size_t count = records.size() / sourcedVertexRecordSize;
    // Rounding only proposes a side; the exact product check below decides. Empty input gives side
    // 0 and is turned away there too.
    const auto side = size_t(std::lround(std::sqrt(double(count))));
    if (side < 2 || side * side != count) return std::nullopt;
    const size_t n = side - 1;
    // Passing this leaves m = n / step at 2 or more, which keeps `m - 1` and `m - 2` below from
    // wrapping around.
    if (step < 2 || size_t(step) >= n || n % size_t(step) != 0) return std::nullopt;
    const auto at = [side](size_t row, size_t column) { return uint32_t(row * side + column); };

    // The exact length keeps `indices[next++]` in bounds throughout the comparison.
    if (indices.size() != 6 * n * n) return std::nullopt;
    size_t next = 0;
    for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i < n; ++i)
            for (const uint32_t corner : {at(j, i), at(j + 1, i), at(j, i + 1), at(j, i + 1), at(j + 1, i), at(j + 1, i + 1)})
                if (indices[next++] != corner) return std::nullopt;
    for (size_t j = 0; j < side; ++j)
        for (size_t i = 0; i < side; ++i) {
            // Infinities compare equal to each other, so finiteness is tested separately. Axis 1
            // is free to vary.
            const float x = coordinate(records, at(j, i), 0), z = coordinate(records, at(j, i), 2);
            if (!std::isfinite(x) || !std::isfinite(z)) return std::nullopt;
            if (x != coordinate(records, at(0, i), 0) || z != coordinate(records, at(j, 0), 2)) return std::nullopt;
        }

    // The records: the first row whole, every step-th row between at every
    // step-th column, the last row whole.
    CoarseGridTile tile;
    const size_t m = n / size_t(step), kept = m + 1;
    const auto keep = [&](size_t row, size_t column) {
        const auto* record = records.data() + size_t(at(row, column)) * sourcedVertexRecordSize;
        tile.records.insert(tile.records.end(), record, record + sourcedVertexRecordSize);
    };
    // With n = 8 and step = 2, m is 4 and kept is 5, giving 2 * 9 + 3 * 5 = 33 records.
    tile.records.reserve((2 * side + (m - 1) * kept) * sourcedVertexRecordSize);
    for (size_t i = 0; i < side; ++i) keep(0, i);
    for (size_t r = 1; r < m; ++r)
        for (size_t c = 0; c < kept; ++c) keep(r * size_t(step), c * size_t(step));
    for (size_t i = 0; i < side; ++i) keep(n, i);
    const auto first = [](size_t column) { return uint32_t(column); };
    const auto coarse = [&](size_t r, size_t c) { return uint32_t(side + (r - 1) * kept + c); };
    const auto last = [&](size_t column) { return uint32_t(side + (m - 1) * kept + column); };

    tile.indices.reserve(6 * m * (size_t(step) + 1) + 6 * m * (m - 2));
    const size_t half = size_t(step) / 2;
    // For step 4 the edges 0-1 and 1-2 go to `left`, triangle (2, left, right) bridges the middle,
    // and 2-3 and 3-4 go to `right`: step + 1 triangles per coarse cell.
    for (size_t c = 0; c < m; ++c) {
        // Along the first row: its corners fanned to the next kept row's two.
        const size_t i0 = c * size_t(step), mid = i0 + half;
        const uint32_t left = coarse(1, c), right = coarse(1, c + 1);
        for (size_t k = i0; k < mid; ++k) tile.indices.insert(tile.indices.end(), {first(k), left, first(k + 1)});
        tile.indices.insert(tile.indices.end(), {first(mid), left, right});
        for (size_t k = mid; k < i0 + size_t(step); ++k) tile.indices.insert(tile.indices.end(), {first(k), right, first(k + 1)});
    }
    // Plain squares between inner kept rows; with m = 2 there is a single such row, both fans
    // share it and this loop adds nothing.
    for (size_t r = 1; r + 1 < m; ++r)
        for (size_t c = 0; c < m; ++c)
            tile.indices.insert(tile.indices.end(), {coarse(r, c), coarse(r + 1, c), coarse(r, c + 1), coarse(r, c + 1),
                                                     coarse(r + 1, c), coarse(r + 1, c + 1)});
    for (size_t c = 0; c < m; ++c) {
        // Along the last row: the kept row's two corners fanned to its corners.
        const size_t i0 = c * size_t(step), mid = i0 + half;
        const uint32_t left = coarse(m - 1, c), right = coarse(m - 1, c + 1);
        for (size_t k = i0; k < mid; ++k) tile.indices.insert(tile.indices.end(), {left, last(k), last(k + 1)});
        tile.indices.insert(tile.indices.end(), {left, last(mid), right});
        for (size_t k = mid; k < i0 + size_t(step); ++k) tile.indices.insert(tile.indices.end(), {right, last(k), last(k + 1)});
    }
    return tile;
}

} // namespace velorama

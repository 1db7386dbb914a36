#include "rendering/RegularGridCoarsening.h"

#include "rendering/SourcedMesh.h"

#include <cmath>
#include <cstring>

namespace velorama {

namespace {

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
    const auto side = size_t(std::lround(std::sqrt(double(count))));
    if (side < 2 || side * side != count) return std::nullopt;
    const size_t n = side - 1;
    if (step < 2 || size_t(step) >= n || n % size_t(step) != 0) return std::nullopt;
    const auto at = [side](size_t row, size_t column) { return uint32_t(row * side + column); };

    if (indices.size() != 6 * n * n) return std::nullopt;
    size_t next = 0;
    for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i < n; ++i)
            for (const uint32_t corner : {at(j, i), at(j + 1, i), at(j, i + 1), at(j, i + 1), at(j + 1, i), at(j + 1, i + 1)})
                if (indices[next++] != corner) return std::nullopt;
    for (size_t j = 0; j < side; ++j)
        for (size_t i = 0; i < side; ++i) {
            const float x = coordinate(records, at(j, i), 0), z = coordinate(records, at(j, i), 2);
            if (!std::isfinite(x) || !std::isfinite(z)) return std::nullopt;
            if (x != coordinate(records, at(0, i), 0) || z != coordinate(records, at(j, 0), 2)) return std::nullopt;
        }

    CoarseGridTile tile;
    const size_t kept = n / size_t(step) + 1;
    tile.records.reserve(kept * kept * sourcedVertexRecordSize);
    for (size_t j = 0; j <= n; j += size_t(step))
        for (size_t i = 0; i <= n; i += size_t(step)) {
            const auto* record = records.data() + size_t(at(j, i)) * sourcedVertexRecordSize;
            tile.records.insert(tile.records.end(), record, record + sourcedVertexRecordSize);
        }
    const auto keptAt = [kept](size_t row, size_t column) { return uint32_t(row * kept + column); };
    tile.indices.reserve(6 * (kept - 1) * (kept - 1));
    for (size_t j = 0; j + 1 < kept; ++j)
        for (size_t i = 0; i + 1 < kept; ++i)
            tile.indices.insert(tile.indices.end(), {keptAt(j, i), keptAt(j + 1, i), keptAt(j, i + 1), keptAt(j, i + 1),
                                                     keptAt(j + 1, i), keptAt(j + 1, i + 1)});
    return tile;
}

} // namespace velorama

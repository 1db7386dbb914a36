/*
 * Makes a coarser index list over the same vertex records by snapping corners to a grid. Corners
 * that fall in one cell and face one way are replaced by the first record seen there, and
 * triangles that collapse or repeat are dropped. coarsenSourcedMesh unpacks the index bytes and
 * passes on to coarsenTriangles, which does the work range by range. The result is nullopt when
 * the input does not qualify, a range would vanish or too many triangles remain, so a caller needs
 * a plan for having no coarse form.
 */
#include "rendering/SourcedMeshCoarsening.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

namespace velorama {

namespace {

// Reads bytes 0 to 11 and 16 to 27, skipping the fourth position float. The caller must ensure a
// stride of at least 28 and an index within the records.
std::array<float, 6> recordAt(std::span<const uint8_t> records, size_t stride, uint32_t i)
{
    std::array<float, 6> v{};   // position x y z, then normal x y z
    const uint8_t* at = records.data() + size_t(i) * stride;
    std::memcpy(v.data(), at, 3 * sizeof(float));
    std::memcpy(v.data() + 3, at + 16, 3 * sizeof(float));
    return v;
}

// The one of the six axis directions the normal mostly faces.
uint64_t facing(float x, float y, float z)
{
    // Ties go to x, then y, so (1, 1, 0) gives 1. The result is 0 to 5 and fits the three bits
    // that the cell key leaves for it.
    const float ax = std::abs(x), ay = std::abs(y), az = std::abs(z);
    if (ax >= ay && ax >= az) return x < 0.0f ? 0 : 1;
    if (ay >= az) return y < 0.0f ? 2 : 3;
    return z < 0.0f ? 4 : 5;
}

// Corners are stored from the smallest on, in winding order, so equal keys mean the same triangle
// facing the same way.
struct TriangleKey {
    std::array<uint32_t, 3> corners;
    bool operator==(const TriangleKey&) const = default;
};

struct TriangleHash {
    size_t operator()(const TriangleKey& k) const
    {
        return size_t(k.corners[0]) * 0x9E3779B97F4A7C15ull ^ size_t(k.corners[1]) * 0xC2B2AE3D27D4EB4Full ^
               size_t(k.corners[2]);
    }
};

// Two corners merge only if both parts match: the packed cell with its facing, and the raw 4-byte
// values at the caller's offsets. Unused entries stay 0 and so do not separate anything.
struct CellKey {
    uint64_t cell = 0;
    std::array<uint32_t, 4> apart{};
    bool operator==(const CellKey&) const = default;
};

struct CellHash {
    size_t operator()(const CellKey& k) const
    {
        size_t h = size_t(k.cell) * 0x9E3779B97F4A7C15ull;
        for (const uint32_t a : k.apart) h = (h ^ a) * 0xC2B2AE3D27D4EB4Full;
        return h;
    }
};

} // namespace

std::optional<CoarseIndexList> coarsenSourcedMesh(const SourcedMeshBlocks& blocks,
                                                  std::span<const journey::Manifest::Range> ranges, float cell, float keptAtMost)
{
    std::optional<std::vector<uint32_t>> indices;
    if (blocks.indices) {
        indices.emplace(blocks.indices->size() / 4);
        // Copied into 32-bit elements, since the block is a byte vector.
        std::memcpy(indices->data(), blocks.indices->data(), indices->size() * 4);
    }
    return coarsenTriangles(blocks.vertices, sourcedVertexRecordSize,
                            indices ? std::optional<std::span<const uint32_t>>(*indices) : std::nullopt, ranges, cell,
                            keptAtMost);
}

std::optional<CoarseIndexList> coarsenTriangles(std::span<const uint8_t> recordBytes, size_t stride,
                                                std::optional<std::span<const uint32_t>> indices,
                                                std::span<const journey::Manifest::Range> ranges, float cell,
                                                float keptAtMost, std::span<const size_t> apartAt)
{
    // 28 is where the normal ends, and four offsets are what CellKey::apart can hold.
    if (stride < 28 || apartAt.size() > 4) return std::nullopt;
    for (const size_t offset : apartAt)
        if (offset + 4 > stride) return std::nullopt;
    const size_t records = recordBytes.size() / stride;
    // Written as !(cell > 0) so that NaN is refused along with zero and negatives.
    if (records == 0 || !(cell > 0.0f) || !std::isfinite(cell)) return std::nullopt;
    const auto indexAt = [&](int64_t i) -> uint32_t { return indices ? (*indices)[size_t(i)] : uint32_t(i); };
    const int64_t available = indices ? int64_t(indices->size()) : int64_t(records);

    CoarseIndexList coarse;
    size_t before = 0;
    std::unordered_map<CellKey, uint32_t, CellHash> cells;
    std::unordered_set<TriangleKey, TriangleHash> kept;
    for (const journey::Manifest::Range& range : ranges) {
        journey::Manifest::Range out{int64_t(coarse.indices.size()), 0, range.material};
        // Cells are the range's own, so materials never share a corner.
        cells.clear();
        kept.clear();
        // Both ends are clamped to the indices available, so a range reaching past the end is cut
        // and not read beyond.
        const int64_t start = std::clamp<int64_t>(range.start, 0, available);
        const int64_t end = std::clamp<int64_t>(range.start + range.count, start, available);
        for (int64_t t = start; t + 3 <= end; t += 3) {
            ++before;
            TriangleKey triangle{};
            bool usable = true;
            for (int c = 0; c < 3; ++c) {
                const uint32_t index = indexAt(t + c);
                if (index >= records) {
                    usable = false;
                    break;
                }
                const auto v = recordAt(recordBytes, stride, index);
                if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return std::nullopt;
                // 20 bits a coordinate: cells well beyond any model's reach still part.
                const auto q = [&](float p) { return uint64_t(int64_t(std::floor(p / cell)) & 0xFFFFF); };
                // Three 20-bit cell numbers fill bits 0 to 59 and the facing sits above them. With
                // cell 0.5, a coordinate 1.3 is cell 2 and -0.2 is cell -1, masked to 1048575.
                // Including the facing keeps the two sides of a thin sheet from merging.
                CellKey key{q(v[0]) | q(v[1]) << 20 | q(v[2]) << 40 | facing(v[3], v[4], v[5]) << 60, {}};
                for (size_t a = 0; a < apartAt.size(); ++a)
                    std::memcpy(&key.apart[a], recordBytes.data() + size_t(index) * stride + apartAt[a], 4);
                // try_emplace keeps the first index that reached the cell, so the output names
                // existing records and needs no new vertices.
                triangle.corners[size_t(c)] = cells.try_emplace(key, index).first->second;
            }
            const auto& k = triangle.corners;
            if (!usable || k[0] == k[1] || k[1] == k[2] || k[0] == k[2]) continue;
            // The same triangle the same way round, whichever corner it starts from.
            std::rotate(triangle.corners.begin(), std::min_element(triangle.corners.begin(), triangle.corners.end()),
                        triangle.corners.end());
            // (7, 2, 5) rotates to (2, 5, 7), while the reverse winding (5, 2, 7) becomes (2, 7,
            // 5) and is kept as a separate triangle.
            if (!kept.insert(triangle).second) continue;
            coarse.indices.insert(coarse.indices.end(), triangle.corners.begin(), triangle.corners.end());
        }
        out.count = int64_t(coarse.indices.size()) - out.start;
        // A part thinner than a cell every way (a long strand) would vanish.
        if (out.count == 0 && end - start >= 3) return std::nullopt;
        // On success there is one output range per input range, in the same order; an input range
        // shorter than three indices comes out with count 0.
        coarse.ranges.push_back(out);
    }
    // keptAtMost is a fraction of the triangles visited, including those skipped as unusable: with
    // 0.5 and 1000 visited, 500 may remain and 501 gives nullopt.
    if (before == 0 || float(coarse.indices.size() / 3) > keptAtMost * float(before)) return std::nullopt;
    return coarse;
}

} // namespace velorama

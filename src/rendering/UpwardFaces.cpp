/*
 * Filters a triangle mesh, indexed or not, down to the triangles whose three corner normals point
 * up enough, and writes them out without indices. Ranges are handled in order and rebuilt to count
 * records in the new list. A single range left empty discards the whole result.
 */
#include "rendering/UpwardFaces.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace velorama {

std::optional<UpwardFaceList> upwardFaces(std::span<const uint8_t> records, size_t stride,
                                          std::optional<std::span<const uint32_t>> indices,
                                          std::span<const journey::Manifest::Range> ranges, float minimumUp)
{
    // The normal's three floats fill bytes 16 to 27, so a shorter stride would read into the next
    // record.
    if (stride < 28 || ranges.empty()) return std::nullopt;
    const size_t count = records.size() / stride;
    if (count == 0) return std::nullopt;
    const int64_t available = indices ? int64_t(indices->size()) : int64_t(count);
    const auto rises = [&](uint32_t index) {
        float n[3];
        std::memcpy(n, records.data() + size_t(index) * stride + 16, sizeof n);
        const float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        // Scaling by the length spares normalising: with minimumUp 0.5, (0, 2, 0) passes because 2
        // >= 1. A zero normal never passes.
        return length > 0.0f && n[1] >= minimumUp * length;
    };

    UpwardFaceList upward;
    for (const journey::Manifest::Range& range : ranges) {
        journey::Manifest::Range out{int64_t(upward.records.size() / stride), 0, range.material};
        const int64_t start = std::clamp<int64_t>(range.start, 0, available);
        const int64_t end = std::clamp<int64_t>(range.start + range.count, start, available);
        // One or two corners left over at the end of a range are dropped.
        for (int64_t t = start; t + 3 <= end; t += 3) {
            uint32_t corners[3];
            for (int c = 0; c < 3; ++c) {
                corners[c] = indices ? (*indices)[size_t(t + c)] : uint32_t(t + c);
                // Must come before rises, which reads the record without a bounds check of its
                // own.
                if (corners[c] >= count) return std::nullopt;
            }
            if (!(rises(corners[0]) && rises(corners[1]) && rises(corners[2]))) continue;
            for (const uint32_t corner : corners)
                upward.records.insert(upward.records.end(), records.begin() + std::ptrdiff_t(size_t(corner) * stride),
                                      records.begin() + std::ptrdiff_t(size_t(corner + 1) * stride));
        }
        out.count = int64_t(upward.records.size() / stride) - out.start;
        if (out.count == 0) return std::nullopt;
        upward.ranges.push_back(out);
    }
    return upward;
}

} // namespace velorama

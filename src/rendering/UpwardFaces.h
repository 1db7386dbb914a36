#pragma once

// The faces of a still mesh that look up, as a plain triangle list, for
// scenery lying low on the ground so far off that its sides are thinner
// than a pixel (a track's sleepers and rails seen from down the line): each
// range's triangles whose three corners' normals all rise at least
// `minimumUp` of their length, their records copied corner by corner in the
// range's order, so every kept corner is one of the mesh's own. None where a
// range keeps no triangle (a part with no top would vanish), a kept
// corner's index lies past the records, or there are no records or ranges.

#include "rendering/NewJourneyManifest.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velorama {

struct UpwardFaceList {
    std::vector<uint8_t> records;                    // three a kept triangle, in order
    std::vector<journey::Manifest::Range> ranges;    // each of the mesh's ranges, over `records`
};

// `records` of `stride` bytes, the position's xyz at byte 0 and the normal's
// at byte 16; the corners in `indices` (over the records in order where there
// are none); `ranges` over the indices (or the records).
std::optional<UpwardFaceList> upwardFaces(std::span<const uint8_t> records, size_t stride,
                                          std::optional<std::span<const uint32_t>> indices,
                                          std::span<const journey::Manifest::Range> ranges, float minimumUp);

} // namespace velorama

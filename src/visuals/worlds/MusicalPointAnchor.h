#pragma once

// One point of a point world, as the GPU reads it (vertex buffer 1, 48 bytes):
// the point's place in the assembled arrangement, its place in the released
// one (both w = 1), and its three random values with its index as a fraction
// of the count.

#include "visuals/framework/Float4.h"

#include <vector>

namespace velorama {

struct MusicalPointAnchor {
    Float4 assembled;
    Float4 released;
    Float4 detail;

    bool operator==(const MusicalPointAnchor&) const = default;
};

static_assert(sizeof(MusicalPointAnchor) == 48);

// The anchors of a style, in 32-bit floats and identical on every machine.
// Style 0: assembled points spread over the ground (y = 0), released points
// along an Aizawa attractor that runs on from point to point. Style 2:
// assembled.x is the point's fibre (i mod strandCount) and y, z its place on
// it; released points fill a ring-shaped field around the centre.
std::vector<MusicalPointAnchor> makeMusicalPointAnchors(int style, int count, int strandCount);

} // namespace velorama

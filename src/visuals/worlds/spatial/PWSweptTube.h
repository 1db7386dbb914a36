#pragma once

// The frames and surface of a tube swept along a polyline: a circle carried on
// a frame that turns as little as possible from point to point. The tube
// generator of the scene-mesh builder samples `tubeSurfacePoint`.

#include "visuals/framework/Float4.h"

#include <vector>

namespace velorama::spatial {

struct TubeFrames {
    std::vector<Float4> tangents;   // xyz unit tangent per point
    std::vector<Float4> normals;    // xyz unit normal per point, across its tangent
};

// Throws GeneratedVisualBackendError::resourceAllocation "procedural world
// mesh" for a path of fewer than two points or one whose tangent is not a
// finite direction (coincident neighbours).
TubeFrames tubeFrames(const std::vector<Float4>& points);

// The tube's point at u (once around, 0...1) and v (along the path, 0...1); w is 0.
Float4 tubeSurfacePoint(const std::vector<Float4>& points, const std::vector<Float4>& tangents,
                        const std::vector<Float4>& normals, float u, float v, float taper, float radius);

} // namespace velorama::spatial

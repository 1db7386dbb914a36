#pragma once

// Line drawings in a small subset of SVG path data: M L H V C Q A Z, each in
// its absolute (upper-case) or relative (lower-case) form, numbers separated by
// spaces, commas or signs. Curves and arcs are flattened once, when the path is
// parsed, so drawing only transforms points.

#include <imgui.h>

#include <stdexcept>
#include <string_view>
#include <vector>

namespace velorama::ui {

class VectorPathError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most points one flattened subpath may hold.
inline constexpr size_t maxSubpathPoints = 256;

struct VectorSubpath {
    std::vector<ImVec2> points;
    bool closed = false;
};

struct VectorPath {
    std::vector<VectorSubpath> subpaths;
    // The bounds of every point, in path units.
    ImVec2 min{0, 0};
    ImVec2 max{0, 0};
};

// Throws VectorPathError naming the offset of the first thing it cannot read,
// and for a subpath that flattens to more than maxSubpathPoints points.
VectorPath parseVectorPath(std::string_view data);

struct VectorPathStyle {
    ImU32 color = IM_COL32_WHITE;
    // In path units; scaled with the drawing.
    float strokeWidth = 1.5f;
    // Closed subpaths are filled (each must be convex); open ones are still stroked.
    bool fillClosed = false;
};

// Draws `path` with point (x, y) at origin + (x, y) × scale.
void drawVectorPath(ImDrawList& list, const VectorPath& path, ImVec2 origin, float scale, const VectorPathStyle& style);

} // namespace velorama::ui

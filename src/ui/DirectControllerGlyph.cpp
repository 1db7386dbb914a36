/*
 * Builds the controller outline as a list of simple shapes and strokes them into an ImGui draw
 * list. parts() maps a fixed design grid onto the given rectangle, and draw() turns each shape
 * into a closed path, a rectangle or a line with round ends. No state is kept, so each draw
 * rebuilds the list.
 */
#include "ui/DirectControllerGlyph.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace velorama::ui {

std::vector<DirectControllerGlyph::Part> DirectControllerGlyph::parts(ImVec2 origin, ImVec2 size)
{
    // The axes scale separately, so circles become ellipses unless the rectangle is 5 to 3. At 200
    // by 120 both units are 2, and the body runs from 2, 6 to 198, 114 past the origin.
    const float u = size.x / 100.0f;
    const float v = size.y / 60.0f;
    auto box = [&](float x, float y, float w, float h) {
        return std::pair{ImVec2{origin.x + x * u, origin.y + y * v}, ImVec2{origin.x + (x + w) * u, origin.y + (y + h) * v}};
    };
    auto at = [&](float x, float y) { return ImVec2{origin.x + x * u, origin.y + y * v}; };
    using Kind = Part::Kind;

    std::vector<Part> parts;
    const auto [bodyMin, bodyMax] = box(1, 3, 98, 54);
    parts.push_back({Kind::roundedRect, bodyMin, bodyMax, {6 * u, 6 * v}});
    // The platters and their centres: x, y and diameter.
    constexpr float circles[4][3] = {{9, 14, 26}, {19, 24, 6}, {65, 14, 26}, {75, 24, 6}};
    // The diameter serves as both width and height. The platter at 9, 14 and its hub at 19, 24
    // share the centre 22, 27.
    for (const auto& c : circles) {
        const auto [min, max] = box(c[0], c[1], c[2], c[2]);
        parts.push_back({Kind::ellipse, min, max});
    }
    for (const float x : {9.0f, 18.0f, 27.0f, 65.0f, 74.0f, 83.0f}) {
        const auto [min, max] = box(x, 46, 6, 4);
        parts.push_back({Kind::rect, min, max});
    }
    for (const float x : {43.0f, 50.0f, 57.0f}) parts.push_back({Kind::line, at(x, 14), at(x, 43)});
    // The fader caps: height and left end.
    constexpr float caps[3][2] = {{22, 40.5f}, {29, 47.5f}, {36, 54.5f}};
    // c[0] is the height and c[1] the left end, hence the swapped order. A cap 5 units wide from
    // 40.5 is centred on the fader at 43.
    for (const auto& c : caps) parts.push_back({Kind::line, at(c[1], c[0]), at(c[1] + 5, c[0])});
    return parts;
}

namespace {

// A rounded rectangle whose corners may be elliptical (the body's are 6u by
// 6v), as one closed path.
void roundedRectPath(ImDrawList& list, ImVec2 min, ImVec2 max, ImVec2 corner)
{
    // Limited to half a side, so opposite corners cannot overlap.
    const float rx = std::min(corner.x, (max.x - min.x) * 0.5f);
    const float ry = std::min(corner.y, (max.y - min.y) * 0.5f);
    constexpr int segments = 6;
    constexpr float pi = 3.14159265f;
    const ImVec2 centres[4] = {{max.x - rx, min.y + ry}, {max.x - rx, max.y - ry}, {min.x + rx, max.y - ry},
                               {min.x + rx, min.y + ry}};
    // Corners go clockwise from the top right, in the order of centres. With y pointing down, -90
    // degrees is up, so corner 0 sweeps from -90 to 0; the straight sides come from joining one
    // arc's end to the next arc's start.
    for (int corner = 0; corner < 4; ++corner) {
        const float start = -pi * 0.5f + corner * pi * 0.5f;
        for (int i = 0; i <= segments; ++i) {
            const float a = start + (pi * 0.5f) * float(i) / segments;
            list.PathLineTo({centres[corner].x + rx * std::cos(a), centres[corner].y + ry * std::sin(a)});
        }
    }
}

} // namespace

void DirectControllerGlyph::draw(ImDrawList& list, ImVec2 origin, ImVec2 size, ImU32 color, float lineWidth)
{
    // ImGui's thick lines end square; a dot at each end rounds the caps.
    auto roundCap = [&](ImVec2 p) { list.AddCircleFilled(p, lineWidth * 0.5f, color, 8); };
    for (const Part& part : parts(origin, size)) {
        switch (part.kind) {
        case Part::Kind::roundedRect:
            roundedRectPath(list, part.min, part.max, part.corner);
            // PathStroke also empties the path, so the next part starts afresh.
            list.PathStroke(color, ImDrawFlags_Closed, lineWidth);
            break;
        case Part::Kind::ellipse: {
            const ImVec2 centre{(part.min.x + part.max.x) * 0.5f, (part.min.y + part.max.y) * 0.5f};
            const ImVec2 radius{(part.max.x - part.min.x) * 0.5f, (part.max.y - part.min.y) * 0.5f};
            constexpr int segments = 24;
            // Stops before the full turn, because the closed flag joins the last point to the
            // first.
            for (int i = 0; i < segments; ++i) {
                const float a = 2.0f * 3.14159265f * float(i) / segments;
                list.PathLineTo({centre.x + radius.x * std::cos(a), centre.y + radius.y * std::sin(a)});
            }
            list.PathStroke(color, ImDrawFlags_Closed, lineWidth);
            break;
        }
        case Part::Kind::rect: list.AddRect(part.min, part.max, color, 0.0f, 0, lineWidth); break;
        case Part::Kind::line:
            list.AddLine(part.min, part.max, color, lineWidth);
            roundCap(part.min);
            roundCap(part.max);
            break;
        }
    }
}

} // namespace velorama::ui

#pragma once

// What a card trimmed to a convex outline in its picture keeps of a cut-out
// picture, for the tests: the first point the cut-out keeps (alpha 128 of 255
// or more) that falls outside, at any mipmap level, read the nearest texel or
// filtered between texels; corners past an edge a clamped read would show;
// and the share of the outline kept at full size.

#include "rendering/RgbaPicture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <cstdint>
#include <vector>

namespace velorama::testing {

using OutlinePoint = std::array<double, 2>;

// Inside or on a convex polygon given in either turn.
inline bool insideConvex(const std::vector<OutlinePoint>& polygon, double u, double v)
{
    bool left = false, right = false;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const OutlinePoint& a = polygon[i];
        const OutlinePoint& b = polygon[(i + 1) % polygon.size()];
        const double side = std::hypot(b[0] - a[0], b[1] - a[1]);
        const double turn = ((b[0] - a[0]) * (v - a[1]) - (b[1] - a[1]) * (u - a[0])) / std::max(side, 1e-12);
        left = left || turn > 1e-6;
        right = right || turn < -1e-6;
    }
    return !(left && right);
}

// The convex bound of `points`, by the monotone chain.
inline std::vector<OutlinePoint> convexBound(std::vector<OutlinePoint> points)
{
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3) return points;
    const auto turn = [](const OutlinePoint& o, const OutlinePoint& a, const OutlinePoint& b) {
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
    };
    std::vector<OutlinePoint> bound;
    for (int pass = 0; pass < 2; ++pass) {
        const size_t start = bound.size();
        for (const OutlinePoint& p : points) {
            while (bound.size() >= start + 2 && turn(bound[bound.size() - 2], bound.back(), p) <= 0.0) bound.pop_back();
            bound.push_back(p);
        }
        bound.pop_back();
        std::reverse(points.begin(), points.end());
    }
    return bound;
}

// The picture and its levels down to one texel, as the texture loader makes them.
inline std::vector<RgbaPicture> mipmapChain(const RgbaPicture& picture)
{
    std::vector<RgbaPicture> levels{picture};
    while (levels.back().width > 1 || levels.back().height > 1) levels.push_back(halveRgbaPicture(levels.back(), true));
    return levels;
}

inline uint8_t alphaAt(const RgbaPicture& level, uint32_t x, uint32_t y)
{
    return level.rgba[(size_t(y) * level.width + x) * 4 + 3];
}

// Filtered: each texel weighs by its tent, falling from its centre to the
// next centre across and down, with the read held inside the outer centres
// (the edges clamped).
inline double filteredAlpha(const RgbaPicture& level, double u, double v)
{
    const double x = std::clamp(u * level.width, 0.5, level.width - 0.5);
    const double y = std::clamp(v * level.height, 0.5, level.height - 0.5);
    double sum = 0.0;
    for (int64_t ty = int64_t(std::floor(y - 0.5)); ty <= int64_t(std::floor(y + 0.5)); ++ty)
        for (int64_t tx = int64_t(std::floor(x - 0.5)); tx <= int64_t(std::floor(x + 0.5)); ++tx) {
            if (tx < 0 || ty < 0 || tx >= int64_t(level.width) || ty >= int64_t(level.height)) continue;
            const double weight = std::max(0.0, 1.0 - std::fabs(x - (tx + 0.5))) * std::max(0.0, 1.0 - std::fabs(y - (ty + 0.5)));
            sum += weight * alphaAt(level, uint32_t(tx), uint32_t(ty));
        }
    return sum;
}

// Calls `visit` with points the cut-out keeps at every level, until it
// returns false: the corners of each kept texel (read the nearest texel, its
// whole square shows) and filtered reads four a texel, at most 2,048 a side.
template <typename Visit>
void forEachKeptPoint(const RgbaPicture& picture, Visit&& visit)
{
    for (const RgbaPicture& level : mipmapChain(picture)) {
        for (uint32_t y = 0; y < level.height; ++y)
            for (uint32_t x = 0; x < level.width; ++x) {
                if (alphaAt(level, x, y) < 128) continue;
                for (const uint32_t cx : {x, x + 1})
                    for (const uint32_t cy : {y, y + 1})
                        if (!visit(OutlinePoint{double(cx) / level.width, double(cy) / level.height})) return;
            }
        const uint32_t across = std::clamp(4 * level.width, 64u, 2048u), down = std::clamp(4 * level.height, 64u, 2048u);
        for (uint32_t j = 0; j < down; ++j)
            for (uint32_t i = 0; i < across; ++i) {
                const OutlinePoint p{(i + 0.5) / across, (j + 0.5) / down};
                if (filteredAlpha(level, p[0], p[1]) >= 127.5 && !visit(p)) return;
            }
    }
}

inline std::optional<OutlinePoint> keptPointOutside(const RgbaPicture& picture, const std::vector<OutlinePoint>& polygon)
{
    std::optional<OutlinePoint> outside;
    forEachKeptPoint(picture, [&](const OutlinePoint& p) {
        if (!insideConvex(polygon, p[0], p[1])) outside = p;
        return !outside;
    });
    return outside;
}

// Whether any level keeps a texel on each edge (left, right, top, bottom):
// a clamped read past that edge shows it.
inline std::array<bool, 4> keptOnEdges(const RgbaPicture& picture)
{
    std::array<bool, 4> kept{};
    for (const RgbaPicture& level : mipmapChain(picture))
        for (uint32_t y = 0; y < level.height; ++y)
            for (uint32_t x = 0; x < level.width; ++x)
                if (alphaAt(level, x, y) >= 128) {
                    kept[0] = kept[0] || x == 0;
                    kept[1] = kept[1] || x + 1 == level.width;
                    kept[2] = kept[2] || y == 0;
                    kept[3] = kept[3] || y + 1 == level.height;
                }
    return kept;
}

// Whether `corner` lies past an edge on which some level keeps a texel.
inline bool pastAKeptEdge(const OutlinePoint& corner, const std::array<bool, 4>& keptOnEdge)
{
    return (corner[0] < 0.0 && keptOnEdge[0]) || (corner[0] > 1.0 && keptOnEdge[1]) || (corner[1] < 0.0 && keptOnEdge[2]) ||
           (corner[1] > 1.0 && keptOnEdge[3]);
}

// The share of the polygon's area that the cut-out keeps at full size.
inline double keptShare(const RgbaPicture& picture, const std::vector<OutlinePoint>& polygon)
{
    double area = 0.0;
    for (size_t i = 0; i < polygon.size(); ++i) {
        const OutlinePoint& a = polygon[i];
        const OutlinePoint& b = polygon[(i + 1) % polygon.size()];
        area += 0.5 * (a[0] * b[1] - b[0] * a[1]);
    }
    size_t kept = 0;
    for (uint32_t y = 0; y < picture.height; ++y)
        for (uint32_t x = 0; x < picture.width; ++x) kept += alphaAt(picture, x, y) >= 128 ? 1 : 0;
    return std::fabs(area) > 0.0 ? double(kept) / (double(picture.width) * picture.height) / std::fabs(area) : 0.0;
}

} // namespace velorama::testing

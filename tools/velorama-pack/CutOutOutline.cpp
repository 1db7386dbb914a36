#include "velorama-pack/CutOutOutline.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

namespace velorama::pack {

namespace {

using Point = std::array<double, 2>;

double turn(const Point& o, const Point& a, const Point& b)
{
    return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0]);
}

// The convex hull by the monotone chain, counter-clockwise in (u, v), which
// is clockwise as the picture is seen; corners on a straight side left out.
std::vector<Point> convexHull(std::vector<Point> points)
{
    std::sort(points.begin(), points.end());
    points.erase(std::unique(points.begin(), points.end()), points.end());
    if (points.size() < 3) return points;
    std::vector<Point> bound(2 * points.size());
    size_t k = 0;
    for (const Point& p : points) {
        while (k >= 2 && turn(bound[k - 2], bound[k - 1], p) <= 0.0) --k;
        bound[k++] = p;
    }
    for (size_t i = points.size() - 1, lower = k + 1; i-- > 0;) {
        while (k >= lower && turn(bound[k - 2], bound[k - 1], points[i]) <= 0.0) --k;
        bound[k++] = points[i];
    }
    bound.resize(k - 1);
    return bound;
}

// Where the line through a and b meets the line through c and d.
std::optional<Point> meeting(const Point& a, const Point& b, const Point& c, const Point& d)
{
    const double ex = b[0] - a[0], ey = b[1] - a[1], fx = d[0] - c[0], fy = d[1] - c[1];
    const double denominator = ex * fy - ey * fx;
    if (std::fabs(denominator) < 1e-12) return std::nullopt;
    const double s = ((c[0] - a[0]) * fy - (c[1] - a[1]) * fx) / denominator;
    return Point{a[0] + s * ex, a[1] + s * ey};
}

// Drops sides of a convex polygon until it has `corners` corners: each time
// the side whose two neighbours, run on until they meet, add the least area,
// where they meet inside the picture or past an edge of it that `clearEdge`
// (left, right, top, bottom) marks. Every polygon on the way holds the one
// before, so it still holds every kept point.
std::vector<Point> fewerCorners(std::vector<Point> polygon, size_t corners, const std::array<bool, 4>& clearEdge)
{
    const auto allowed = [&](const Point& p) {
        return (p[0] >= 0.0 || clearEdge[0]) && (p[0] <= 1.0 || clearEdge[1]) && (p[1] >= 0.0 || clearEdge[2]) &&
               (p[1] <= 1.0 || clearEdge[3]);
    };
    while (polygon.size() > std::max<size_t>(corners, 3)) {
        const size_t n = polygon.size();
        std::optional<std::pair<double, size_t>> best;
        Point bestCorner{};
        for (size_t i = 0; i < n; ++i) {
            const Point &a = polygon[(i + n - 1) % n], &b = polygon[i], &c = polygon[(i + 1) % n],
                        &d = polygon[(i + 2) % n];
            const auto p = meeting(a, b, d, c);
            if (!p || !allowed(*p)) continue;
            // The neighbours must meet beyond the dropped side, not behind it.
            if (((*p)[0] - b[0]) * (b[0] - a[0]) + ((*p)[1] - b[1]) * (b[1] - a[1]) < 0.0) continue;
            if (((*p)[0] - c[0]) * (c[0] - d[0]) + ((*p)[1] - c[1]) * (c[1] - d[1]) < 0.0) continue;
            const double added = 0.5 * std::fabs(turn(*p, b, c));
            if (!best || added < best->first) {
                best = std::pair{added, i};
                bestCorner = *p;
            }
        }
        if (!best) break;
        const size_t i = best->second;
        polygon[i] = bestCorner;
        polygon.erase(polygon.begin() + std::ptrdiff_t((i + 1) % n));
    }
    return polygon;
}

uint8_t alphaAt(const RgbaPicture& level, uint32_t x, uint32_t y)
{
    return level.rgba[(size_t(y) * level.width + x) * 4 + 3];
}

// The level read filtered at (x, y) in texels, between the four nearest
// texel centres, clamped at the edges.
double filteredAlpha(const RgbaPicture& level, double x, double y)
{
    const auto axis = [](double c, uint32_t size) {
        const double clamped = std::clamp(c - 0.5, 0.0, double(size - 1));
        const auto low = uint32_t(clamped);
        return std::tuple{low, std::min(low + 1, size - 1), clamped - double(low)};
    };
    const auto [x0, x1, fx] = axis(x, level.width);
    const auto [y0, y1, fy] = axis(y, level.height);
    const double top = alphaAt(level, x0, y0) * (1.0 - fx) + alphaAt(level, x1, y0) * fx;
    const double bottom = alphaAt(level, x0, y1) * (1.0 - fx) + alphaAt(level, x1, y1) * fx;
    return top * (1.0 - fy) + bottom * fy;
}

// Where a filtered read of `level` passes (128 of 255 once stored as a
// fraction, so 127.5): between texel centres a read is bilinear, straight
// along any row or column, so each cell between centres with a passing and
// a failing corner is crossed by 17 rows and 17 columns whose passing
// stretches are found exactly (between them the bound of the passing part
// bends by far less than a texel of the level); a cell that passes whole
// gives its corners.
void addFilteredPasses(const RgbaPicture& level, std::vector<Point>& points)
{
    constexpr double cut = 127.5;
    constexpr int lines = 16;
    const auto bounds = [](uint32_t size) {
        std::vector<double> b{0.0};
        for (uint32_t i = 0; i < size; ++i) b.push_back(double(i) + 0.5);
        b.push_back(double(size));
        return b;
    };
    const std::vector<double> xs = bounds(level.width), ys = bounds(level.height);
    const double du = 1.0 / double(level.width), dv = 1.0 / double(level.height);
    const auto add = [&](double x, double y) { points.push_back({x * du, y * dv}); };
    // The passing part of the straight stretch from a to b.
    const auto stretch = [&](double ax, double ay, double bx, double by) {
        const double fa = filteredAlpha(level, ax, ay), fb = filteredAlpha(level, bx, by);
        if (fa >= cut) add(ax, ay);
        if (fb >= cut) add(bx, by);
        if ((fa >= cut) != (fb >= cut)) {
            const double s = (cut - fa) / (fb - fa);
            add(ax + s * (bx - ax), ay + s * (by - ay));
        }
    };
    for (size_t j = 0; j + 1 < ys.size(); ++j)
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            const double x0 = xs[i], x1 = xs[i + 1], y0 = ys[j], y1 = ys[j + 1];
            const double corners[] = {filteredAlpha(level, x0, y0), filteredAlpha(level, x1, y0), filteredAlpha(level, x0, y1),
                                      filteredAlpha(level, x1, y1)};
            const auto [low, high] = std::minmax_element(std::begin(corners), std::end(corners));
            if (*high < cut) continue;
            if (*low >= cut) {
                add(x0, y0), add(x1, y0), add(x0, y1), add(x1, y1);
                continue;
            }
            for (int k = 0; k <= lines; ++k) {
                const double y = y0 + (y1 - y0) * k / lines, x = x0 + (x1 - x0) * k / lines;
                stretch(x0, y, x1, y);
                stretch(x, y0, x, y1);
            }
        }
}

} // namespace

std::vector<Point> cutOutOutline(const std::vector<RgbaPicture>& pictures, size_t corners)
{
    std::vector<Point> kept;
    // Whether each edge of the pictures (left, right, top, bottom) is clear
    // at every level: a clamped read past a clear edge shows nothing, so
    // corners may go beyond it.
    std::array<bool, 4> clearEdge{true, true, true, true};
    for (const RgbaPicture& picture : pictures) {
        RgbaPicture level = picture;
        while (true) {
            for (uint32_t y = 0; y < level.height; ++y) {
                clearEdge[0] = clearEdge[0] && alphaAt(level, 0, y) < 128;
                clearEdge[1] = clearEdge[1] && alphaAt(level, level.width - 1, y) < 128;
            }
            for (uint32_t x = 0; x < level.width; ++x) {
                clearEdge[2] = clearEdge[2] && alphaAt(level, x, 0) < 128;
                clearEdge[3] = clearEdge[3] && alphaAt(level, x, level.height - 1) < 128;
            }
            // Read the nearest texel, a kept texel shows its whole square.
            const double du = 1.0 / double(level.width), dv = 1.0 / double(level.height);
            for (uint32_t y = 0; y < level.height; ++y)
                for (uint32_t x = 0; x < level.width; ++x) {
                    if (alphaAt(level, x, y) < 128) continue;
                    for (const uint32_t cx : {x, x + 1})
                        for (const uint32_t cy : {y, y + 1}) kept.push_back({double(cx) * du, double(cy) * dv});
                }
            addFilteredPasses(level, kept);
            if (level.width == 1 && level.height == 1) break;
            level = halveRgbaPicture(level, true);
        }
    }
    std::vector<Point> outline = fewerCorners(convexHull(std::move(kept)), corners, clearEdge);
    if (outline.size() < 3) return {};
    // Counter-clockwise as the picture is seen, from the lowest corner, the leftmost of those.
    std::reverse(outline.begin(), outline.end());
    const auto first = std::min_element(outline.begin(), outline.end(), [](const Point& a, const Point& b) {
        return a[1] != b[1] ? a[1] > b[1] : a[0] < b[0];
    });
    std::rotate(outline.begin(), first, outline.end());
    return outline;
}

} // namespace velorama::pack

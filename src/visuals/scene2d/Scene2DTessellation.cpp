#include "visuals/scene2d/Scene2DTessellation.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace velorama {

namespace {

constexpr uint32_t minimumVertexCapacity = 1024;
// An edge value far beyond any rim: the pixel is fully covered.
constexpr float solidEdge = 1.0e6f;
// Sharper joins than this would throw their mitre far past the stroke.
constexpr double minimumMitreCosine = 0.3;
// Depth step between pieces: exact in 32-bit float near 1, room for 65535 pieces.
constexpr float pieceDepthStep = 1.0f / 65536.0f;

bool finite(double v) { return std::isfinite(v); }

// Straight colour times node alpha, premultiplied; nothing to draw when alpha is 0.
std::array<float, 4> premultiplied(const SceneColor& color, double nodeAlpha)
{
    const double a = std::clamp(double(color.alpha) * nodeAlpha, 0.0, 1.0);
    if (!(a > 0.0)) return {0.0f, 0.0f, 0.0f, 0.0f};
    auto channel = [a](float c) { return float(std::clamp(double(c), 0.0, 1.0) * a); };
    return {channel(color.red), channel(color.green), channel(color.blue), float(a)};
}

// Sides of a circle for its radius in pixels: enough that the polygon stays
// within a fraction of a pixel of the true rim, and few for small dots.
int circleSegments(double radiusPixels)
{
    const double n = std::ceil(4.0 * std::sqrt(std::max(radiusPixels, 0.0))) + 4.0;
    return int(std::clamp(n, 8.0, 64.0));
}

} // namespace

std::span<const Scene2DVertex> Scene2DTessellation::paddedVertices() const
{
    if (count_ == 0) return {};
    return {vertices_.data(), std::bit_ceil(count_)};
}

void Scene2DTessellation::emit(const Vec2& p, float edge, float kind, const std::array<float, 4>& color)
{
    if (count_ == vertices_.size())
        vertices_.resize(std::max<size_t>(minimumVertexCapacity, vertices_.size() * 2));
    vertices_[count_++] = {float(p.x), float(p.y), edge, kind, pieceDepth_, color[0], color[1], color[2], color[3]};
}

void Scene2DTessellation::nextPiece()
{
    // Past the last step every further piece shares the nearest depth and may overlap itself again.
    pieceDepth_ = std::max(pieceDepth_ - pieceDepthStep, pieceDepthStep);
}

void Scene2DTessellation::beginRange(SceneBlendMode mode)
{
    if (!ranges_.empty() && ranges_.back().blendMode == mode) return;
    ranges_.push_back({mode, count_, 0});
}

void Scene2DTessellation::endRange()
{
    auto& range = ranges_.back();
    range.count = count_ - range.first;
}

void Scene2DTessellation::sortNodes(const Scene2D& scene)
{
    const auto& children = scene.children();
    if (order_.size() != children.size()) {
        order_.resize(children.size());
        for (uint32_t i = 0; i < order_.size(); ++i) order_[i] = i;
    }
    // Insertion sort: z rarely changes between frames, so the order from the
    // last frame is nearly right and this stays linear, and allocates nothing.
    auto before = [&children](uint32_t a, uint32_t b) {
        const double za = children[a]->zPosition, zb = children[b]->zPosition;
        if (za != zb) return za < zb;
        return a < b;
    };
    for (size_t i = 1; i < order_.size(); ++i) {
        const uint32_t item = order_[i];
        size_t j = i;
        while (j > 0 && before(item, order_[j - 1])) {
            order_[j] = order_[j - 1];
            --j;
        }
        order_[j] = item;
    }
}

void Scene2DTessellation::build(const Scene2D& scene, double viewportWidth, double viewportHeight)
{
    count_ = 0;
    ranges_.clear();
    pieceDepth_ = 1.0f;
    const double w = scene.width(), h = scene.height();
    if (!(viewportWidth > 0 && viewportHeight > 0 && w > 0 && h > 0) || !finite(w * h * viewportWidth * viewportHeight))
        return;

    // Scene units to pixels, centred on the viewport.
    double unitsX = viewportWidth / w, unitsY = viewportHeight / h;
    if (scene.scaleMode == SceneScaleMode::aspectFill) unitsX = unitsY = std::max(unitsX, unitsY);
    pixelsPerUnit_ = std::min(unitsX, unitsY);
    const double sx = 2.0 * unitsX / viewportWidth, sy = 2.0 * unitsY / viewportHeight;
    const double ox = -w * unitsX / viewportWidth, oy = -h * unitsY / viewportHeight;
    sceneToClip_ = {float(sx), float(sy), float(ox), float(oy)};

    const auto background = premultiplied(scene.backgroundColor, 1.0);
    if (background[3] > 0.0f) {
        // The whole viewport, wherever the scene's own rectangle lies.
        const Vec2 a{(-1.0 - ox) / sx, (-1.0 - oy) / sy}, b{(1.0 - ox) / sx, (1.0 - oy) / sy};
        beginRange(SceneBlendMode::alpha);
        nextPiece();
        for (const Vec2& p : {a, Vec2{b.x, a.y}, b, a, b, Vec2{a.x, b.y}}) emit(p, solidEdge, 0.0f, background);
        endRange();
    }

    sortNodes(scene);
    for (uint32_t index : order_) tessellateNode(*scene.children()[index]);
}

void Scene2DTessellation::computeOffsets(bool closed)
{
    const size_t n = outline_.size();
    // Segment k runs from point k to point k + 1 (the last one closes the loop);
    // its unit normal is kept in normals_[k].
    normals_.resize(n);
    for (size_t k = 0; k < n; ++k) {
        const Vec2& a = outline_[k];
        const Vec2& b = outline_[k + 1 < n ? k + 1 : 0];
        const double dx = b.x - a.x, dy = b.y - a.y, length = std::sqrt(dx * dx + dy * dy);
        normals_[k] = {-dy / length, dx / length};
    }
    offsets_.resize(n);
    for (size_t k = 0; k < n; ++k) {
        const bool hasPrevious = closed || k > 0;
        const bool hasNext = closed || k + 1 < n;
        const Vec2 previous = hasPrevious ? normals_[k > 0 ? k - 1 : n - 1] : normals_[k];
        const Vec2 next = hasNext ? normals_[k] : previous;
        Vec2 mean{previous.x + next.x, previous.y + next.y};
        const double length = std::sqrt(mean.x * mean.x + mean.y * mean.y);
        if (length < 1e-9) {
            offsets_[k] = next;   // the path turns back on itself: a butt join
            continue;
        }
        mean = {mean.x / length, mean.y / length};
        const double mitre = 1.0 / std::max(mean.x * next.x + mean.y * next.y, minimumMitreCosine);
        offsets_[k] = {mean.x * mitre, mean.y * mitre};
    }
}

void Scene2DTessellation::emitBand(bool closed, double halfExtent, float edgePixels, float kind,
                                   const std::array<float, 4>& color)
{
    const size_t n = outline_.size();
    const size_t segments = closed ? n : n - 1;
    nextPiece();
    for (size_t k = 0; k < segments; ++k) {
        const Vec2& p = outline_[k];
        const Vec2& q = outline_[(k + 1) % n];
        const Vec2& op = offsets_[k];
        const Vec2& oq = offsets_[(k + 1) % n];
        const Vec2 a{p.x + op.x * halfExtent, p.y + op.y * halfExtent};
        const Vec2 b{p.x - op.x * halfExtent, p.y - op.y * halfExtent};
        const Vec2 c{q.x + oq.x * halfExtent, q.y + oq.y * halfExtent};
        const Vec2 d{q.x - oq.x * halfExtent, q.y - oq.y * halfExtent};
        emit(a, edgePixels, kind, color);
        emit(b, -edgePixels, kind, color);
        emit(c, edgePixels, kind, color);
        emit(c, edgePixels, kind, color);
        emit(b, -edgePixels, kind, color);
        emit(d, -edgePixels, kind, color);
    }
}

void Scene2DTessellation::emitGlowCap(const Vec2& end, const Vec2& outward, double reach, float reachPixels,
                                      const std::array<float, 4>& color)
{
    // A half disc beyond the end: the halo fades with the distance from the
    // end point, as it fades with the distance from the line along it.
    constexpr int segments = 8;
    const Vec2 side{-outward.y, outward.x};
    auto rim = [&](int k) {
        const double angle = M_PI * k / segments;
        const double c = std::cos(angle), s = std::sin(angle);
        return Vec2{end.x + (side.x * c + outward.x * s) * reach, end.y + (side.y * c + outward.y * s) * reach};
    };
    const float kind = -reachPixels;
    for (int k = 0; k < segments; ++k) {
        emit(end, 0.0f, kind, color);
        emit(rim(k), reachPixels, kind, color);
        emit(rim(k + 1), reachPixels, kind, color);
    }
}

void Scene2DTessellation::emitFan(const Vec2& centre, double rimScale, float centreEdge,
                                  const std::array<float, 4>& color)
{
    const size_t n = outline_.size();
    const float rimEdge = centreEdge >= solidEdge ? solidEdge : 0.0f;
    nextPiece();
    for (size_t k = 0; k < n; ++k) {
        const Vec2& p = outline_[k];
        const Vec2& q = outline_[(k + 1) % n];
        emit(centre, centreEdge, 0.0f, color);
        emit({centre.x + (p.x - centre.x) * rimScale, centre.y + (p.y - centre.y) * rimScale}, rimEdge, 0.0f, color);
        emit({centre.x + (q.x - centre.x) * rimScale, centre.y + (q.y - centre.y) * rimScale}, rimEdge, 0.0f, color);
    }
}

void Scene2DTessellation::tessellateNode(const ShapeNode& node)
{
    const double scale = node.scale;
    if (!finite(node.position.x) || !finite(node.position.y) || !finite(scale) || !finite(node.zRotation) ||
        !finite(node.alpha) || scale == 0.0)
        return;
    const auto fill = premultiplied(node.fillColor, node.alpha);
    const auto stroke = premultiplied(node.strokeColor, node.alpha);
    const double halfLine = finite(node.lineWidth) ? std::max(node.lineWidth, 0.0) * std::abs(scale) * 0.5 : 0.0;
    const double glow = finite(node.glowWidth) ? std::max(node.glowWidth, 0.0) * std::abs(scale) : 0.0;
    const bool drawsStroke = stroke[3] > 0.0f && halfLine > 0.0;
    const bool drawsGlow = stroke[3] > 0.0f && glow > 0.0;
    const bool drawsFill = fill[3] > 0.0f;
    if (!drawsStroke && !drawsGlow && !drawsFill) return;

    // The outline in scene coordinates.
    const Vec2 centre{node.position.x, node.position.y};
    const double cosine = std::cos(node.zRotation), sine = std::sin(node.zRotation);
    outline_.clear();
    bool closed = true;
    double circleRadius = 0.0;
    if (node.shape() == ShapeNode::Shape::circle) {
        circleRadius = std::abs(node.radius() * scale);
        if (!finite(circleRadius) || circleRadius <= 0.0) return;
        const int segments = circleSegments(circleRadius * pixelsPerUnit_);
        for (int k = 0; k < segments; ++k) {
            const double angle = 2.0 * M_PI * k / segments;
            outline_.push_back({centre.x + circleRadius * std::cos(angle), centre.y + circleRadius * std::sin(angle)});
        }
    } else {
        if (!node.hasPath()) return;
        closed = node.isPathClosed();
        const double samePoint = 1e-9 * std::max(1.0, 1.0 / pixelsPerUnit_);
        for (const ScenePoint& local : node.pathPoints()) {
            const double lx = local.x * scale, ly = local.y * scale;
            const Vec2 p{centre.x + lx * cosine - ly * sine, centre.y + lx * sine + ly * cosine};
            if (!finite(p.x) || !finite(p.y)) continue;
            // Repeated points make no segment and no direction for a join.
            if (!outline_.empty() && std::abs(p.x - outline_.back().x) <= samePoint &&
                std::abs(p.y - outline_.back().y) <= samePoint)
                continue;
            outline_.push_back(p);
        }
        if (closed && outline_.size() > 1 && std::abs(outline_.front().x - outline_.back().x) <= samePoint &&
            std::abs(outline_.front().y - outline_.back().y) <= samePoint)
            outline_.pop_back();
        if (outline_.size() < 2) return;
        if (outline_.size() == 2) closed = false;
    }

    beginRange(node.blendMode);
    if (drawsFill && (closed || outline_.size() > 2)) {
        if (circleRadius > 0.0) {
            // Half a pixel beyond the rim, so the smoothed edge sits on it.
            const double padding = 0.5 / pixelsPerUnit_;
            emitFan(centre, (circleRadius + padding) / circleRadius, float((circleRadius + padding) * pixelsPerUnit_),
                    fill);
        } else {
            Vec2 mean;
            for (const Vec2& p : outline_) {
                mean.x += p.x;
                mean.y += p.y;
            }
            mean = {mean.x / double(outline_.size()), mean.y / double(outline_.size())};
            emitFan(mean, 1.0, solidEdge, fill);
        }
    }
    if (drawsStroke || drawsGlow) computeOffsets(closed);
    if (drawsGlow) {
        const double reach = halfLine + glow;
        const double reachPixels = std::max(reach * pixelsPerUnit_, 1.0);
        emitBand(closed, reach, float(reachPixels), float(-reachPixels), stroke);
        if (!closed) {
            // Same piece as the band, so the caps and the band cover a pixel once.
            const size_t last = outline_.size() - 1;
            const Vec2& n0 = normals_[0];
            const Vec2& n1 = normals_[last - 1];
            // A segment's direction is its normal turned clockwise.
            emitGlowCap(outline_[0], {-n0.y, n0.x}, reach, float(reachPixels), stroke);
            emitGlowCap(outline_[last], {n1.y, -n1.x}, reach, float(reachPixels), stroke);
        }
    }
    if (drawsStroke) {
        // One pixel wider on each side than the stroke, for its smoothed edge.
        const double halfPixels = halfLine * pixelsPerUnit_;
        const double extent = halfLine + 1.0 / pixelsPerUnit_;
        emitBand(closed, extent, float(halfPixels + 1.0), float(std::max(halfPixels, 0.5)), stroke);
    }
    endRange();
}

} // namespace velorama

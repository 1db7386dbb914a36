#pragma once

// The CPU half of drawing a 2-D scene: every visible node turned into
// triangles for one viewport, in draw order, in one vertex array. The
// background covers the viewport first; then, per node in z order, the fill
// as a fan, the glow as a halo of glow width around the stroke that fades to
// nothing (rounded past the ends of an open path), and the stroke as one quad
// per segment with mitred joins and square ends.
// Consecutive pieces with the same blend mode share one draw range.
//
// Vertices carry scene coordinates; `sceneToClip` maps them for the viewport.
// Edge values are in pixels, so the shader can smooth every rim by one pixel.
// A node's outline drawn over itself (a figure that crosses or retraces its
// path) is covered once, not once per pass, as a stroked shape should be.
//
// Storage only grows: a frame with no more vertices or nodes than an earlier
// one allocates nothing.

#include "visuals/scene2d/Scene2D.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace velorama {

struct Scene2DVertex {
    float x = 0.0f, y = 0.0f;   // scene units
    // Pixels: across a stroke or glow, the signed distance from its centre
    // line; in a fill, how far inside the rim.
    float edge = 0.0f;
    // > 0: a stroke of this half width in pixels; < 0: a glow reaching this
    // far (negated) from the centre line; 0: a fill.
    float kind = 0.0f;
    // Each piece (the background, a node's fill, glow or stroke) a little
    // nearer than the one before: with a depth test of "less" every piece
    // covers a pixel at most once, however often its outline crosses itself,
    // while later pieces still draw over earlier ones.
    float depth = 1.0f;
    float red = 0.0f, green = 0.0f, blue = 0.0f, alpha = 0.0f;   // premultiplied
};
static_assert(sizeof(Scene2DVertex) == 36);

struct Scene2DDrawRange {
    SceneBlendMode blendMode = SceneBlendMode::alpha;
    uint32_t first = 0;
    uint32_t count = 0;
};

class Scene2DTessellation {
public:
    // Tessellates `scene` for a viewport of this many pixels. A viewport or
    // scene without area gives no vertices.
    void build(const Scene2D& scene, double viewportWidth, double viewportHeight);

    std::span<const Scene2DVertex> vertices() const { return {vertices_.data(), count_}; }
    // The vertices followed by unused ones up to a power-of-two count: the
    // range to upload, so a buffer of the same length serves many frames.
    std::span<const Scene2DVertex> paddedVertices() const;
    std::span<const Scene2DDrawRange> drawRanges() const { return ranges_; }
    // Clip x = x · [0] + [2], clip y = y · [1] + [3] (clip y up).
    const std::array<float, 4>& sceneToClip() const { return sceneToClip_; }
    // Viewport pixels per scene unit (the smaller of the two axes).
    double pixelsPerUnit() const { return pixelsPerUnit_; }

private:
    struct Vec2 {
        double x = 0.0, y = 0.0;
    };

    void emit(const Vec2& p, float edge, float kind, const std::array<float, 4>& color);
    void nextPiece();
    void beginRange(SceneBlendMode mode);
    void endRange();
    void sortNodes(const Scene2D& scene);
    void tessellateNode(const ShapeNode& node);
    // Stroke or glow band along outline_, offset by offsets_ (unit normals times their mitre).
    void emitBand(bool closed, double halfExtent, float edgePixels, float kind, const std::array<float, 4>& color);
    // The rounded end of an open path's glow, beyond `end` in the direction `outward`.
    void emitGlowCap(const Vec2& end, const Vec2& outward, double reach, float reachPixels,
                     const std::array<float, 4>& color);
    void emitFan(const Vec2& centre, double rimPadding, float centreEdge, const std::array<float, 4>& color);
    void computeOffsets(bool closed);

    std::vector<Scene2DVertex> vertices_;
    uint32_t count_ = 0;
    float pieceDepth_ = 1.0f;
    std::vector<Scene2DDrawRange> ranges_;
    std::vector<uint32_t> order_;
    std::vector<Vec2> outline_;
    std::vector<Vec2> normals_;
    std::vector<Vec2> offsets_;
    std::array<float, 4> sceneToClip_{1.0f, 1.0f, 0.0f, 0.0f};
    double pixelsPerUnit_ = 1.0;
};

} // namespace velorama

#pragma once

// What each render pass of a spatial procedural world's frame can show, so
// that the software rasteriser is not made to place, clip and bin the whole
// scene mesh three times a frame for the little of it each pass sees.
//
// Every chunk of the mesh (PWSceneMesh) is judged by its box, grown by the
// farthest the vertex stage can move its material this frame:
//   - the main pass draws the solid chunks inside the camera's frustum,
//     nearest first, so the depth test turns away the fragments of what lies
//     behind them before they are shaded;
//   - the water reflection draws, the same way, the solid chunks inside the
//     mirrored frustum and not wholly on the far side of the water plane (its
//     fragments there are discarded);
//   - the sun shadow is drawn in two parts, each in mesh order: the solid
//     chunks at rest (none of their materials moved by the vertex stage,
//     under a sun that stands still) inside the light's box, wherever the camera may look, into a map kept
//     while the light stands still; and each frame, over a copy of it, the
//     moving chunks that cast into the part of the map the frame reads: inside
//     the light's box, over the light-space footprint of what the main pass
//     draws (only the main view's surfaces read the map) and not wholly beyond
//     the deepest of those surfaces;
//   - where the pass's pixels are given, a solid chunk so far from its eye
//     that a cell of one of its coarse forms (PWSceneMesh) covers at most a
//     pixel is drawn in the coarsest such form, in the main view and the
//     reflection, and so is a translucent primitive (its nearest piece
//     counts), wherever it is drawn in that view; where the sun's map is
//     drawn coarse, every caster in the coarsest form whose cell covers at
//     most a texel of the map (a texel spans the same length everywhere);
//   - a translucent part is drawn in the main view (and its layers) or the
//     reflection only when it is inside that view.
// A chunk is skipped only when no fragment of it could reach the pass's
// target; what is kept draws exactly as before, so the pictures do not change
// (apart from the order of the solid chunks where two meet at equal depth, and
// what is drawn coarse).
//
// The lists are kept between frames and sized at construction: a frame
// allocates nothing. Main thread only, like the backend that owns it.

#include "platform/gpu/GpuTypes.h"
#include "visuals/framework/Float4.h"
#include "visuals/worlds/spatial/PWMeshChunk.h"
#include "visuals/worlds/spatial/PWSceneMesh.h"
#include "visuals/worlds/spatial/ProceduralViewUniforms.h"

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace velorama {

class ProceduralPassCulling {
public:
    // A span of the index buffer to draw as one: `count` indices from `start`.
    struct Draw {
        int64_t start = 0;
        int64_t count = 0;

        bool operator==(const Draw&) const = default;
    };

    // The heights in pixels of the main view's and the reflection's targets,
    // for the chunks and translucent primitives that may be drawn coarse; 0
    // draws that view's in full. `shadow`: whether the sun's map takes its
    // casters in coarse forms, by its texels.
    struct CoarseViews {
        uint32_t mainHeight = 0;
        uint32_t reflectionHeight = 0;
        bool shadow = false;
    };

    // How many pixels a coarse form's cell may cover where a plant's chunk
    // (its stems, leaves, buds and solid petals alone) or a translucent
    // primitive (petals, threads, water: blended in soft layers) is drawn in
    // it; any other chunk's cell covers a pixel at most.
    static constexpr float plantPixels = 2.0f;
    static constexpr float translucentPixels = 3.0f;

    ProceduralPassCulling(const PWSceneMesh& mesh, int style);

    // Decides the frame's draws. `mirrored` is the reflection's view block (none
    // without a reflection); `displacements` the array the vertex stage moves
    // plants and filaments by this frame; `shadowSize` the shadow map's side in
    // texels.
    void update(const ProceduralViewUniforms& view, const ProceduralViewUniforms* mirrored,
                std::span<const Float4> displacements, uint32_t shadowSize, CoarseViews coarse);
    void update(const ProceduralViewUniforms& view, const ProceduralViewUniforms* mirrored,
                std::span<const Float4> displacements, uint32_t shadowSize)
    {
        update(view, mirrored, displacements, shadowSize, CoarseViews{});
    }

    // The moving casters of this frame's shadow (see the class comment).
    std::span<const Draw> shadowDraws() const { return shadow_; }
    // The casters at rest inside the light's box of the last update's view.
    std::span<const Draw> restingShadowDraws() const { return resting_; }
    // Whether any solid chunk's shadow moves: it moves with its material, or
    // the style's sun moves (when every chunk counts as moving and none as
    // at rest), so the sun's map changes from frame to frame.
    bool hasMovingCasters() const { return movingCasters_; }
    static bool hasMovingCasters(const PWSceneMesh& mesh, int style);
    // The solid chunks of each view: first those without the ground's light
    // (PWMeshChunk::litAsGround), nearest first, then those with it, nearest
    // first, so the walls and plants turn away the ground's fragments behind
    // them; the two runs share no draw.
    std::span<const Draw> mainDraws() const { return main_; }
    std::span<const Draw> reflectionDraws() const { return reflection_; }
    std::span<const Draw> mainDraws(bool litAsGround) const { return run(main_, mainPlain_, litAsGround); }
    std::span<const Draw> reflectionDraws(bool litAsGround) const
    {
        return run(reflection_, reflectionPlain_, litAsGround);
    }
    // Whether the translucent part that starts at index `start` is in view.
    bool mainShows(int64_t start) const { return shows(mainParts_, start); }
    bool reflectionShows(int64_t start) const { return shows(reflectionParts_, start); }
    // The span of the mesh's indices to draw the translucent primitive of
    // `count` indices at `start` by, in the main view or the reflection: the
    // primitive itself or one of its coarse forms (itself for a span that is
    // no primitive of the mesh).
    Draw mainPart(int64_t start, int64_t count) const { return partForm(mainForms_, start, count); }
    Draw reflectionPart(int64_t start, int64_t count) const { return partForm(reflectionForms_, start, count); }
    // The pixels of a `width` × `height` main view (rows from the top, as the
    // scissor takes them) that its in-view translucent parts of `materials`
    // (bit m for material m) can cover, two pixels wider on every side for a
    // filter's reach: the whole view where one reaches behind the eye, none
    // (zero size) where none is in view. Their boxes as update() grew them,
    // projected as the vertex stage projects.
    gpu::ScissorRect mainExtent(uint32_t materials, const ProceduralViewUniforms& view, uint32_t width,
                                uint32_t height) const;

private:
    struct Box {
        Float3 lower, upper;
    };

    // The farthest the vertex stage moves a vertex of these materials from its
    // rest position, per axis; `unbounded` where it cannot be bounded.
    static Float3 reach(uint32_t materials, float displacement, int style);
    static bool moves(uint32_t materials, int style);
    Box grown(const PWMeshChunk& chunk, float displacement) const;
    bool shows(const std::vector<uint8_t>& parts, int64_t start) const;
    // For each coarse form, how far from the eye its cell covers at most a
    // pixel of a view `height` pixels high (infinite for none).
    using CoarseFrom = std::array<float, PWMeshChunk::coarseLevels>;
    static CoarseFrom coarseDistances(const ProceduralViewUniforms& view, uint32_t height);
    // For each coarse form, 0 where its cell covers at most a texel of the
    // sun's `shadowSize`-texel map, else infinite.
    static CoarseFrom coarseTexels(const ProceduralViewUniforms& view, uint32_t shadowSize);
    using CoarseSpans = std::array<PWMeshChunk::Span, PWMeshChunk::coarseLevels>;
    static Draw formOf(int64_t start, int64_t count, const CoarseSpans& coarse, float distanceSquared,
                       const CoarseFrom& coarseFrom);
    static CoarseFrom scaled(const CoarseFrom& from, float s);
    // Whether a chunk of these materials holds plants' parts alone.
    static bool isPlant(uint32_t materials);
    static void append(std::vector<Draw>& draws, Draw draw);
    static std::span<const Draw> run(const std::vector<Draw>& draws, size_t plain, bool litAsGround)
    {
        const std::span<const Draw> all(draws);
        return litAsGround ? all.subspan(plain) : all.first(plain);
    }
    // Orders the visible chunks into draws, each in the coarsest form it has
    // that is far enough, as mainDraws() lists them; returns how many draws
    // the chunks without the ground's light take.
    size_t order(const Float4& eye, const std::vector<uint32_t>& visible, const CoarseFrom& coarseFrom,
               std::vector<Draw>& draws);
    // Each translucent primitive's form, from its nearest piece's distance to `eye`.
    void chooseParts(const Float4& eye, const CoarseFrom& coarseFrom, std::vector<Draw>& forms) const;
    Draw partForm(const std::vector<Draw>& forms, int64_t start, int64_t count) const;

    const PWSceneMesh& mesh_;
    int style_ = 0;
    std::vector<Box> solidBoxes_;
    std::vector<Box> partBoxes_;
    std::vector<uint32_t> mainVisible_;
    std::vector<uint32_t> reflectionVisible_;
    std::vector<std::pair<float, uint32_t>> byDistance_;
    std::vector<Draw> shadow_;
    std::vector<Draw> resting_;
    std::vector<uint8_t> movingChunks_;
    std::vector<uint8_t> plantChunks_;
    bool movingCasters_ = false;
    std::vector<Draw> main_;
    std::vector<Draw> reflection_;
    size_t mainPlain_ = 0;
    size_t reflectionPlain_ = 0;
    // The cells of the light's square (shadowCells on a side) and the deepest
    // light-space depth at which the main view reads the shadow map in each.
    static constexpr int shadowCells = 32;
    std::vector<float> deepestRead_;
    std::vector<uint8_t> mainParts_;
    std::vector<uint8_t> reflectionParts_;
    std::vector<Draw> mainForms_;
    std::vector<Draw> reflectionForms_;
};

} // namespace velorama

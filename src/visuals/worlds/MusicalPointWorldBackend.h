#pragma once

// The two point-cloud worlds: "Living Particle Landscape" (style 0: points
// drifting between a generated mountain terrain and a swirling attractor
// around the listener) and "Fiber Nebula" (style 2: glowing braided fibres
// with points travelling along them inside a deep particle field). One class
// serves both; the style picks the anchors, the camera path and the middle
// draw.
//
// Music arrives along two paths: the world's motion controller (journey
// chapters, cues, hand-over) and a retained ProceduralMotionState (phases,
// smoothed bands, rhythm, seed, scene stages, signature ring) whose values
// go to the shaders in a 304-byte record of 19 vec4 lanes (set as inline
// bytes at binding 0 for every draw). The landscape adds a second record at
// binding 1 (LandscapeFrame) with what its ground, sky and points would
// otherwise each work out alike for every vertex and pixel.
//
// Two process-wide caches, main thread only: the pipelines per device
// (filled on the first construction for a device, never emptied) and the
// anchor buffers keyed "device:style:count:strands", at most one per device
// and style. Frames allocate no GPU memory except the depth texture, remade
// only when the target size changes. The picture is drawn upside down for a
// flipped presentation (requiresPresentationYFlip).

#include "model/performance/RenderSceneSettings.h"
#include "platform/gpu/GpuTypes.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/ProceduralMotionState.h"
#include "visuals/framework/VisualMotionController.h"
#include "visuals/worlds/MusicalPointAnchor.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

namespace velorama {

class VramaShaderCache;

namespace gpu {
class Buffer;
class DepthStencilState;
class RenderPipelineState;
}

class MusicalPointWorldBackend final : public GeneratedVisualBackend {
public:
    static constexpr uint32_t terrainVertexCount = 73728;
    static constexpr uint32_t fiberVertexCount = 768;
    static constexpr uint32_t anchorBufferIndex = 1;

    // Lane by lane: 0 (aspect, phase, style, target height), 1 bands,
    // 2 rhythm, 3 and 4 stage weights, 5 (motion speed, three scene-motion
    // curves), 6 (intensity, glow, strand count, seed), 7–10 eye, right, up,
    // forward, 11–18 the signature ring.
    struct Uniforms {
        std::array<Float4, 19> lanes{};
    };
    static_assert(sizeof(Uniforms) == 304);

    // What is the same for every vertex and pixel of a landscape frame,
    // worked out here once (inline bytes at binding 1 of the landscape's
    // draws) rather than for every vertex and pixel by a software rasteriser:
    // the stage palettes of ground, sky and cavern already scaled by the
    // music and the intensity, where the signature fronts have spread, the
    // phases of the currents, and how far the music releases the cloud.
    struct LandscapeFrame {
        // The ground, rgb: low and high slopes, the valley-floor current, the
        // contour lines, the signature fronts and the fog.
        Float4 lowColour, highColour, floorColour, contourColour, frontColour, fogColour;
        // Each front's place and the pixel's distance in units of the ring's
        // width times √8 (focus.z converts a distance); strength per front.
        std::array<Float4, 2> frontPlaces, frontStrengths;
        // The sky, rgb: zenith, horizon, the horizon's glow, aurora and stars.
        Float4 zenith, horizon, horizonGlow, auroraColour, starColour;
        Float4 cavern;   // rgb, w the cloud's release
        Float4 points;   // signature flash, drive, dune lift, the economy points' brightening (at least 1)
        Float4 phases;   // offsets of the floor current, contours, aurora, star twinkle
        Float4 focus;    // x, z of where the fronts spread from; z the ring scale
    };
    static_assert(sizeof(LandscapeFrame) == 304);
    static constexpr uint32_t landscapeFrameIndex = 1;

    // Points and background are built once per style (index 0 the landscape, 1 the nebula).
    struct Pipelines {
        std::array<std::shared_ptr<gpu::RenderPipelineState>, 2> point, background;
        std::shared_ptr<gpu::RenderPipelineState> fiber, terrain;
    };

    // Throws resourceAllocation "unknown point world" for any other world
    // (before touching a cache), missingShader for a function the shader
    // library lacks, and passes the shader cache's library and compile errors on.
    MusicalPointWorldBackend(gpu::Device& device, VisualSystemID systemID, VisualQualityTier quality,
                             const RenderSceneSettings& settings, const Clock& clock = systemClock());
    MusicalPointWorldBackend(gpu::Device& device, VisualSystemID systemID, VisualQualityTier quality,
                             const RenderSceneSettings& settings, const Clock& clock, VramaShaderCache& shaders);

    // 0 for depth-point-cloud, 2 for fiber-nebula, nothing for other worlds.
    static std::optional<int> styleOf(const VisualSystemID& id);
    // Points and fibres at an effective level min(quality, detail).
    static int pointCount(VisualQualityTier quality, RenderDetail particles);
    static int fiberCount(VisualQualityTier quality, RenderDetail geometry);
    static std::string anchorKey(uint64_t device, int style, int count, int strands);
    // The anchor buffer cached under a key, for tests and diagnostics.
    static std::shared_ptr<gpu::Buffer> cachedAnchors(const std::string& key);
    static std::vector<std::string> anchorCacheKeys();

    std::shared_ptr<const VisualMotionSnapshot> motionSnapshot() const override;
    std::optional<HighFidelityJourneyState> journeyState() const override { return motion_.journeyState(); }
    bool requiresPresentationYFlip() const override { return true; }
    void trigger(PerformanceArcState cue) override;

    // Advances the state on every call; draws unless the input is simulation-only.
    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double time, double deltaTime) override;

    int style() const { return style_; }
    int count() const { return count_; }
    int strandCount() const { return strandCount_; }
    const std::shared_ptr<gpu::Buffer>& anchors() const { return anchors_; }
    const ProceduralMotionState& state() const { return state_; }
    const VisualMotionController& motion() const { return motion_; }
    const std::shared_ptr<gpu::Texture>& depthTexture() const { return depth_; }
    const Uniforms& lastUniforms() const { return uniforms_; }
    const LandscapeFrame& lastLandscapeFrame() const { return landscape_; }

protected:
    void resetState(uint64_t seed) override;
    void restoreState(const VisualMotionSnapshot& snapshot) override;

private:
    static Pipelines makePipelines(gpu::Device& device, VramaShaderCache& shaders);
    Uniforms makeUniforms(const VisualFrameInput& input, const gpu::Texture* target) const;
    LandscapeFrame makeLandscapeFrame() const;

    int style_;
    int count_ = 0;
    int strandCount_ = 0;
    std::string title_;
    Pipelines pipelines_;
    std::shared_ptr<gpu::DepthStencilState> depthState_;
    std::shared_ptr<gpu::DepthStencilState> terrainDepthState_;
    std::shared_ptr<gpu::Buffer> anchors_;
    std::shared_ptr<gpu::Texture> depth_;
    VisualMotionController motion_;
    ProceduralMotionState state_;
    Uniforms uniforms_{};
    LandscapeFrame landscape_{};
};

// What the output's backend factory calls: the point world of `id`, or
// nothing when `id` is not a point world. Construction errors pass on; the
// caller resets the new backend as for every world.
std::unique_ptr<GeneratedVisualBackend> makeMusicalPointWorldBackend(gpu::Device& device, const VisualSystemID& id,
                                                                     VisualQualityTier quality,
                                                                     const RenderSceneSettings& settings,
                                                                     const Clock& clock = systemClock());
// The worlds makeMusicalPointWorldBackend builds.
const std::unordered_set<VisualSystemID>& musicalPointWorldIDs();

} // namespace velorama

#pragma once

// The backend of the twenty-five spatial procedural worlds. A world is picked
// by its style, its index in the procedural world catalogue; everything that
// differs between worlds (scene mesh, camera, palette, which simulations run)
// follows from it. Construction takes the shared pipeline set and scene mesh
// of the style from ProceduralPipelines, so backends of one style share them,
// and makes the backend's own textures: the sun's shadow map, the ping-pong
// material field (full fluid-grid size only for the styles that read it) and,
// for the five fluid styles, a projected flow solver.
//
// A frame runs the music into the retained motion, steps the flow, the
// material field and the hybrid medium, then draws: sky, sun shadow, water
// reflection, the scene, and for some styles a volume march, weighted
// transparency layers and a separate particle pass; each pass draws only the
// parts of the scene mesh it can show (ProceduralPassCulling), the opaque
// ones nearest first. At the economy tier the scene is drawn reduced and
// filtered up to the target in one pass, or handed to the owner to bring up
// (sceneSizeFor). Render targets (the reduced scene, scene depth, reflection,
// layers, the reduced volume march) are made on first use and remade only
// when the target's size changes; sorting and culling use arrays kept here,
// so a steady frame allocates nothing of its own.
//
// Main thread only, like every world backend.

#include "model/performance/RenderSceneSettings.h"
#include "platform/gpu/RenderCommandEncoder.h"
#include "rendering/FluidFieldDetail.h"
#include "visuals/framework/FlowFieldEngine.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/ProceduralMotionState.h"
#include "visuals/framework/VisualMotionController.h"
#include "visuals/worlds/spatial/ProceduralFrameUniforms.h"
#include "visuals/worlds/spatial/ProceduralHybridSimulation.h"
#include "visuals/worlds/spatial/ProceduralPassCulling.h"
#include "visuals/worlds/spatial/ProceduralPipelines.h"
#include "visuals/worlds/spatial/ProceduralViewUniforms.h"
#include "visuals/worlds/spatial/PWSceneMesh.h"
#include "visuals/worlds/spatial/VolumetricSkyField.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velorama {

class ProceduralWorldBackend final : public GeneratedVisualBackend {
public:
    // A backend's own GPU objects (sky, hybrid medium, flow solver, shadow map
    // and material fields) made ahead for one backend. A software driver fills
    // every new texture on the CPU as it makes it, so making them costs tens of
    // milliseconds; the first backend built from them takes them, any later
    // one (or one of another tier, fluid or geometry detail) makes its own.
    struct OwnResources;

    // What the preparation worker builds ahead of the main thread.
    struct PreparedAssets {
        int style = -1;
        bool highDetail = false;
        std::shared_ptr<const ProceduralPipelines> pipelines;
        std::shared_ptr<PWSceneMesh> sceneMesh;
        std::shared_ptr<OwnResources> resources;   // none when prepared without a tier and fluid detail

        // Whether a backend has taken the own resources.
        bool resourcesTaken() const;
    };

    // Builds the style's set and scene mesh (the slow part of showing a world)
    // through the shared caches; any thread. Throws as construction does. The
    // set is the one of the tiers above economy; the overload below prepares
    // its tier's.
    static PreparedAssets prepareAssets(gpu::Device& device, const VisualSystemID& world,
                                        const RenderSceneSettings& settings,
                                        const std::optional<std::filesystem::path>& shaders = std::nullopt);
    // The same, and the backend's own resources for this tier and fluid detail,
    // so construction on the main thread makes no GPU object at all.
    static PreparedAssets prepareAssets(gpu::Device& device, const VisualSystemID& world, VisualQualityTier quality,
                                        const RenderSceneSettings& settings, FluidFieldDetail fluidDetail,
                                        const std::optional<std::filesystem::path>& shaders = std::nullopt);

    // Throws GeneratedVisualBackendError: resourceAllocation "unknown procedural
    // world" (before any GPU object), "procedural shadow map", "compact
    // procedural field", "volume light" or the flow solver's texts; the pipeline set's, the
    // sky's, the hybrid medium's and the mesh's failures pass through. `prepared` (when it matches
    // the style and detail) skips the compile and the mesh build, and its own
    // resources (when made for this tier, fluid and geometry detail and not
    // yet taken) every texture.
    ProceduralWorldBackend(gpu::Device& device, const VisualSystemID& world, VisualQualityTier quality,
                           const RenderSceneSettings& settings, FluidFieldDetail fluidDetail,
                           const PreparedAssets* prepared = nullptr,
                           const std::optional<std::filesystem::path>& shaders = std::nullopt,
                           const Clock& clock = systemClock());
    ~ProceduralWorldBackend() override;

    std::shared_ptr<const VisualMotionSnapshot> motionSnapshot() const override;
    std::optional<HighFidelityJourneyState> journeyState() const override { return motion_.journeyState(); }
    std::shared_ptr<gpu::Texture> sceneDepthTexture() const override;
    bool requiresPresentationYFlip() const override { return true; }
    // At the economy tier, for an owner that accepts it and a style whose
    // particles read the same drawn reduced (particlesDrawnReduced), the
    // reduced scene with its particles is the frame's picture: the owner's
    // filtered read brings it up, and the full-size upsample pass is not drawn.
    bool leftTargetAlone() const override { return pictureHandedOver_; }
    std::shared_ptr<gpu::Texture> ownPicture() const override
    {
        return pictureHandedOver_ ? reducedScene_ : nullptr;
    }
    void trigger(PerformanceArcState cue) override;
    // One frame (see the class comment). Throws GeneratedVisualBackendError:
    // encoderCreation "procedural material field", "procedural sun shadows",
    // "water reflection", "procedural spatial world", "volume light", "depth-clamped volume"
    // (the march or its upsample), "spatial particles", "continuous transparent
    // layers", "transparent layer resolve", "spatial scene upsample" (the
    // reduced scene brought up, with the particles over it);
    // resourceAllocation "water reflection", "spatial depth", "transparency
    // layers", "reduced volume", "reduced scene";
    // the flow solver's, the hybrid medium's and the sky's errors unchanged.
    // Passes encoded before a failure stay.
    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double time, double deltaTime) override;

    // The frame's 240-byte view block for a target of `aspect` (width / height).
    ProceduralViewUniforms makeViewUniforms(float aspect) const;

    // Whether any translucent part of the mesh is of material 4 or 8, so the
    // transparency layers run.
    bool hasLayeredTranslucency() const;

    // The water plane height of a style with a reflection pass.
    static std::optional<float> reflectionPlane(int style);
    // Styles 3, 13, 14 and 24 march the hybrid volume after the scene.
    static bool hasVolumePass(int style);
    // The size the main view's scene (its opaque parts, water, sky, volume
    // and layers) is drawn at for a target of `width` x `height`: the
    // target's own, except at the economy tier, where the scene's pixels are
    // most of a frame's cost on a software rasteriser and one filtered read
    // a pixel brings the scene up to the target: there reducedSceneSize's.
    // That read is the owner's where it accepts the picture (ownPicture) and
    // the style's particles are drawn into it (particlesDrawnReduced);
    // otherwise a pass of the world's own ("spatial scene upsample") brings
    // it up and draws the particles over the target, hidden by the scene's
    // reduced depth. The frame block's lane 4 holds the scene's size. Frame
    // interpolation reads the scene's depth at the target's size, so an
    // interpolated frame draws the scene at that size at every tier (and
    // hands over no picture).
    static std::array<uint32_t, 2> sceneSizeFor(VisualQualityTier tier, uint32_t width, uint32_t height,
                                                bool interpolating);
    // How many times smaller on each axis than a scene drawn at the target's
    // size the volume is marched at a tier: the economy tier marches a
    // reduced picture and brings it to the scene's size with a depth-aware
    // upsample, as volumetrics are drawn where every pixel's march cannot be
    // afforded; the standard tier and above march every pixel. A scene
    // already reduced (sceneSizeFor) is marched reduced again: the medium
    // is a few dozen texels across the screen, so the march's pixels, not
    // its detail, are what the pass costs.
    static uint32_t volumeReduction(VisualQualityTier tier);
    static constexpr uint32_t economyVolumeReduction = 2;
    // Whether a style's particles read as they do at the target's size when
    // drawn into the economy tier's reduced scene: the motes, embers,
    // stardust and pearls, a few of the target's pixels across, keep their
    // light and shape, a little softer, as the scene about them is. The
    // rain's streaks (2, 19) and the pollen (7, 21), a pixel or less across,
    // break into dashes and blotches there (and, widened to a pixel of it,
    // into smears and a haze), so those styles draw theirs over the target
    // in the upsample pass.
    static bool particlesDrawnReduced(int style);
    // How many times smaller on each axis than a scene drawn at the target's
    // size the main view's transparency layers are drawn at a tier: the
    // economy tier draws them reduced over the scene's depth brought to
    // their size and filters them up in the resolve, as soft layers of
    // water, petals and light are on weak GPUs; the standard tier and above
    // draw every pixel. Over a scene already reduced they are drawn at its
    // size, and the reflection's layers at the reflection's own size.
    static uint32_t layerReduction(VisualQualityTier tier);
    static constexpr uint32_t economyLayerReduction = 2;
    // How many times smaller on each axis the water's reflection is drawn at
    // a tier than its geometry detail's size: the economy tier draws it at
    // half, as the water shows it softened, rippled and magnified; the
    // standard tier and above at that size.
    static uint32_t reflectionReduction(VisualQualityTier tier);
    static constexpr uint32_t economyReflectionReduction = 2;

    int style() const { return style_; }
    VisualQualityTier geometryQuality() const { return geometryQuality_; }
    float detail() const { return detail_; }
    int particleCount() const { return particleCount_; }
    bool needsField() const { return needsField_; }
    bool fieldInitialized() const { return fieldInitialized_; }
    int fieldIndex() const { return fieldIndex_; }
    const std::array<std::shared_ptr<gpu::Texture>, 2>& fields() const { return fields_; }
    const std::shared_ptr<gpu::Texture>& pendingField() const { return pendingField_; }
    // The sun's map the surfaces read.
    const std::shared_ptr<gpu::Texture>& shadowTexture() const { return shadowTexture_; }
    // The map of the casters at rest alone, where some caster moves under a
    // sun that stands still; none elsewhere.
    const std::shared_ptr<gpu::Texture>& restingShadowTexture() const { return restingShadow_; }
    const std::shared_ptr<const ProceduralPipelines>& pipelines() const { return pipelines_; }
    const std::shared_ptr<PWSceneMesh>& sceneMesh() const { return sceneMesh_; }
    const VolumetricSkyField& skyField() const { return *skyField_; }
    const ProceduralHybridSimulation& hybrid() const { return *hybrid_; }
    FlowFieldEngine* projectedFlow() const { return projectedFlow_.get(); }
    const ProceduralMotionState& state() const { return state_; }

    // What the last frame built and ran, for diagnostics and tests.
    const ProceduralFrameUniforms& frameUniforms() const { return frameUniforms_; }
    const FlowFieldUniforms& flowUniforms() const { return flowUniforms_; }
    int lastFieldSteps() const { return lastFieldSteps_; }
    float lastFieldSubstep() const { return lastFieldSubstep_; }
    const std::shared_ptr<gpu::Texture>& sceneDepth() const { return sceneDepth_; }
    const std::shared_ptr<gpu::Texture>& reflectionColor() const { return reflectionColor_; }
    const std::shared_ptr<gpu::Texture>& reflectionDepth() const { return reflectionDepth_; }
    // The reduced scene the last frame drew and brought up to its target (or
    // handed over); none until a frame has reduced it (kept, unused, while
    // frames do not).
    const std::shared_ptr<gpu::Texture>& reducedScene() const { return reducedScene_; }
    bool lastSceneReduced() const { return sceneReduced_; }
    // The reduced march's light and the depths it stopped at; none until a
    // reduced march has run.
    const std::shared_ptr<gpu::Texture>& reducedVolume() const { return reducedVolume_; }
    const std::shared_ptr<gpu::Texture>& reducedVolumeDepth() const { return reducedStop_; }
    // The accumulation and revealage pair of the main view (false) or the reflection (true).
    std::pair<std::shared_ptr<gpu::Texture>, std::shared_ptr<gpu::Texture>> transparencyTargets(bool reflection) const
    {
        const auto& t = transparencyTargets_[reflection ? 1 : 0];
        return {t.accumulation, t.revealage};
    }
    // The pixels the last frame's main-view layer resolve covered (zero size: none).
    const gpu::ScissorRect& lastLayerExtent() const { return layerExtent_; }
    // The reduced main-view layers' own depth; none until they have been drawn reduced.
    const std::shared_ptr<gpu::Texture>& reducedLayerDepth() const { return transparencyTargets_[0].depth; }

    // The particle count of a style at a particle detail.
    static int particleCountFor(int style, RenderDetail particles);

protected:
    void resetState(uint64_t seed) override;
    void restoreState(const VisualMotionSnapshot& snapshot) override;

private:
    // The set `quality` draws with and the mesh.
    static PreparedAssets prepareShared(gpu::Device& device, const VisualSystemID& world, VisualQualityTier quality,
                                        const RenderSceneSettings& settings,
                                        const std::optional<std::filesystem::path>& shaders);

    struct LayerTargets {
        std::shared_ptr<gpu::Texture> accumulation;
        std::shared_ptr<gpu::Texture> revealage;
        std::shared_ptr<gpu::Texture> depth;   // the scene's depth at the reduced layers' size
    };

    void encodeField(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& flow, float step,
                     float motionRate);
    void encodePasses(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                      gpu::CommandBuffer& commandBuffer, const ProceduralViewUniforms& view,
                      std::array<uint32_t, 2> sceneSize);
    void ensureReducedScene(uint32_t width, uint32_t height);
    // The reduced scene filtered up over every pixel of `target`, and the
    // particles over it in the same pass.
    void encodeParticlesOverReducedScene(gpu::CommandBuffer& commandBuffer, const ProceduralViewUniforms& view,
                                         const std::shared_ptr<gpu::Texture>& target);
    // The layers' reduction from the scene this frame draws.
    uint32_t layerScale() const;
    void drawShadow(gpu::CommandBuffer& commandBuffer, const ProceduralViewUniforms& view,
                    const std::shared_ptr<gpu::Texture>& map, bool keep, std::string_view label,
                    std::span<const ProceduralPassCulling::Draw> draws);
    void encodeShadow(gpu::CommandBuffer& commandBuffer, const ProceduralViewUniforms& view);
    void encodeVolumeLight(gpu::CommandBuffer& commandBuffer, const ProceduralViewUniforms& view);
    // The volume's light, then its march over `target`, or into the reduced
    // targets and upsampled over `target` where the tier reduces it.
    void encodeVolume(gpu::CommandBuffer& commandBuffer, const ProceduralViewUniforms& view,
                      const std::shared_ptr<gpu::Texture>& target);
    void ensureReducedVolume(const gpu::Texture& target);
    // The reflection's targets' size for a main target like `target`.
    std::array<uint32_t, 2> reflectionSize(const gpu::Texture& target) const;
    void encodeReflection(gpu::CommandBuffer& commandBuffer, const ProceduralViewUniforms& mirrored,
                          const gpu::Texture& target);
    void ensureSceneDepth(const gpu::Texture& target, bool interpolating);
    void bindWorldResources(gpu::RenderCommandEncoder& encoder, const ProceduralViewUniforms& view,
                            bool mirrored) const;
    // The displacements the vertex stage moves plants (and style 15's filaments) by.
    std::span<const Float4> boundDisplacements() const;
    void bindDisplacements(gpu::RenderCommandEncoder& encoder) const;
    void drawRange(gpu::RenderCommandEncoder& encoder, ProceduralPassCulling::Draw draw) const;
    // Binds the scene mesh's records where the vertex stages read them: the
    // storage binding and vertex buffer 0 (ProceduralPipelines' attributes).
    void bindMesh(gpu::RenderCommandEncoder& encoder) const;
    // Draws spans of the mesh's chunked solid indices.
    void drawAll(gpu::RenderCommandEncoder& encoder, std::span<const ProceduralPassCulling::Draw> draws) const;
    // Draws a view's solid chunks: those without the ground's light with
    // `plain` (with `full` where there is none), then the others with `full`.
    void drawSolid(gpu::RenderCommandEncoder& encoder, const std::shared_ptr<gpu::RenderPipelineState>& plain,
                   const std::shared_ptr<gpu::RenderPipelineState>& full,
                   std::span<const ProceduralPassCulling::Draw> plainDraws,
                   std::span<const ProceduralPassCulling::Draw> groundDraws) const;
    void drawParticles(gpu::RenderCommandEncoder& encoder,
                       const std::shared_ptr<gpu::RenderPipelineState>& pipeline) const;
    void encodeTransparencyLayers(const ProceduralViewUniforms& view, const std::shared_ptr<gpu::Texture>& color,
                                  const std::shared_ptr<gpu::Texture>& depth, bool reflection,
                                  gpu::CommandBuffer& commandBuffer);
    // The materials the layers of the main view (or the reflection) draw, bit m for material m.
    uint32_t layeredMaterials(bool mainView) const;
    // A stable sort of the translucent parts into sorted_, allocation-free.
    void sortParts(Float4 eye, Float4 forward, bool nearerFirst);

    int style_ = 0;
    std::string title_;
    ProceduralFrameUniforms frameUniforms_;
    FlowFieldUniforms flowUniforms_;
    // The frame's pulse ring as the shaders' uniform block takes it: always the
    // eight slots, the ones a state lacks idle.
    std::array<ProceduralPulse, ProceduralMotionState::pulseSlots> pulseBlock_{};
    // The fragment stage's copy: the pulses that ring on the surfaces (ages
    // 0 … 3) first, in the ring's order, then ended ones, so the surfaces' loop
    // over them stops at the first ended one.
    std::array<ProceduralPulse, ProceduralMotionState::pulseSlots> ringingPulses_{};
    int lastFieldSteps_ = 0;
    float lastFieldSubstep_ = 0.0f;
    std::shared_ptr<gpu::Texture> reflectionColor_;
    std::shared_ptr<gpu::Texture> reflectionEdges_;   // the reflection as the water reads it
    std::shared_ptr<gpu::Texture> reflectionDepth_;
    std::shared_ptr<gpu::Texture> reducedScene_;
    bool sceneReduced_ = false;
    // Whether the last drawn frame left its picture in reducedScene_ for the
    // owner to bring up (ownPicture).
    bool pictureHandedOver_ = false;
    std::array<LayerTargets, 2> transparencyTargets_;
    gpu::ScissorRect layerExtent_{};
    std::vector<PWMeshRange> sorted_;
    std::vector<PWMeshRange> sortScratch_;
    ProceduralMotionState hybridState_;
    bool layered_ = false;
    VisualQualityTier geometryQuality_ = VisualQualityTier::standard;
    std::shared_ptr<const ProceduralPipelines> pipelines_;
    VisualMotionController motion_;
    ProceduralMotionState state_;
    std::array<std::shared_ptr<gpu::Texture>, 2> fields_;
    std::shared_ptr<PWSceneMesh> sceneMesh_;
    std::shared_ptr<gpu::Texture> shadowTexture_;
    // The casters at rest alone, where some caster moves under a sun that
    // stands still; none elsewhere.
    std::shared_ptr<gpu::Texture> restingShadow_;
    // The view the casters at rest were last drawn with; none before they are.
    std::optional<ProceduralViewUniforms> restingShadowLight_;
    std::shared_ptr<gpu::Texture> sceneDepth_;
    // The transported volume's light, one texel a density texel, worked out
    // each frame before the march reads it; none where the style marches none.
    std::shared_ptr<gpu::Texture> litVolume_;
    std::shared_ptr<gpu::Texture> reducedVolume_;
    std::shared_ptr<gpu::Texture> reducedStop_;
    std::unique_ptr<VolumetricSkyField> skyField_;
    std::unique_ptr<ProceduralHybridSimulation> hybrid_;
    std::unique_ptr<FlowFieldEngine> projectedFlow_;
    int fieldIndex_ = 0;
    bool fieldInitialized_ = false;
    float detail_ = 1.0f;
    int particleCount_ = 0;
    bool needsField_ = false;
    std::shared_ptr<gpu::Texture> pendingField_;
    std::unique_ptr<ProceduralPassCulling> culling_;
};

} // namespace velorama

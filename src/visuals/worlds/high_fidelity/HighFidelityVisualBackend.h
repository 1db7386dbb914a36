#pragma once

// The renderer of the seven high-fidelity simulation worlds (aurora-loom,
// worldheart, obsidian-dunes, eclipse-reservoir, mirror-monsoon,
// basalt-pilgrimage, umbra-membrane). Each is a music-driven GPU simulation:
// an XPBD cloth (the two fabric worlds), a particle matter field sorted into a
// spatial grid, a material surface field, a luminous volume with its velocity
// volume, a projected water field and a retained 60 Hz water surface where
// the world has water, then a scene pass and a temporal resolve into the
// target, with an optional export of depth, motion and a reactive mask.
//
// The world's manifest decides which simulation passes run (through its render
// graph); the quality budget how large they are. Every GPU state lives in A/B
// pairs whose read index flips as a pass writes the other element. Every frame
// passes one 368-byte HighFidelityUniforms block by value to every pass.
//
// Construction throws GeneratedVisualBackendError and builds nothing partly:
// resourceAllocation "unsupported high-fidelity visual" before any GPU work
// for a world outside the seven, the texts of the resource table for the
// rest; missingShader from the pipeline set or the flow field's library.
// Main thread only.

#include "model/catalog/VisualSystemID.h"
#include "model/performance/RenderSceneSettings.h"
#include "rendering/FluidFieldDetail.h"
#include "visuals/framework/Float4.h"
#include "visuals/framework/FlowFieldUniforms.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/SignatureCueState.h"
#include "visuals/framework/VisualAftermathState.h"
#include "visuals/worlds/high_fidelity/HighFidelityCameraPose.h"
#include "visuals/worlds/high_fidelity/HighFidelityManifest.h"
#include "visuals/worlds/high_fidelity/HighFidelityMusicActuator.h"
#include "visuals/worlds/high_fidelity/HighFidelityQualityBudget.h"
#include "visuals/worlds/high_fidelity/HighFidelityRenderGraph.h"
#include "visuals/worlds/high_fidelity/HighFidelityRenderingFeatures.h"
#include "visuals/worlds/high_fidelity/HighFidelityUniforms.h"
#include "visuals/worlds/high_fidelity/MusicalForceMemory.h"
#include "visuals/worlds/high_fidelity/MusicalSourceLayer.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace velorama {

namespace gpu {
class Buffer;
class ComputeCommandEncoder;
class ComputePipelineState;
class RenderPipelineState;
}

class FlowFieldEngine;
class GeneratedVisualPipelineLibrary;
class SourcedWorldAssets;
class VisualGPUUploadPool;

// The 32-bit triangle list of a columns × rows point grid: two triangles per
// cell, (i, i + columns, i + 1) and (i + 1, i + columns, i + columns + 1),
// row by row; empty when either count is below 2.
std::vector<uint32_t> makeClothIndices(int64_t columns, int64_t rows);

class HighFidelityVisualBackend final : public GeneratedVisualBackend {
public:
    // The seven worlds, and the three with a projected water field.
    static const std::set<VisualSystemID>& supportedSystems();
    static const std::set<VisualSystemID>& projectedWaterSystems();
    // 0 aurora-loom … 6 umbra-membrane; -1 for any other world.
    static int worldIndex(const VisualSystemID& world);

    // `pipelines`: the output's shared library; made anew from the device when
    // absent (the Craft renderer's path). `shaderFolder`: the shipped shaders
    // when absent.
    HighFidelityVisualBackend(gpu::Device& device, VisualSystemID world, VisualQualityTier quality,
                              FluidFieldDetail fluidDetail,
                              std::shared_ptr<GeneratedVisualPipelineLibrary> pipelines,
                              HighFidelityRenderingFeatures features,
                              const std::optional<RenderSceneSettings>& settings, const Clock& clock = systemClock(),
                              const std::optional<std::filesystem::path>& shaderFolder = std::nullopt);
    ~HighFidelityVisualBackend() override;

    std::shared_ptr<const VisualMotionSnapshot> motionSnapshot() const override;
    std::optional<HighFidelityJourneyState> journeyState() const override { return journeyState_; }
    std::optional<VisualTemporalGeometry> exportedTemporalGeometry() const override;
    // At the economy tier, for an owner that accepts it, the resolved reduced
    // scene is the frame's picture: the owner's filtered read brings it up,
    // and the full-size upsample pass is not drawn.
    bool leftTargetAlone() const override { return pictureHandedOver_; }
    std::shared_ptr<gpu::Texture> ownPicture() const override
    {
        return pictureHandedOver_ ? resolvedTexture_ : nullptr;
    }

    void trigger(PerformanceArcState cue) override;
    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double time, double deltaTime) override;

    // What the world was built with, for the output and tests.
    const HighFidelityQualityBudget& budget() const { return budget_; }
    const HighFidelityRenderGraph& graph() const { return graph_; }
    const HighFidelityManifest& manifest() const { return manifest_; }
    HighFidelityRenderingFeatures renderingFeatures() const { return features_; }
    int worldIndex() const { return world_; }
    bool rendersSceneGeometry() const { return sceneGeometry_; }
    // Whether the world wants a musical source layer (obsidian-dunes and
    // basalt-pilgrimage unless supporting objects are switched off), and the
    // layer's texture once it has one (nothing until the layer is built).
    bool wantsSourceLayer() const { return wantsSourceLayer_; }
    // Null until the layer has drawn its first frame, and for a world without one.
    std::shared_ptr<gpu::Texture> sourceLayerTexture() const { return sourceLayer_ ? sourceLayer_->texture() : nullptr; }
    const FlowFieldEngine* projectedWaterField() const { return projectedWaterField_.get(); }
    const std::shared_ptr<gpu::Texture>& earthLandMask() const { return earthLandMask_; }
    const std::shared_ptr<gpu::Texture>& basaltMaterialTexture() const { return basaltMaterialTexture_; }
    const std::shared_ptr<gpu::Texture>& neutralProjectedWater() const { return neutralProjectedWater_; }
    uint32_t clothIndexCount() const { return clothIndexCount_; }
    const std::shared_ptr<gpu::Buffer>& clothIndexBuffer() const { return clothIndexBuffer_; }
    const std::shared_ptr<gpu::Buffer>& actuatorBuffer() const { return actuatorBuffer_; }
    // The per-frame force bus pool; nothing before the first frame.
    const VisualGPUUploadPool* runtimeUploads() const { return runtimeUploads_.get(); }

    // The retained state the tests and the frame read.
    struct Drives {
        float build = 0.0f, impact = 0.0f, release = 0.0f, sustained = 0.0f, echo = 0.0f;
        bool operator==(const Drives&) const = default;
    };
    Drives drives() const { return drives_; }
    void setDrives(const Drives& drives) { drives_ = drives; }
    const SignatureCueState& signatureCue() const { return signatureCue_; }
    const VisualAftermathState& musicalEvent() const { return musicalEvent_; }
    float cameraProgress() const { return cameraProgress_; }
    float globeRotation() const { return globeRotation_; }
    uint64_t seed() const { return seed_; }
    bool historyValid() const { return historyValid_; }
    bool needsInitialization() const { return needsInitialization_; }
    float particleDrawFraction() const { return particleDrawFraction_; }
    const HighFidelityCameraPose& previousCamera() const { return previousCamera_; }
    int clothReadIndex() const { return clothReadIndex_; }
    int particleReadIndex() const { return particleReadIndex_; }
    int materialReadIndex() const { return materialReadIndex_; }
    int volumeReadIndex() const { return volumeReadIndex_; }
    int waterSurfaceIndex() const { return waterSurfaceIndex_; }
    float waterSurfaceAccumulator() const { return waterSurfaceAccumulator_; }
    bool waterSurfaceNeedsReset() const { return waterSurfaceNeedsReset_; }
    const std::shared_ptr<gpu::Texture>& sceneTexture() const { return sceneTexture_; }
    const std::shared_ptr<gpu::Texture>& geometryTexture() const { return geometryTexture_; }
    // The resolved picture of a reduced scene; none while the scene is the target's size.
    const std::shared_ptr<gpu::Texture>& resolvedTexture() const { return resolvedTexture_; }
    // The size the scene is drawn at for a target of `width` x `height`: the
    // target's own, except at the economy tier, where the scene's pixels are
    // most of a frame's cost on a software rasteriser and its content (skies,
    // water, glass, fog, a globe seen whole) is soft enough to be brought up
    // by the resolve: there reducedSceneSize's.
    std::array<uint32_t, 2> sceneSizeFor(uint32_t width, uint32_t height) const;
    // The block the last frame passed to its passes.
    const HighFidelityUniforms& lastUniforms() const { return lastUniforms_; }

    // Pure pieces of the frame, for the frame and its tests.
    HighFidelityUniforms makeUniforms(const VisualFrameInput& input, const HighFidelityForceBus& actuators,
                                      uint32_t width, uint32_t height, Float4 bands, Float4 pulses,
                                      Float4 forceSummary, float level, float time, float h,
                                      const HighFidelityCameraPose& camera) const;
    FlowFieldUniforms makeWaterFieldUniforms(const VisualFrameInput& input, Float4 bands, Float4 pulses, float level,
                                             float time, float h, uint32_t width, uint32_t height) const;
    // The lane 9 and lane 11 values of the world from the frame's named parameters.
    Float4 materialParameters(const VisualFrameInput& input) const;
    Float4 worldDynamics(const VisualFrameInput& input) const;

protected:
    void resetState(uint64_t seed) override;
    void restoreState(const VisualMotionSnapshot& snapshot) override;

private:
    void prepareFrameTextures(const gpu::Texture& target);
    void advanceSignatureCue(const VisualFrameInput& input, float dt, float level);
    void writeActuators(const HighFidelityForceBus& actuators, gpu::CommandBuffer& commandBuffer);

    void encodeInitialization(const HighFidelityUniforms& uniforms, gpu::CommandBuffer& commandBuffer);
    // Into the pass that just wrote the material field: the current field's
    // cell states into their texture, after a barrier.
    void copyMaterialState(gpu::ComputeCommandEncoder& encoder);
    void encodeSimulation(const HighFidelityUniforms& uniforms, gpu::CommandBuffer& commandBuffer);
    void encodeWaterSurface(const HighFidelityUniforms& uniforms, gpu::CommandBuffer& commandBuffer);
    void encodeScene(const VisualFrameInput& input, const HighFidelityUniforms& uniforms,
                     const std::shared_ptr<gpu::Texture>& flow, gpu::CommandBuffer& commandBuffer);
    void encodeTemporalResolve(const HighFidelityUniforms& uniforms, const std::shared_ptr<gpu::Texture>& target,
                               gpu::CommandBuffer& commandBuffer);
    void bindClothResources(gpu::ComputeCommandEncoder& encoder, const HighFidelityUniforms& uniforms);
    void bindMaterialResources(gpu::ComputeCommandEncoder& encoder, const HighFidelityUniforms& uniforms);
    void bindParticleResources(gpu::ComputeCommandEncoder& encoder, const HighFidelityUniforms& uniforms);

    int world_ = -1;
    HighFidelityManifest manifest_;
    HighFidelityRenderingFeatures features_;
    HighFidelityQualityBudget budget_;
    HighFidelityRenderGraph graph_;
    bool sceneGeometry_ = false;
    bool retainsWaterSurface_ = false;
    bool simulatesSurface_ = false;
    std::string sceneLabel_;

    std::unique_ptr<SourcedWorldAssets> worldAssets_;
    bool wantsSourceLayer_ = false;
    std::unique_ptr<MusicalSourceLayer> sourceLayer_;
    std::unique_ptr<VisualGPUUploadPool> runtimeUploads_;
    std::unique_ptr<FlowFieldEngine> projectedWaterField_;

    std::shared_ptr<gpu::ComputePipelineState> clothInitialize_, clothIntegrate_, clothConstraint_;
    std::shared_ptr<gpu::ComputePipelineState> particleInitialize_, gridClear_, gridBuild_, particleUpdate_;
    std::shared_ptr<gpu::ComputePipelineState> surfaceInitialize_, surfaceUpdate_, volumeUpdate_;
    std::shared_ptr<gpu::ComputePipelineState> waterSurfaceUpdate_, materialState_, volumeViewLight_, volumeSceneLight_;
    std::shared_ptr<gpu::RenderPipelineState> auroraBackground_, worldheartRender_, cinematicWorldRender_;
    std::shared_ptr<gpu::RenderPipelineState> clothRender_, particleRender_, temporalResolve_;
    // The economy's: brings the picture resolved at a reduced scene's size up to the target.
    std::shared_ptr<gpu::RenderPipelineState> resolveUpsample_;
    // Whether the resolve blends the history in (the economy's keeps none, and
    // without scene geometry it does not read it at all).
    bool resolveReadsHistory_ = true;

    std::array<std::shared_ptr<gpu::Buffer>, 2> clothBuffers_;
    std::shared_ptr<gpu::Buffer> clothConstraintLambdas_;
    std::shared_ptr<gpu::Buffer> clothIndexBuffer_;
    uint32_t clothIndexCount_ = 0;
    std::array<std::shared_ptr<gpu::Buffer>, 2> particleBuffers_;
    std::shared_ptr<gpu::Buffer> gridHeads_, particleNext_;
    // The current particle positions, copied by the grid build for the
    // step's neighbour walk (128 particles a row).
    std::shared_ptr<gpu::Texture> particlePositions_;
    std::array<std::shared_ptr<gpu::Buffer>, 2> materialBuffers_;
    // The current material field's cell states, copied by each pass that
    // writes the field, for the scene to fetch (material worlds only).
    std::shared_ptr<gpu::Texture> materialStateTexture_;
    std::shared_ptr<gpu::Buffer> actuatorBuffer_;
    std::array<std::shared_ptr<gpu::Texture>, 2> volumeTextures_, volumeVelocityTextures_;
    // The globe's and the cinematic worlds' light of the current volume
    // along the view: a screen grid three times the volume's across, each
    // texel integrated out to one of sceneLightSlices distances, four bytes
    // a texel (none in the fabric worlds).
    static constexpr int32_t sceneLightSlices = 16;
    std::shared_ptr<gpu::Texture> volumeSceneLightTexture_;
    std::shared_ptr<gpu::Texture> neutralProjectedWater_, earthLandMask_, basaltMaterialTexture_;
    std::array<std::shared_ptr<gpu::Texture>, 2> waterSurfaces_;

    // The scene is drawn into one and read as the history from the other;
    // they trade places after every resolve. At the economy tier they (and
    // the geometry, its export and the source layer) may be smaller than the
    // target (sceneSizeFor): the resolve then draws into resolvedTexture_,
    // of the scene's size, and the upsample brings that up to the target,
    // unless the owner reads that picture itself (pictureHandedOver_).
    std::shared_ptr<gpu::Texture> sceneTexture_, historyTexture_, resolvedTexture_;
    bool pictureHandedOver_ = false;
    // The target size the frame textures were made for.
    std::array<uint32_t, 2> preparedTarget_{};
    // The fabric worlds' sky: the luminous volume's light along the view, on
    // a grid an eighth of the target's size at 1280 x 720, gathered by the
    // volume pass for the sky's pixels to read filtered (none in the others).
    std::shared_ptr<gpu::Texture> volumeViewLightTexture_;
    std::shared_ptr<gpu::Texture> geometryTexture_;
    std::optional<VisualTemporalGeometry> exportedGeometry_;

    int clothReadIndex_ = 0, particleReadIndex_ = 0, materialReadIndex_ = 0, volumeReadIndex_ = 0;
    int waterSurfaceIndex_ = 0;
    bool waterSurfaceNeedsReset_ = true;
    float waterSurfaceAccumulator_ = 0.0f;
    bool needsInitialization_ = true;
    bool historyValid_ = false;
    uint64_t seed_ = 0x4155524F5241ull;
    float cameraProgress_ = 0.0f;
    float globeRotation_ = 0.0f;
    VisualAftermathState musicalEvent_;
    SignatureCueState signatureCue_;
    HighFidelityJourneyState journeyState_;
    HighFidelityCameraPose previousCamera_{{0.0f, 0.34f, 4.0f}, {0.0f, 0.0f, 0.0f}, 0.0f};
    Drives drives_;
    MusicalForceMemory forceMemory_;
    float particleDrawFraction_ = 1.0f;
    Float4 previousSceneControls_;
    float previousJourneyProgress_ = 0.0f;
    HighFidelityUniforms lastUniforms_;
};

} // namespace velorama

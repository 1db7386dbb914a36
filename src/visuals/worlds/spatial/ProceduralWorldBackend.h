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
// Main thread only, like every world backend.

#include "model/performance/RenderSceneSettings.h"
#include "rendering/FluidFieldDetail.h"
#include "visuals/framework/FlowFieldEngine.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/ProceduralMotionState.h"
#include "visuals/framework/VisualMotionController.h"
#include "visuals/worlds/spatial/ProceduralHybridSimulation.h"
#include "visuals/worlds/spatial/ProceduralPipelines.h"
#include "visuals/worlds/spatial/ProceduralViewUniforms.h"
#include "visuals/worlds/spatial/PWSceneMesh.h"
#include "visuals/worlds/spatial/VolumetricSkyField.h"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>

namespace velorama {

class ProceduralWorldBackend final : public GeneratedVisualBackend {
public:
    // What the preparation worker builds ahead of the main thread.
    struct PreparedAssets {
        int style = -1;
        bool highDetail = false;
        std::shared_ptr<const ProceduralPipelines> pipelines;
        std::shared_ptr<PWSceneMesh> sceneMesh;
    };

    // Builds the style's set and scene mesh (the slow part of showing a world)
    // through the shared caches; any thread. Throws as construction does.
    static PreparedAssets prepareAssets(gpu::Device& device, const VisualSystemID& world,
                                        const RenderSceneSettings& settings,
                                        const std::optional<std::filesystem::path>& shaders = std::nullopt);

    // Throws GeneratedVisualBackendError: resourceAllocation "unknown procedural
    // world" (before any GPU object), "procedural shadow map", "compact
    // procedural field" or the flow solver's texts; the pipeline set's, the
    // sky's, the hybrid medium's and the mesh's failures pass through. `prepared` (when it matches
    // the style and detail) skips the compile and the mesh build.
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
    void trigger(PerformanceArcState cue) override;
    // Drawing arrives with the worlds' render passes; until then a frame draws nothing.
    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double time, double deltaTime) override;

    // The frame's 240-byte view block for a target of `aspect` (width / height).
    ProceduralViewUniforms makeViewUniforms(float aspect) const;

    // Whether any translucent part of the mesh is of material 4 or 8, so the
    // transparency layers run.
    bool hasLayeredTranslucency() const;

    int style() const { return style_; }
    VisualQualityTier geometryQuality() const { return geometryQuality_; }
    float detail() const { return detail_; }
    int particleCount() const { return particleCount_; }
    bool needsField() const { return needsField_; }
    bool fieldInitialized() const { return fieldInitialized_; }
    int fieldIndex() const { return fieldIndex_; }
    const std::array<std::shared_ptr<gpu::Texture>, 2>& fields() const { return fields_; }
    const std::shared_ptr<gpu::Texture>& pendingField() const { return pendingField_; }
    const std::shared_ptr<gpu::Texture>& shadowTexture() const { return shadowTexture_; }
    const std::shared_ptr<const ProceduralPipelines>& pipelines() const { return pipelines_; }
    const std::shared_ptr<PWSceneMesh>& sceneMesh() const { return sceneMesh_; }
    const VolumetricSkyField& skyField() const { return *skyField_; }
    const ProceduralHybridSimulation& hybrid() const { return *hybrid_; }
    FlowFieldEngine* projectedFlow() const { return projectedFlow_.get(); }
    const ProceduralMotionState& state() const { return state_; }

    // The particle count of a style at a particle detail.
    static int particleCountFor(int style, RenderDetail particles);

protected:
    void resetState(uint64_t seed) override;
    void restoreState(const VisualMotionSnapshot& snapshot) override;

private:
    int style_ = 0;
    VisualQualityTier geometryQuality_ = VisualQualityTier::standard;
    std::shared_ptr<const ProceduralPipelines> pipelines_;
    VisualMotionController motion_;
    ProceduralMotionState state_;
    std::array<std::shared_ptr<gpu::Texture>, 2> fields_;
    std::shared_ptr<PWSceneMesh> sceneMesh_;
    std::shared_ptr<gpu::Texture> shadowTexture_;
    std::shared_ptr<gpu::Texture> sceneDepth_;
    std::unique_ptr<VolumetricSkyField> skyField_;
    std::unique_ptr<ProceduralHybridSimulation> hybrid_;
    std::unique_ptr<FlowFieldEngine> projectedFlow_;
    int fieldIndex_ = 0;
    bool fieldInitialized_ = false;
    float detail_ = 1.0f;
    int particleCount_ = 0;
    bool needsField_ = false;
    std::shared_ptr<gpu::Texture> pendingField_;
};

} // namespace velorama

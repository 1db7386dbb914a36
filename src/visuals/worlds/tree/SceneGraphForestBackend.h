#pragma once

// A small music-driven forest drawn through the 3-D scene layer: the ten trees
// of the tree world's placements, each built from instanced part meshes (bark
// and crowns of one generated tree), a spiral of undergrowth (ferns and
// stones), two dozen falling leaves and a sky dome, lit by a sun, a fill and a
// rim light under a day cycle that follows the journey's progress, with wind
// sway driven by a slow audio envelope.
//
// Nothing in the application constructs it; tests and benchmarks do. Every
// frame rewrites the scene's colours, intensities, transforms, draw counts and
// instance matrices from scratch; only the phase, the envelope and the motion
// controller carry over. encode never throws: without a target, or when the
// scene cannot be drawn, the frame draws nothing. Main thread only.

#include "model/performance/RenderSceneSettings.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/VisualMotionController.h"
#include "visuals/scene3d/Scene3D.h"
#include "visuals/scene3d/Scene3DRenderer.h"
#include "visuals/worlds/tree/SourcedAudioEnvelope.h"

#include <memory>
#include <optional>
#include <vector>

namespace velorama {

class SceneGraphForestBackend final : public GeneratedVisualBackend {
public:
    static constexpr size_t treeInstanceCount = 10;
    static constexpr size_t undergrowthInstanceCount = 30;
    static constexpr size_t leafInstanceCount = 24;

    // Builds the scene for the tree world's identifier. Throws
    // GeneratedVisualBackendError (missingShader) when the 3-D scene layer's
    // shaders are missing.
    SceneGraphForestBackend(gpu::Device& device, VisualQualityTier quality,
                            std::optional<ForestRenderingSettings> settings = ForestRenderingSettings{},
                            const Clock& clock = systemClock());
    ~SceneGraphForestBackend() override;

    std::shared_ptr<const VisualMotionSnapshot> motionSnapshot() const override;
    std::optional<HighFidelityJourneyState> journeyState() const override { return motion_.journeyState(); }
    bool requiresPresentationYFlip() const override { return requiresPresentationYFlip_; }
    void trigger(PerformanceArcState cue) override { motion_.trigger(cue); }

    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double time, double deltaTime) override;

    // State, for tests and benchmarks.
    float phase() const { return phase_; }
    uint64_t seed() const { return seed_; }
    const SourcedAudioEnvelope& audioEnvelope() const { return audioEnvelope_; }
    const std::optional<ForestRenderingSettings>& settings() const { return settings_; }
    const Scene3DRenderer& renderer() const { return *renderer_; }
    const Scene3D& scene() const { return scene_; }
    const Scene3DCamera& camera() const { return camera_; }
    const Scene3DDirectionalLight& sun() const { return *sun_; }
    const Scene3DDirectionalLight& fill() const { return *fill_; }
    const Scene3DDirectionalLight& rim() const { return *rim_; }
    const std::vector<std::shared_ptr<Scene3DMesh>>& treeParts() const { return treeParts_; }
    const std::vector<std::shared_ptr<Scene3DMesh>>& undergrowth() const { return undergrowth_; }
    const Scene3DMesh& leaves() const { return *leaves_; }
    const Scene3DMesh& sky() const { return *sky_; }
    const Scene3DMaterial& skyMaterial() const { return *skyMaterial_; }
    const Scene3DMaterial& leafMaterial() const { return *leafMaterial_; }

protected:
    void resetState(uint64_t seed) override;
    void restoreState(const VisualMotionSnapshot& snapshot) override;

private:
    bool requiresPresentationYFlip_ = true;
    VisualMotionController motion_;
    std::optional<ForestRenderingSettings> settings_;
    std::unique_ptr<Scene3DRenderer> renderer_;
    Scene3D scene_;
    std::shared_ptr<Scene3DMesh> sky_;
    std::shared_ptr<Scene3DMaterial> skyMaterial_;
    Scene3DCamera camera_;
    std::shared_ptr<Scene3DDirectionalLight> sun_;
    std::shared_ptr<Scene3DDirectionalLight> fill_;
    std::shared_ptr<Scene3DDirectionalLight> rim_;
    std::vector<std::shared_ptr<Scene3DMesh>> treeParts_;
    std::vector<std::shared_ptr<Scene3DMesh>> undergrowth_;
    std::shared_ptr<Scene3DMesh> leaves_;
    std::shared_ptr<Scene3DMaterial> leafMaterial_;
    SourcedAudioEnvelope audioEnvelope_;
    float phase_ = 0.0f;
    uint64_t seed_ = 1;
};

} // namespace velorama

#pragma once

// Seventeen authored worlds played with a high-fidelity enhancement on top.
// The wrapper lets the world's own renderer (the base, a particle or fragment
// backend) draw into an offscreen HDR texture, then advances a music-driven
// luminous volume and a material surface field under the frame's localized
// forces, gathers their smooth light once a frame (lightTexture) and
// composites it, with each look's own accents, over the base picture into the
// real target. A look whose accents do not read the base picture only adds to
// it: its base draws straight into the target and the composite is blended
// onto it, which spares a full-size read and write of the picture.
//
// One simulation step of the wrapper is one step of the base: the wrapper's
// encode calls the base's encode directly, so the base's own driver is never
// used. The world's state (snapshot, journey, reset seed, restore) belongs to
// the base; the enhancement keeps its own volume and material across restores.
// Main thread only.

#include "model/catalog/VisualSystemID.h"
#include "model/performance/RenderSceneSettings.h"
#include "visuals/framework/Float4.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/worlds/high_fidelity/HighFidelityMusicActuator.h"
#include "visuals/worlds/high_fidelity/HighFidelityQualityBudget.h"
#include "visuals/worlds/high_fidelity/HighFidelityUniforms.h"

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace velorama {

namespace gpu {
class Buffer;
class ComputePipelineState;
class RenderPipelineState;
}

class VisualGPUUploadPool;

class HighFidelitySceneAugmentedBackend final : public GeneratedVisualBackend {
public:
    // The worlds this wrapper plays: seven with the older "local.velorama.visual." prefix, ten newer ones.
    static const std::set<VisualSystemID>& supportedSystems();
    // The look code lane 0 w carries: 2 … 20 by world, 2 for any other.
    static int sceneStyle(const VisualSystemID& world);
    // Whether a look's accents read the base picture (winter wonderland's snow
    // by its light, molten overhang's and tidal horizon's bent reads), so its
    // base is drawn offscreen; every other look's base is drawn in the target.
    static bool readsBasePicture(int style);
    // Lane 9: the world's material parameters from the frame's named parameters.
    static Float4 materialVector(const VisualSystemID& world, const std::map<std::string, double>& parameters,
                                 Float4 bands);

    // Throws GeneratedVisualBackendError: missingShader "high-fidelity legacy
    // enhancement", resourceAllocation "legacy high-fidelity enhancement
    // resources" or "scene augmentation material fields"; compile errors pass on.
    // Without settings the budget is that of full detail (a 96 × 54 surface).
    HighFidelitySceneAugmentedBackend(gpu::Device& device, std::unique_ptr<GeneratedVisualBackend> base,
                                      VisualSystemID world, VisualQualityTier quality,
                                      const std::optional<RenderSceneSettings>& settings = std::nullopt,
                                      const Clock& clock = systemClock());
    ~HighFidelitySceneAugmentedBackend() override;

    const GeneratedVisualBackend& base() const { return *base_; }
    const HighFidelityQualityBudget& budget() const { return budget_; }
    size_t materialFieldBytes() const { return materialFieldBytes_; }
    bool volumeValid() const { return volumeValid_; }
    int volumeReadIndex() const { return volumeReadIndex_; }
    int materialReadIndex() const { return materialReadIndex_; }
    Float4 drives() const { return {buildDrive_, impactDrive_, releaseDrive_, 0.0f}; }
    // The base's own picture for a look that reads it; none for the others.
    const std::shared_ptr<gpu::Texture>& baseTexture() const { return baseTexture_; }
    // The smooth part of what the composite adds (chiefly the march through the
    // volume and the forces' glow), gathered by the light pass and read
    // filtered: at the economy tier on a grid of the volume's width and height
    // times economyLightScale, at every other tier one texel per pixel of the
    // target, where it is what a march at each pixel gives.
    const std::shared_ptr<gpu::Texture>& lightTexture() const { return lightTexture_; }
    static constexpr uint32_t economyLightScale = 5;

    // The uniform block of a frame: lanes as the shaders read them.
    HighFidelityUniforms makeUniforms(const VisualFrameInput& input, uint32_t width, uint32_t height, Float4 bands,
                                      Float4 pulses, float level, float dt) const;

    std::shared_ptr<const VisualMotionSnapshot> motionSnapshot() const override { return base_->motionSnapshot(); }
    std::optional<HighFidelityJourneyState> journeyState() const override { return base_->journeyState(); }
    // The composite hides the base's depth and exported geometry, and draws upright.
    std::optional<VisualTemporalGeometry> exportedTemporalGeometry() const override { return std::nullopt; }
    std::shared_ptr<gpu::Texture> sceneDepthTexture() const override { return nullptr; }
    bool requiresPresentationYFlip() const override { return false; }

    void trigger(PerformanceArcState cue) override;
    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double time, double deltaTime) override;

protected:
    void resetState(uint64_t seed) override;
    void restoreState(const VisualMotionSnapshot& snapshot) override { base_->restore(snapshot); }

private:
    void prepareFrameTextures(const gpu::Texture& target);
    void encodeMaterialInitialization(gpu::CommandBuffer& commandBuffer, const HighFidelityUniforms& uniforms);
    void encodeMaterialTransport(gpu::CommandBuffer& commandBuffer, const HighFidelityUniforms& uniforms);
    void encodeVolume(gpu::CommandBuffer& commandBuffer, const HighFidelityUniforms& uniforms, bool drawing);
    void encodeComposite(const std::shared_ptr<gpu::Texture>& target, gpu::CommandBuffer& commandBuffer,
                         const HighFidelityUniforms& uniforms);

    std::unique_ptr<VisualGPUUploadPool> runtimeUploads_;
    std::unique_ptr<GeneratedVisualBackend> base_;
    HighFidelityQualityBudget budget_;
    std::shared_ptr<gpu::ComputePipelineState> volumeUpdate_, surfaceInitialize_, surfaceUpdate_, light_;
    std::shared_ptr<gpu::RenderPipelineState> composite_;
    std::array<std::shared_ptr<gpu::Texture>, 2> volumeTextures_;
    std::array<std::shared_ptr<gpu::Texture>, 2> volumeVelocityTextures_;
    std::array<std::shared_ptr<gpu::Buffer>, 2> materialBuffers_;
    std::shared_ptr<gpu::Buffer> actuatorBuffer_;
    size_t materialFieldBytes_ = 0;
    int volumeReadIndex_ = 0;
    bool volumeValid_ = false;
    int materialReadIndex_ = 0;
    bool materialNeedsInitialization_ = true;
    float elapsed_ = 0.0f;
    float buildDrive_ = 0.0f, impactDrive_ = 0.0f, releaseDrive_ = 0.0f;
    std::shared_ptr<gpu::Texture> baseTexture_;
    std::shared_ptr<gpu::Texture> lightTexture_;
    // The current material cells' state, one texel per cell, written by the light pass.
    std::shared_ptr<gpu::Texture> materialStateTexture_;
    // Fixed per world, so a frame builds no strings.
    int style_ = 2;
    bool readsBase_ = false;
    bool transportsMaterial_ = false;
    std::string compositeLabel_;
};

} // namespace velorama

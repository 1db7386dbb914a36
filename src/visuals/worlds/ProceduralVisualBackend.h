#pragma once

// The full-screen procedural worlds: each one fragment shader of its own
// (vrama_ + the slug, hyphens as underscores) fed every frame with the
// 448-byte uniform block of 28 lanes built here from the music, the clock,
// the performer's parameters and the music-to-motion controller. Some worlds
// add a layer: a persistent flow field the fragment samples, tidal clouds and
// stars (tidal horizon), persistent plasma tracers (electric veins).
//
// Lanes of the block (x y z w):
//   L0  detail scales: simulation, particles, atmosphere, geometry
//   L1  aftermath origin        L2  aftermath timing
//   L3  signature cue: age, strength, kind, tension
//   L4  time, motion step, aspect, style
//   L5  bands                   L6  intensity, A, B, "cameraMotion"
//   L7  drop, build, breakdown drives, "trails"
//   L8  2·scale, 2·D, 2·E, F    L9  rhythm lane
//   L10 activity, peak drive, arc level, arc progress
//   L11 beat, bar, phrase phase, clock confidence
//   L12…L18 motion lanes 0…6    L19 band drive × gate   L20 rhythm drive × gate
//   L21 arc drive × presence    L22 structure drive × presence   L23 dynamics timing
//   L24 parameter group G       L25 group H (sweep, swimmer)
//   L26 journey lane (the worlds that draw their journey)   L27 electric veins: size, tracers
//
// Fragment bindings of the world pass: uniform blocks 0 (the lanes), 2 (the
// twelve pulses) and 4 (material); storage buffers 1 (signal history: 128
// waveform samples, 64 spectrum bins, 32 rows of 128 past waveform samples),
// 3 (80 tentacle joints) and 5 (the pulses' rings by distance); textures 0
// flow, 1 clouds, 2 reef ground, 8 9 11 material, 10 sky.
//
// Main thread only. A frame allocates nothing but its pooled upload buffer.

#include "model/audio/PerformanceArcState.h"
#include "visuals/worlds/VisualCueDrives.h"
#include "model/performance/RenderSceneSettings.h"
#include "platform/gpu/PipelineDescriptors.h"
#include "rendering/FluidFieldDetail.h"
#include "visuals/framework/AbyssalLocomotionController.h"
#include "visuals/framework/FlowFieldUniforms.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/VisualAudioUniforms.h"
#include "visuals/framework/VisualGPUUploadPool.h"
#include "visuals/framework/VisualMotionController.h"
#include "visuals/worlds/ProceduralMeshLayer.h"
#include "visuals/worlds/PulseRingProfile.h"
#include "visuals/worlds/high_fidelity/MusicalSourceLayer.h"
#include "visuals/worlds/high_fidelity/SourcedWorldAssets.h"

#include <array>
#include <memory>
#include <optional>
#include <span>
#include <unordered_set>
#include <vector>

namespace velorama {

class FlowFieldEngine;
class GeneratedVisualPipelineLibrary;
struct ProceduralWorldEntry;

namespace gpu {
class Buffer;
class ComputePipelineState;
class RenderCommandEncoder;
class RenderPipelineState;
}

// The block every shader of a procedural frame reads (the flow field's layout).
using ProceduralUniforms = FlowFieldUniforms;

class ProceduralVisualBackend final : public GeneratedVisualBackend {
public:
    static constexpr int waveformSamples = 128;
    static constexpr int spectrumBins = 64;
    static constexpr int historyRows = 32;
    static constexpr int historyOffset = waveformSamples + spectrumBins;
    static constexpr int signalFloatCount = historyOffset + historyRows * waveformSamples;   // 4,288
    static constexpr float historyRowInterval = 1.0f / 30.0f;
    static constexpr int plasmaTracerCount = 768;
    static constexpr int plasmaTracerBytes = 64;
    static constexpr int tentacleJointCount = 80;

    // The 27 worlds and the 18 with a flow field (molten overhang included, which this backend never draws).
    static const std::unordered_set<VisualSystemID>& supportedSystemIDs();
    static const std::unordered_set<VisualSystemID>& flowFieldSystemIDs();
    // The world's own pipelines at a tier, in the order the backend asks for
    // them: the world's (at the economy tier its lighter copy), then, at the
    // economy tier, the copies for the rows above and below its band.
    // Throws missingShader when the world's fragment is not shipped.
    static std::vector<gpu::RenderPipelineDescriptor> ownPipelineDescriptors(const GeneratedVisualPipelineLibrary& library,
                                                                             const VisualSystemID& world,
                                                                             VisualQualityTier quality);

    struct CloudSize {
        int width = 0, height = 0;
        bool operator==(const CloudSize&) const = default;
    };
    static CloudSize tidalCloudHistorySize(double outputWidth, double outputHeight);
    // 256 × tier + 384.
    static int tidalStarCount(VisualQualityTier quality);
    // Whether a collection-review value asks for a single moon jelly.
    static bool isSingleJellyReview(const char* value);

    // Throws GeneratedVisualBackendError: resourceAllocation "an unsupported
    // procedural visual" (before any GPU work), missingShader for a world whose
    // fragment is not shipped, and the allocation failures of its resources.
    // Without a library it makes its own from the shipped shaders.
    ProceduralVisualBackend(gpu::Device& device, VisualSystemID systemID, VisualQualityTier quality,
                            FluidFieldDetail fluidDetail, std::shared_ptr<GeneratedVisualPipelineLibrary> library,
                            const std::optional<RenderSceneSettings>& rendering, double outputWidth,
                            double outputHeight, const Clock& clock = systemClock());
    ~ProceduralVisualBackend() override;

    std::shared_ptr<const VisualMotionSnapshot> motionSnapshot() const override;
    std::optional<HighFidelityJourneyState> journeyState() const override;
    void trigger(PerformanceArcState cue) override;
    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double time, double deltaTime) override;

    // State, for tests and diagnostics.
    using Drives = VisualCueDrives;
    const Drives& drives() const { return drives_; }
    const std::array<float, signalFloatCount>& signalSamples() const { return signalSamples_; }
    int historyHead() const { return historyHead_; }
    int historyCount() const { return historyCount_; }
    float vectorDynamicSweep() const { return vectorDynamicSweep_; }
    int tidalCloudIndex() const { return tidalCloudIndex_; }
    bool tidalCloudHistoryIsValid() const { return tidalCloudHistoryIsValid_; }
    uint64_t tidalCloudFrameCounter() const { return tidalCloudFrameCounter_; }
    bool plasmaTracersHaveState() const { return plasmaTracersHaveState_; }
    // L17 w of the block the last tracer update was given (1 seeds the tracers).
    float lastTracerSeedFlag() const { return lastTracerSeedFlag_; }
    bool jellyfishSinglePreview() const { return jellyfishSinglePreview_; }
    const ProceduralUniforms& lastUniforms() const { return uniforms_; }
    const FlowFieldEngine* flowField() const { return flowField_.get(); }
    const SourcedWorldAssets& worldAssets() const { return worldAssets_; }
    // Singularity bloom's fish and event horizon's rocks, unless the sourced
    // detail turns supporting objects off.
    const MusicalSourceLayer* sourceLayer() const { return sourceLayer_.get(); }
    const PulseRingProfile& ringProfile() const { return ringProfile_; }
    const std::array<std::shared_ptr<gpu::Texture>, 2>& tidalCloudTextures() const { return tidalCloudTextures_; }
    const std::shared_ptr<gpu::Buffer>& abyssalTentacleBuffer() const { return abyssalTentacleBuffer_; }
    ProceduralMeshLayer& meshLayer() { return *meshLayer_; }

    // The newest waveform and spectrum (shorter arrays are zero-filled) and,
    // once per 1/30 s of dt, one ring row; part of every frame.
    void updateSignalHistory(std::span<const float> waveform, std::span<const float> spectrum, float dt);

protected:
    void resetState(uint64_t seed) override;
    void restoreState(const VisualMotionSnapshot& snapshot) override;

private:
    float advanceVectorSweep(const VisualFrameInput& input, Float4 bands, float kick, float activity, float dt);
    void buildUniforms(const VisualFrameInput& input, const gpu::Texture* target, double time, float dt,
                       const VisualAudioUniforms& lanes, const VisualMotionLanes& motion, float sweep);
    void encodePlasmaTracerUpdate(const std::shared_ptr<gpu::Texture>& flow, gpu::CommandBuffer& commandBuffer);
    std::shared_ptr<gpu::Texture> encodeTidalClouds(gpu::CommandBuffer& commandBuffer);
    void drawWorld(gpu::RenderCommandEncoder& encoder, const gpu::Texture& target);
    VisualGPUUploadPool& proceduralUploads();
    // The last step of a drawn frame: the moon jellies and reef, or a world's indexed mesh.
    void encodeMeshLayer(const ProceduralUniforms& uniforms, const std::shared_ptr<gpu::Texture>& flow,
                         const std::shared_ptr<gpu::Texture>& target, gpu::CommandBuffer& commandBuffer);

    const ProceduralWorldEntry& entry_;
    SourcedWorldAssets worldAssets_;
    std::unique_ptr<MusicalSourceLayer> sourceLayer_;
    std::shared_ptr<GeneratedVisualPipelineLibrary> library_;
    std::shared_ptr<gpu::RenderPipelineState> pipeline_;
    std::shared_ptr<gpu::RenderPipelineState> tidalCloudPipeline_;
    std::shared_ptr<gpu::RenderPipelineState> tidalStarPipeline_;
    // At the economy tier some worlds draw the rows above and below a band
    // (a horizon, analog nightmare's entity, the helios disc, the storm's
    // bolts, the glass sheets' reach, the crown's sand) with lighter copies
    // that leave out what cannot reach those rows.
    std::shared_ptr<gpu::RenderPipelineState> abovePipeline_;
    std::shared_ptr<gpu::RenderPipelineState> belowPipeline_;
    std::array<std::shared_ptr<gpu::Texture>, 2> tidalCloudTextures_;
    std::shared_ptr<gpu::Buffer> plasmaTracerBuffer_;
    std::shared_ptr<gpu::ComputePipelineState> plasmaTracerUpdate_;
    std::shared_ptr<gpu::RenderPipelineState> plasmaTracerRender_;
    bool plasmaTracersHaveState_ = false;
    float lastTracerSeedFlag_ = 0.0f;
    bool jellyfishSinglePreview_ = false;
    std::unique_ptr<FlowFieldEngine> flowField_;
    std::shared_ptr<gpu::Texture> neutralStateTexture_;
    VisualMotionController motionController_;
    AbyssalLocomotionController abyssalLocomotion_;
    std::shared_ptr<gpu::Buffer> abyssalTentacleBuffer_;
    std::unique_ptr<ProceduralMeshLayer> meshLayer_;
    std::unique_ptr<VisualGPUUploadPool> proceduralUploads_;
    size_t signalBufferLength_ = 0;

    Drives drives_;
    float vectorDynamicSweep_ = 0.0f;
    std::array<float, signalFloatCount> signalSamples_{};
    int signalBufferIndex_ = 0;
    int historyHead_ = 0;
    int historyCount_ = 0;
    float historyAccumulator_ = 0.0f;
    int tidalCloudIndex_ = 0;
    bool tidalCloudHistoryIsValid_ = false;
    uint64_t tidalCloudFrameCounter_ = 0;
    ProceduralUniforms uniforms_{};
    PulseRingProfile ringProfile_;
};

// The factory's hook: a backend for the identifiers of
// ProceduralVisualBackend::supportedSystemIDs, nothing for any other world.
std::unique_ptr<GeneratedVisualBackend> makeProceduralVisualBackend(
    gpu::Device& device, const VisualSystemID& systemID, VisualQualityTier quality, FluidFieldDetail fluidDetail,
    std::shared_ptr<GeneratedVisualPipelineLibrary> library, const std::optional<RenderSceneSettings>& rendering,
    double outputWidth, double outputHeight, const Clock& clock = systemClock());

} // namespace velorama

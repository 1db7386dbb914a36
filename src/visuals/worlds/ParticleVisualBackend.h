#pragma once

// The eight GPU particle worlds. A population lives only on the GPU in two
// ping-pong buffers of 64-byte records: a kernel seeds it, a second advances
// it once per frame (also on simulation-only frames), and a render pass draws
// it additively over a full-screen background; molten overhang splats its
// particles into a density target of at most 1280 × 720 and composites that
// into molten rock before its spray pass. Storm, genesis and molten worlds
// carry a persistent flow field.
//
// The 448-byte block (28 lanes, x y z w) every stage reads:
//   L0  detail scales: simulation, particles, atmosphere, geometry
//   L1  aftermath origin        L2  aftermath timing
//   L3  signature cue: age, strength, kind, tension
//   L4  time, motion step, particle count, world code
//   L5  bands                   L6  intensity, A, B, C
//   L7  drop, build, breakdown drives, "trails"
//   L8  2·scale, 2·D, 2·E, F    L9  rhythm lane
//   L10 activity, peak drive, arc level, arc progress
//   L11 beat, bar, phrase phase, clock confidence
//   L12…L18 motion lanes 0…6    L19 band drive × gate   L20 rhythm drive × gate
//   L21 arc drive × presence    L22 structure drive × presence   L23 dynamics timing
//   L24 group G  L25 group H    L26 motion lane 7 (weather god, murmuration)
//   L27 aspect, 1 / aspect, wide-screen weight, ultra-wide weight
//
// GL bindings. Seeding: storage 0 particles, uniform 1 block, uniform 2 seed,
// storage 3 rig joints, uniform 4 rig uniforms. Update: storage 0 read,
// 1 write, uniform 2 block, storage 3 rig, uniform 4 rig uniforms, storage 5
// firework records, texture 0 flow. Render passes (stages share GL's binding
// points): uniform 0 block (also at 1), uniform 2 pulses, uniform 4 material,
// storage 0 particles, storage 1 firework records, textures 0 flow,
// 1 density, 8 9 11 material, 10 layer.
//
// Main thread only. A frame allocates nothing but its pooled rig upload.

#include "model/performance/RenderSceneSettings.h"
#include "visuals/worlds/VisualCueDrives.h"
#include "rendering/FluidFieldDetail.h"
#include "visuals/framework/ArticulatedRigFrame.h"
#include "visuals/framework/FlowFieldProfile.h"
#include "visuals/framework/FlowFieldUniforms.h"
#include "visuals/framework/GeneratedVisualBackend.h"
#include "visuals/framework/VisualGPUUploadPool.h"
#include "visuals/framework/VisualMotionController.h"
#include "visuals/worlds/high_fidelity/MusicalSourceLayer.h"
#include "visuals/worlds/high_fidelity/SourcedWorldAssets.h"

#include <array>
#include <memory>
#include <optional>

namespace velorama {

class FlowFieldEngine;
class GeneratedVisualPipelineLibrary;

namespace gpu {
class Buffer;
class ComputePipelineState;
class RenderPipelineState;
}

using ParticleUniforms = FlowFieldUniforms;

// The creature rig of a particle world. Every world of the table keeps it
// empty: update() sets jointCount 0 and zero uniforms, joints stay as they are.
class ArticulatedRigAnimator {
public:
    ArticulatedRigFrame frame;
    void update(const VisualSystemID& world, VisualQualityTier quality, const VisualFrameInput& input);
};

class ParticleVisualBackend final : public GeneratedVisualBackend {
public:
    static constexpr size_t particleBytes = 64;
    static constexpr size_t fireworkRecordCount = 24;
    static constexpr size_t fireworkBufferBytes = fireworkRecordCount * 32;   // 768
    static constexpr size_t rigBufferBytes = ArticulatedRigFrame::capacity * sizeof(ArticulatedRigJoint);
    static constexpr uint64_t initialSeed = 0x56454C4F52ull;

    struct WorldRow {
        const char* identifier;
        int code;
        std::optional<FlowFieldProfile> flowProfile;
        bool moltenDensity;
        bool sourcedLayer;
    };
    static const std::array<WorldRow, 8>& worldTable();
    static const WorldRow* row(const VisualSystemID& world);
    static bool isParticleWorld(const VisualSystemID& world) { return row(world) != nullptr; }
    static int64_t particleCount(const VisualSystemID& world, VisualQualityTier quality);

    struct Size {
        int width = 0, height = 0;
        bool operator==(const Size&) const = default;
    };
    // The target fitted into 1280 × 720, never below 1 × 1.
    static Size moltenDensitySize(double width, double height);
    // The part of the density target the splats are drawn into, from its
    // first row and column: at the economy tier half its width and height
    // (rounded up), which the economy composite reads back; else all of it.
    static Size moltenDensityDrawnSize(Size texture, VisualQualityTier quality);

    // The drawn count of a frame: t = F + 0.18·build − 0.12·breakdown in 0…1,
    // offset + slope·t of the count times the particle detail scale, at least 1.
    static int64_t drawnCount(const VisualSystemID& world, VisualQualityTier quality, float density, float build,
                              float breakdown, RenderDetail particleDetail);

    // Throws GeneratedVisualBackendError: resourceAllocation "an unsupported
    // particle visual" before any GPU work; missingShader for an absent
    // function; resourceAllocation naming the resource that could not be made.
    ParticleVisualBackend(gpu::Device& device, VisualSystemID systemID, VisualQualityTier quality,
                          FluidFieldDetail fluidDetail, std::shared_ptr<GeneratedVisualPipelineLibrary> library,
                          const std::optional<RenderSceneSettings>& rendering, double outputWidth,
                          double outputHeight, const Clock& clock = systemClock());
    ~ParticleVisualBackend() override;

    std::shared_ptr<const VisualMotionSnapshot> motionSnapshot() const override;
    std::optional<HighFidelityJourneyState> journeyState() const override;
    void trigger(PerformanceArcState cue) override;
    void encode(const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
                gpu::CommandBuffer& commandBuffer, double time, double deltaTime) override;

    using Drives = VisualCueDrives;
    // State, for tests and diagnostics.
    const Drives& drives() const { return drives_; }
    int readIndex() const { return readIndex_; }
    bool needsInitialization() const { return needsInitialization_; }
    uint64_t seed() const { return seed_; }
    int64_t activeCount() const { return activeCount_; }
    int64_t lastDrawnCount() const { return lastDrawnCount_; }
    // Weather god's grass and molten overhang's rocks, unless the sourced
    // detail turns supporting objects off.
    const MusicalSourceLayer* sourceLayer() const { return sourceLayer_.get(); }
    const ParticleUniforms& lastUniforms() const { return uniforms_; }
    const FlowFieldEngine* flowField() const { return flowField_.get(); }
    const std::shared_ptr<gpu::Texture>& moltenDensityTexture() const { return moltenDensityTexture_; }
    const std::array<std::shared_ptr<gpu::Buffer>, 2>& buffers() const { return buffers_; }
    const std::shared_ptr<gpu::Buffer>& fireworkEventBuffer() const { return fireworkEventBuffer_; }
    const std::shared_ptr<gpu::Buffer>& rigBuffer() const { return rigBuffer_; }
    const ArticulatedRigAnimator& rigAnimator() const { return rigAnimator_; }

protected:
    void resetState(uint64_t seed) override;
    void restoreState(const VisualMotionSnapshot& snapshot) override;

private:
    // Remakes the density target when the picture's size calls for another one.
    void fitMoltenDensity(const gpu::Texture& target);

    void buildUniforms(const VisualFrameInput& input, const gpu::Texture* target, double time, float dt);
    void encodeInitialization(gpu::CommandBuffer& commandBuffer);
    void encodeSimulation(gpu::CommandBuffer& commandBuffer, const std::shared_ptr<gpu::Texture>& flow);
    void bindParticles(gpu::RenderCommandEncoder& encoder);
    void orderPulses();

    const WorldRow& row_;
    SourcedWorldAssets worldAssets_;
    std::unique_ptr<MusicalSourceLayer> sourceLayer_;
    std::shared_ptr<GeneratedVisualPipelineLibrary> library_;
    std::shared_ptr<gpu::ComputePipelineState> initializePipeline_;
    std::shared_ptr<gpu::ComputePipelineState> computePipeline_;
    std::shared_ptr<gpu::RenderPipelineState> backgroundPipeline_;
    std::shared_ptr<gpu::RenderPipelineState> particlePipeline_;
    std::shared_ptr<gpu::RenderPipelineState> moltenDensityPipeline_;
    std::shared_ptr<gpu::RenderPipelineState> moltenCompositePipeline_;
    // The economy's copy for the grid rows below the overhang, which leaves the roof out.
    std::unique_ptr<FlowFieldEngine> flowField_;
    std::shared_ptr<gpu::Texture> moltenDensityTexture_;
    std::shared_ptr<gpu::Texture> neutralStateTexture_;
    std::array<std::shared_ptr<gpu::Buffer>, 2> buffers_;
    std::shared_ptr<gpu::Buffer> fireworkEventBuffer_;
    std::shared_ptr<gpu::Buffer> rigBuffer_;
    std::unique_ptr<VisualGPUUploadPool> rigUploads_;
    int64_t activeCount_ = 0;
    int readIndex_ = 0;
    bool needsInitialization_ = true;
    // Vertices of a full-screen pass: the covering triangle, or the economy's flow grid.
    uint32_t fullScreenVertices_ = 3;
    uint64_t seed_ = initialSeed;
    Drives drives_;
    int64_t lastDrawnCount_ = 0;
    VisualMotionController motionController_;
    ArticulatedRigAnimator rigAnimator_;
    ParticleUniforms uniforms_{};
    // The controller's pulses as the shaders get them: live ones first, newest
    // first, so a shader's loop stops at the first idle one.
    std::array<PersistentVisualPulse, VisualMotionController::pulseCount> pulses_{};
};

// The factory's hook: a backend for the eight particle worlds, nothing for any other.
std::unique_ptr<GeneratedVisualBackend> makeParticleVisualBackend(
    gpu::Device& device, const VisualSystemID& systemID, VisualQualityTier quality, FluidFieldDetail fluidDetail,
    std::shared_ptr<GeneratedVisualPipelineLibrary> library, const std::optional<RenderSceneSettings>& rendering,
    double outputWidth, double outputHeight, const Clock& clock = systemClock());

} // namespace velorama

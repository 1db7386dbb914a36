#pragma once

// The GPU medium some procedural worlds simulate under their scene: a heated
// surface (thermal, Ember Orbit), a cloth solved with extended position-based
// dynamics (fabric: Aurora Veil, Opal Loom, Silk Current, Magnetic Ribbons)
// or a transported density and velocity volume (volume: Velvet Nebula, Solar
// Filaments, Chromatic Mist, Luminous Ink, Stardust Current, Supernova
// Choir; transported only in the four whose volume pass reads it). Every
// other style has none. Sizes come from the high-fidelity
// budget of the world's tier; the kernels are the high-fidelity worlds' own
// (vrama_hf_*), told by the uniform block that the hybrid fills them.
//
// All state lives in private GPU buffers and textures, in ping-pong pairs:
// a pass reads the current element, writes the other and flips the index.
// The CPU only picks passes, binds resources and fills the uniform block and
// four signature sources per frame.
//
// Hand-over: snapshot() refers to the current GPU objects (it copies
// nothing); restore() keeps a snapshot as pending, and the next encode
// consumes it (cells through the restore kernel, which resamples another
// grid size; volumes through the volume restore or, when the snapshot holds
// no history, by the first transport reading it with the history flag 0)
// and drops it at the end of that frame.
//
// Main thread only.

#include "model/performance/VisualFrameInput.h"
#include "model/performance/VisualQualityTier.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "visuals/framework/Float4.h"
#include "visuals/framework/HighFidelityJourneyState.h"
#include "visuals/framework/ProceduralHybridSnapshot.h"
#include "visuals/framework/ProceduralMotionState.h"
#include "visuals/worlds/high_fidelity/HighFidelityUniforms.h"

#include <array>
#include <memory>
#include <optional>

namespace velorama {

class ProceduralHybridSimulation {
public:
    enum class Medium { thermal, fabric, volume, none };

    // One of the four newest signatures of the motion state, as a force
    // record the kernels read in the slot of the high-fidelity force bus.
    struct SignatureSource {
        Float4 placement;        // x, y, z, radius
        Float4 colorIntensity;   // colour, intensity
        Float4 constants;

        bool operator==(const SignatureSource&) const = default;
    };
    static_assert(sizeof(SignatureSource) == 48);
    using SignatureSources = std::array<SignatureSource, 4>;

    static Medium mediumFor(int style);

    // Throws GeneratedVisualBackendError: a kernel lookup's error unchanged,
    // resourceAllocation "hybrid scene buffer" for a cell or multiplier
    // buffer and "hybrid scene field" for a texture.
    ProceduralHybridSimulation(gpu::Device& device, int style, VisualQualityTier quality);

    // One frame, after the world's motion step; `timeStep` in seconds (the
    // world passes its step clamped to 1/30 s). The first frame (and the
    // first after a restore) zero-fills the volumes and multipliers and then
    // restores the snapshot's cells or seeds the medium; every frame with a
    // step runs one to three substeps; the density gradients and the surface
    // export run every frame. Throws GeneratedVisualBackendError
    // (encoderCreation with the pass, resourceAllocation "hybrid zero
    // initialization"); passes already encoded stay in the command buffer.
    void encode(const ProceduralMotionState& state, const VisualFrameInput& input, int style,
                const HighFidelityJourneyState& journey, gpu::CommandBuffer& commandBuffer, float timeStep);

    // The pending snapshot when one waits, else the current objects.
    ProceduralHybridSnapshot snapshot() const;
    // Keeps the snapshot (or none) for the next encode, which starts afresh.
    void restore(const std::optional<ProceduralHybridSnapshot>& snapshot);
    // Drops any pending snapshot; the next encode seeds the medium again.
    void reset() { restore(std::nullopt); }

    // The block every pass of a frame starts from (history flag, export
    // mode and step as at the start of the frame).
    HighFidelityUniforms makeUniforms(const ProceduralMotionState& state, const VisualFrameInput& input, int style,
                                      const HighFidelityJourneyState& journey, float stepTime) const;
    // The four newest signatures, newest first.
    static SignatureSources makeSignatureSources(const ProceduralMotionState& state, float driveCurve);
    // The medium's response to the scene motion: 0.45 at rest up to 1.9.
    static float driveCurve(float sceneMotion);

    Medium medium() const { return medium_; }
    int width() const { return width_; }
    int height() const { return height_; }
    int clothIterations() const { return clothIterations_; }
    std::array<uint32_t, 3> volumeSize() const { return volumeSize_; }
    int index() const { return index_; }
    int volumeIndex() const { return volumeIndex_; }
    bool initialized() const { return initialized_; }
    bool volumeInitialized() const { return volumeInitialized_; }
    const std::optional<ProceduralHybridSnapshot>& pending() const { return pending_; }
    const std::shared_ptr<gpu::Texture>& surface() const { return surface_; }
    const std::shared_ptr<gpu::Texture>& densityGradient() const { return densityGradient_; }
    const std::shared_ptr<gpu::Texture>& densityFallback() const { return densityFallback_; }
    const std::shared_ptr<gpu::Texture>& currentDensity() const { return volumes_[size_t(volumeIndex_)]; }
    const std::shared_ptr<gpu::Texture>& currentVelocity() const { return velocities_[size_t(volumeIndex_)]; }
    const std::shared_ptr<gpu::Buffer>& currentCells() const { return buffers_[size_t(index_)]; }

private:
    void encodeFirstUse(gpu::CommandBuffer& commandBuffer, const HighFidelityUniforms& uniforms);
    void encodeSubstep(gpu::CommandBuffer& commandBuffer, HighFidelityUniforms& uniforms, const SignatureSources& sources);

    Medium medium_ = Medium::none;
    std::shared_ptr<gpu::Texture> surface_;
    std::shared_ptr<gpu::Texture> densityFallback_;
    std::shared_ptr<gpu::Texture> densityGradient_;
    std::shared_ptr<gpu::ComputePipelineState> gradientPipeline_;
    int width_ = 1;
    int height_ = 1;
    std::array<std::shared_ptr<gpu::Buffer>, 2> buffers_;
    std::shared_ptr<gpu::Buffer> lambdas_;
    std::array<std::shared_ptr<gpu::Texture>, 2> volumes_;
    std::array<std::shared_ptr<gpu::Texture>, 2> velocities_;
    std::shared_ptr<gpu::ComputePipelineState> initialize_;
    std::shared_ptr<gpu::ComputePipelineState> update_;
    std::shared_ptr<gpu::ComputePipelineState> constraint_;
    std::shared_ptr<gpu::ComputePipelineState> export_;
    std::shared_ptr<gpu::ComputePipelineState> restore_;
    std::shared_ptr<gpu::ComputePipelineState> volumeRestore_;
    int clothIterations_ = 0;
    std::array<uint32_t, 3> volumeSize_{1, 1, 1};
    int index_ = 0;
    int volumeIndex_ = 0;
    bool initialized_ = false;
    bool volumeInitialized_ = false;
    std::optional<ProceduralHybridSnapshot> pending_;
};

// Builds the volume transport of a volume style, compiled for the style, into
// the process-wide cache ahead of the world's first frame (the style's unstyled
// kernels are named by the prewarm plan), so that construction on the main
// thread only looks it up. Nothing for the other media, nor for a volume no
// pass reads. Any thread; a lookup or compile error is passed on.
void prewarmProceduralVolumeTransport(int style, gpu::Device& device);

} // namespace velorama

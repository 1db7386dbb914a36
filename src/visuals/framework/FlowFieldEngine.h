#pragma once

// A two-dimensional field of four half floats (velocity in xy, dye in zw) kept
// alive on the GPU from frame to frame and advanced by a stable-fluid solver.
// Worlds sample the texture advance() returns in their own passes.
//
// Projected profiles solve at a fixed 30 steps per second whatever the display
// rate, and blend the last two solved fields by the time since the latest
// step, so the cost does not follow the frame rate; `legacy` runs its update
// pass once per frame and returns that field. The field survives a change of
// renderer: the old backend hands textures()[readIndex()] over, the new one
// sets it as the pending restore, which the next solve writes into the field
// (rescaled when the grid size changed) before its first step.
//
// Every pass writes through images and reads through samplers; GL tracks no
// hazards, so each compute encoder ends with a barrier for the passes after
// it. Main thread only; all work goes into the caller's command buffer and
// nothing is read back. advance() allocates nothing of its own.

#include "model/performance/VisualQualityTier.h"
#include "platform/gpu/GpuTypes.h"
#include "rendering/FluidFieldDetail.h"
#include "visuals/framework/FlowFieldProfile.h"
#include "visuals/framework/FlowFieldUniforms.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace velorama {

class GeneratedVisualPipelineLibrary;

namespace gpu {
class CommandBuffer;
class ComputeCommandEncoder;
class ComputePipelineState;
class Device;
class Texture;
}

// The six solver kernels.
struct FlowFieldPipelines {
    std::shared_ptr<gpu::ComputePipelineState> update;         // "visualStateUpdate"
    std::shared_ptr<gpu::ComputePipelineState> vorticity;      // "visualFluidVorticity"
    // "visualFluidDivergence": held, not run; the vorticity pass leaves the
    // divergence of the field it confines, sparing a pass.
    std::shared_ptr<gpu::ComputePipelineState> divergence;
    std::shared_ptr<gpu::ComputePipelineState> pressure;       // "visualFluidPressure"
    std::shared_ptr<gpu::ComputePipelineState> projection;     // "visualFluidProjection"
    std::shared_ptr<gpu::ComputePipelineState> interpolation;  // "visualFluidInterpolation"

    // Compiled through the library's keys; its errors pass through.
    static FlowFieldPipelines make(const GeneratedVisualPipelineLibrary& library);
};

class FlowFieldEngine {
public:
    static constexpr float fixedStep = 1.0f / 30.0f;   // 0.033333335
    // A frame delta beyond this (a stall), or not finite, adds no time at all.
    static constexpr float longestFrameDelta = 0.25f;

    // Called once per solve right after the update pass, with the field it
    // wrote and that solve's time step; it encodes its own work into the same
    // command buffer. What it throws ends the solve.
    using AfterUpdate = std::function<void(const std::shared_ptr<gpu::Texture>& field, float timeStep,
                                           gpu::CommandBuffer& commandBuffer)>;

    // Throws GeneratedVisualBackendError::resourceAllocation "persistent flow
    // field", "interpolated flow field" or "projected fluid solver" when the
    // textures cannot be made.
    FlowFieldEngine(gpu::Device& device, FlowFieldProfile profile, VisualQualityTier quality, FluidFieldDetail detail,
                    FlowFieldPipelines pipelines);
    // On a grid of its own, for a world that reads its field so sparsely
    // that the detail's grid would be solved for cells no pixel tells apart.
    FlowFieldEngine(gpu::Device& device, FlowFieldProfile profile, VisualQualityTier quality, FluidGridSize grid,
                    FlowFieldPipelines pipelines);
    FlowFieldEngine(const FlowFieldEngine&) = delete;
    FlowFieldEngine& operator=(const FlowFieldEngine&) = delete;

    // Encodes this frame's solver work and returns the texture the world
    // samples: the blend of the last two solved fields, or, when the blend
    // would show only the earlier one, that field itself with no blend pass.
    // The frame delta is lane 4 y of the block, the frame time lane 4 x.
    // Throws encoderCreation ("restore projected flow", "persistent flow field",
    // "projected fluid solver", "flow interpolation") or what afterUpdate
    // throws; work encoded before stays, and the failed step is still owed.
    //
    // With `deferLatestStep`, a frame that ends on a fixed step (and so shows
    // the field from before it) holds that step's solve back for
    // encodeOwedStep(), which the world calls after its own passes: the field
    // comes out the same, and a software rasteriser solves while it draws.
    // Not with afterUpdate, whose work the world's passes may read.
    std::shared_ptr<gpu::Texture> advance(const FlowFieldUniforms& block, gpu::CommandBuffer& commandBuffer,
                                          const AfterUpdate* afterUpdate = nullptr, bool deferLatestStep = false);
    // The solve advance() held back, if any (else nothing); the next advance()
    // encodes one still owed before its own work. Throws as solve() does, the
    // step then still owed.
    void encodeOwedStep(gpu::CommandBuffer& commandBuffer);
    bool owesStep() const { return owedStep_.has_value(); }
    // One blend pass of the field before the latest step and the latest field
    // (fraction clamped to 0 … 1); returns interpolatedTexture().
    std::shared_ptr<gpu::Texture> interpolate(gpu::CommandBuffer& commandBuffer, float fraction);
    // One solver step on a block as given, as advance runs it; returns the new field.
    std::shared_ptr<gpu::Texture> solve(const FlowFieldUniforms& block, gpu::CommandBuffer& commandBuffer,
                                        const AfterUpdate* afterUpdate = nullptr);
    // Back to a fresh engine: no state, no pending restore, nothing owed.
    void reset();

    // A field handed over by another renderer, written in before the next solve.
    std::shared_ptr<gpu::Texture> pendingRestore;

    FlowFieldProfile profile() const { return profile_; }
    bool isProjected() const { return profile_ != FlowFieldProfile::legacy; }
    int pressureIterations() const { return pressureIterations_; }
    const std::array<std::shared_ptr<gpu::Texture>, 2>& textures() const { return textures_; }
    int readIndex() const { return readIndex_; }
    int pressureReadIndex() const { return pressureReadIndex_; }
    float simulationAccumulator() const { return simulationAccumulator_; }
    bool hasState() const { return hasState_; }
    bool pressureIsInitialized() const { return pressureIsInitialized_; }
    const std::shared_ptr<gpu::Texture>& previousResolvedTexture() const { return previousResolvedTexture_; }
    const std::shared_ptr<gpu::Texture>& interpolatedTexture() const { return interpolatedTexture_; }
    const std::shared_ptr<gpu::Texture>& divergenceTexture() const { return divergenceTexture_; }
    const std::array<std::shared_ptr<gpu::Texture>, 2>& pressureTextures() const { return pressureTextures_; }

private:
    void copyIntoPrevious(const std::shared_ptr<gpu::Texture>& source, gpu::CommandBuffer& commandBuffer);
    void dispatchOver(gpu::ComputeCommandEncoder& encoder, const gpu::ComputePipelineState& pipeline,
                      const gpu::Texture& grid);

    FlowFieldProfile profile_;
    Float4 profileVector_;
    FlowFieldPipelines pipelines_;
    std::array<std::shared_ptr<gpu::Texture>, 2> textures_;
    std::shared_ptr<gpu::Texture> previousResolvedTexture_;
    std::shared_ptr<gpu::Texture> interpolatedTexture_;
    std::shared_ptr<gpu::Texture> divergenceTexture_;
    std::array<std::shared_ptr<gpu::Texture>, 2> pressureTextures_;
    int pressureIterations_;
    int readIndex_ = 0;
    int pressureReadIndex_ = 0;
    float simulationAccumulator_ = 0.0f;
    bool hasState_ = false;
    bool pressureIsInitialized_ = false;
    std::optional<FlowFieldUniforms> owedStep_;
};

} // namespace velorama

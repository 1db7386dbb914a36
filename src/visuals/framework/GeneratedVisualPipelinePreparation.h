#pragma once

// Compiles, ahead of a world's first frame, every pipeline its backend will
// ask for, so that switching to it later finds them cached: a main-thread task
// in steps, so the frame loop keeps running between them.
//
//   1. collect the plan (no GPU work);
//   2. the procedural 3-D style's set and simulation kernels, if any;
//   3. the library's compute functions, then its render descriptors, compiled
//      by the shader cache's preparation on a worker; the task polls for it
//      on the main loop instead of waiting;
//   4. the world's own pipeline sets, each between two cancellation checks;
//   5. the shader cache's preparation summary for the world, then success.
//
// The completion runs once, on the main loop, with nothing (success), the
// cancellation error (TaskCancelledError) or the first failure. Cancelling
// stops the work between steps and between pipelines; what was compiled stays
// cached. Destroying the object cancels the task and drops its completion.
// The pipeline library must outlive the task. Main thread only.

#include "model/catalog/VisualSystemID.h"
#include "model/performance/VisualQualityTier.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/PipelineDescriptors.h"
#include "visuals/framework/GeneratedVisualPipelineSetBuilders.h"

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <stop_token>
#include <vector>

namespace velorama {

class GeneratedVisualPipelineLibrary;

namespace gpu {
class Device;
class ShaderFunction;
}

class GeneratedVisualPipelinePreparation {
public:
    using Completion = std::function<void(std::exception_ptr error)>;
    // Compiles the compute functions, then the descriptors, off the main
    // thread, checking the stop token before each; the shader cache's
    // preparation unless a test steps in.
    using Compile = std::function<std::future<void>(gpu::Device&, std::vector<gpu::RenderPipelineDescriptor>,
                                                    std::vector<std::shared_ptr<const gpu::ShaderFunction>>,
                                                    std::stop_token)>;
    static constexpr double pollInterval = 0.002;

    // `tier` is the tier the world's backend will be built for: a full-screen
    // procedural world compiles its descriptors for that tier (economy ones
    // at the economy tier) where the builders can make them.
    GeneratedVisualPipelinePreparation(MainExecutor& executor, VisualSystemID world,
                                       GeneratedVisualPipelineLibrary& library, GeneratedVisualPipelineSetBuilders builders,
                                       Completion completion, Compile compile = {},
                                       VisualQualityTier tier = VisualQualityTier::standard);
    ~GeneratedVisualPipelinePreparation();
    GeneratedVisualPipelinePreparation(const GeneratedVisualPipelinePreparation&) = delete;
    GeneratedVisualPipelinePreparation& operator=(const GeneratedVisualPipelinePreparation&) = delete;

    void cancel();
    bool isFinished() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace velorama

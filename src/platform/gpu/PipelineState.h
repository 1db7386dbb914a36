#pragma once

#include "platform/gpu/PipelineDescriptors.h"

#include <memory>

namespace velorama::gpu {

class ReleaseQueue;

// How a pipeline was made, for diagnostics and tests.
enum class PipelineOrigin { compiled, archive, recorded };

// A linked render program and the fixed-function state it was described with.
// It holds no vertex array or framebuffer: those belong to one context.
class RenderPipelineState {
public:
    RenderPipelineState(std::shared_ptr<ReleaseQueue> releases, uint32_t backendName, RenderPipelineDescriptor descriptor,
                        PipelineOrigin origin);
    ~RenderPipelineState();
    RenderPipelineState(const RenderPipelineState&) = delete;
    RenderPipelineState& operator=(const RenderPipelineState&) = delete;

    const RenderPipelineDescriptor& descriptor() const { return descriptor_; }
    const std::string& label() const { return descriptor_.label; }
    PipelineOrigin origin() const { return origin_; }
    // Whether a draw can store to memory from its shaders (see
    // ShaderFunction::writesMemory); colour and depth attachments do not count.
    bool writesMemory() const { return writesMemory_; }

private:
    friend struct GlNames;
    std::shared_ptr<ReleaseQueue> releases_;
    uint32_t backendName_;   // the linked program
    RenderPipelineDescriptor descriptor_;
    PipelineOrigin origin_;
    bool writesMemory_;
};

// A linked compute program. Its threadgroup size is the local size the kernel
// declares; GL cannot change it at dispatch.
class ComputePipelineState {
public:
    ComputePipelineState(std::shared_ptr<ReleaseQueue> releases, uint32_t backendName, ComputePipelineDescriptor descriptor,
                         Size3 threadgroupSize, PipelineOrigin origin);
    ~ComputePipelineState();
    ComputePipelineState(const ComputePipelineState&) = delete;
    ComputePipelineState& operator=(const ComputePipelineState&) = delete;

    const ComputePipelineDescriptor& descriptor() const { return descriptor_; }
    const std::string& label() const { return descriptor_.label; }
    Size3 threadgroupSize() const { return threadgroupSize_; }
    uint32_t threadExecutionWidth() const { return threadgroupSize_.width; }
    uint32_t maxTotalThreadsPerThreadgroup() const
    {
        return threadgroupSize_.width * threadgroupSize_.height * threadgroupSize_.depth;
    }
    PipelineOrigin origin() const { return origin_; }

private:
    friend struct GlNames;
    std::shared_ptr<ReleaseQueue> releases_;
    uint32_t backendName_;   // the linked program
    ComputePipelineDescriptor descriptor_;
    Size3 threadgroupSize_;
    PipelineOrigin origin_;
};

} // namespace velorama::gpu

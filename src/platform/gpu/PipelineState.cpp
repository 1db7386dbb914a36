#include "platform/gpu/PipelineState.h"

#include "platform/gpu/ReleaseQueue.h"

namespace velorama::gpu {

RenderPipelineState::RenderPipelineState(std::shared_ptr<ReleaseQueue> releases, uint32_t backendName,
                                         RenderPipelineDescriptor descriptor, PipelineOrigin origin)
    : releases_(std::move(releases)), backendName_(backendName), descriptor_(std::move(descriptor)), origin_(origin)
{
    descriptor_.binaryArchives.clear();   // the state must not keep archives alive
}

RenderPipelineState::~RenderPipelineState()
{
    if (releases_) releases_->push(ReleaseQueue::Kind::program, backendName_);
}

ComputePipelineState::ComputePipelineState(std::shared_ptr<ReleaseQueue> releases, uint32_t backendName,
                                           ComputePipelineDescriptor descriptor, Size3 threadgroupSize,
                                           PipelineOrigin origin)
    : releases_(std::move(releases)), backendName_(backendName), descriptor_(std::move(descriptor)),
      threadgroupSize_(threadgroupSize), origin_(origin)
{
    descriptor_.binaryArchives.clear();
}

ComputePipelineState::~ComputePipelineState()
{
    if (releases_) releases_->push(ReleaseQueue::Kind::program, backendName_);
}

} // namespace velorama::gpu

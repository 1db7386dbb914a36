/*
 * Ties the lifetime of a linked render or compute program to a C++ object. Each constructor takes
 * over its descriptor and drops the archive list from it; each destructor pushes the program's GL
 * name onto the shared ReleaseQueue, where it waits until take() collects it.
 */
#include "platform/gpu/PipelineState.h"

#include "platform/gpu/ReleaseQueue.h"
#include "platform/gpu/ShaderLibrary.h"

namespace velorama::gpu {

// writesMemory_ has to read the descriptor_ member, because the parameter is already moved from;
// this relies on descriptor_ being declared before writesMemory_.
RenderPipelineState::RenderPipelineState(std::shared_ptr<ReleaseQueue> releases, uint32_t backendName,
                                         RenderPipelineDescriptor descriptor, PipelineOrigin origin)
    : releases_(std::move(releases)), backendName_(backendName), descriptor_(std::move(descriptor)), origin_(origin),
      // A function not known here is taken to store.
      writesMemory_(!descriptor_.vertexFunction || descriptor_.vertexFunction->writesMemory() ||
                    (descriptor_.fragmentFunction && descriptor_.fragmentFunction->writesMemory()))
{
    descriptor_.binaryArchives.clear();   // the state must not keep archives alive
}

RenderPipelineState::~RenderPipelineState()
{
    // The queue is null for recorded pipelines, which have no GL program to delete.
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

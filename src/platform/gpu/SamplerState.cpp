/*
 * Ties a backend sampler name to an object's lifetime: the destructor pushes the name onto the
 * release queue when it has one.
 */
#include "platform/gpu/SamplerState.h"

#include "platform/gpu/ReleaseQueue.h"

namespace velorama::gpu {

SamplerState::SamplerState(std::shared_ptr<ReleaseQueue> releases, uint32_t backendName, SamplerDescriptor descriptor)
    : releases_(std::move(releases)), backendName_(backendName), descriptor_(std::move(descriptor))
{
}

SamplerState::~SamplerState()
{
    if (releases_) releases_->push(ReleaseQueue::Kind::sampler, backendName_);
}

} // namespace velorama::gpu

/*
 * Gives each texture its process-wide id and hands its backend name to the release queue at the
 * end.
 */
#include "platform/gpu/Texture.h"

#include "platform/gpu/ReleaseQueue.h"

#include <atomic>

namespace velorama::gpu {

namespace {
std::atomic<uint64_t> nextTextureID{1};
}

Texture::Texture(std::shared_ptr<ReleaseQueue> releases, uint32_t backendName, TextureDescriptor descriptor)
    : releases_(std::move(releases)), backendName_(backendName), descriptor_(std::move(descriptor)),
      id_(nextTextureID.fetch_add(1))
{
}

Texture::~Texture()
{
    // GL names renderbuffers and textures separately, so the kind must go with the number.
    if (releases_) releases_->push(isMemoryless() ? ReleaseQueue::Kind::renderbuffer : ReleaseQueue::Kind::texture, backendName_, id_);
}

} // namespace velorama::gpu

/*
 * Holds a GPU buffer's name and CPU view; destruction queues the name for release instead of
 * deleting it here.
 */
#include "platform/gpu/Buffer.h"

#include "platform/gpu/ReleaseQueue.h"

namespace velorama::gpu {

Buffer::Buffer(std::shared_ptr<ReleaseQueue> releases, uint32_t backendName, size_t length, StorageMode mode,
               void* mapped, std::string label)
    : releases_(std::move(releases)), backendName_(backendName), length_(length), mode_(mode), mapped_(mapped),
      label_(std::move(label))
{
    if (mode_ == StorageMode::shared && !mapped_) {
        // Zero-filled, and at least one byte long so contents() points at storage even for length
        // 0.
        hostCopy_ = std::make_unique<std::byte[]>(length_ == 0 ? 1 : length_);
        mapped_ = hostCopy_.get();
    }
}

Buffer::~Buffer()
{
    if (releases_) releases_->push(ReleaseQueue::Kind::buffer, backendName_);
}

} // namespace velorama::gpu

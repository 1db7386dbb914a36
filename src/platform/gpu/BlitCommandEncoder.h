#pragma once

#include "platform/gpu/Commands.h"

#include <memory>

namespace velorama::gpu {

class CommandBuffer;

// Records copies and mipmap generation. A copy into a buffer is readable through
// Buffer::contents() once the command buffer has completed.
class BlitCommandEncoder {
public:
    BlitCommandEncoder() = default;
    BlitCommandEncoder(BlitCommandEncoder&& other) noexcept;
    BlitCommandEncoder& operator=(BlitCommandEncoder&& other) noexcept;
    ~BlitCommandEncoder();

    void copyBufferToBuffer(const std::shared_ptr<Buffer>& source, size_t sourceOffset,
                            const std::shared_ptr<Buffer>& destination, size_t destinationOffset, size_t size);
    void copyTextureToTexture(const std::shared_ptr<Texture>& source, uint32_t sourceLevel, Origin3 sourceOrigin,
                              Size3 size, const std::shared_ptr<Texture>& destination, uint32_t destinationLevel,
                              Origin3 destinationOrigin);
    // Rows of `bytesPerRow` (a multiple of the format's pixel size), top row first.
    void copyTextureToBuffer(const std::shared_ptr<Texture>& source, uint32_t level, Region region,
                             const std::shared_ptr<Buffer>& destination, size_t destinationOffset, uint32_t bytesPerRow);
    void generateMipmaps(const std::shared_ptr<Texture>& texture);
    void memoryBarrier(uint32_t barriers);

    void endEncoding();
    bool isOpen() const { return buffer_ != nullptr; }

private:
    friend class CommandBuffer;
    explicit BlitCommandEncoder(CommandBuffer* buffer);
    std::vector<Command>& commands();

    CommandBuffer* buffer_ = nullptr;
};

} // namespace velorama::gpu

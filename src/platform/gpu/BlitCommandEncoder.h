#pragma once

#include "platform/gpu/Commands.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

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
    // Sets `size` bytes from `offset` to `value`.
    void fillBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, size_t size, uint8_t value);
    // Reads a region back without stalling the render thread: the pixels go into a
    // pixel buffer, and once the command buffer's fence has signalled `completion`
    // gets them (tightly packed rows, top row first, the format's client layout) on
    // the render thread, before the command buffer's later handlers. The bytes are
    // valid during the call only; they are empty when the command buffer failed.
    using ReadCompletion = std::function<void(std::span<const uint8_t> bytes)>;
    void readRegion(const std::shared_ptr<Texture>& source, uint32_t level, Region region, ReadCompletion completion);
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

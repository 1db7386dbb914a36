#include "platform/gpu/BlitCommandEncoder.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Texture.h"

#include <stdexcept>
#include <utility>

namespace velorama::gpu {

BlitCommandEncoder::BlitCommandEncoder(CommandBuffer* buffer) : buffer_(buffer) {}

BlitCommandEncoder::BlitCommandEncoder(BlitCommandEncoder&& other) noexcept : buffer_(std::exchange(other.buffer_, nullptr)) {}

BlitCommandEncoder& BlitCommandEncoder::operator=(BlitCommandEncoder&& other) noexcept
{
    if (this != &other) {
        if (buffer_) buffer_->endPass();
        buffer_ = std::exchange(other.buffer_, nullptr);
    }
    return *this;
}

BlitCommandEncoder::~BlitCommandEncoder()
{
    if (buffer_) buffer_->endPass();
}

std::vector<Command>& BlitCommandEncoder::commands()
{
    if (!buffer_) throw std::logic_error("encoding into an ended blit encoder");
    return buffer_->passes_.back().commands;
}

void BlitCommandEncoder::copyBufferToBuffer(const std::shared_ptr<Buffer>& source, size_t sourceOffset,
                                            const std::shared_ptr<Buffer>& destination, size_t destinationOffset, size_t size)
{
    if (!source || !destination) throw std::invalid_argument("copy needs two buffers");
    if (sourceOffset + size > source->length() || destinationOffset + size > destination->length())
        throw std::out_of_range("buffer copy beyond the end of a buffer");
    commands().emplace_back(command::CopyBufferToBuffer{source.get(), sourceOffset, destination.get(), destinationOffset, size});
    buffer_->retain(source);
    buffer_->retain(destination);
}

void BlitCommandEncoder::copyTextureToTexture(const std::shared_ptr<Texture>& source, uint32_t sourceLevel,
                                              Origin3 sourceOrigin, Size3 size, const std::shared_ptr<Texture>& destination,
                                              uint32_t destinationLevel, Origin3 destinationOrigin)
{
    if (!source || !destination) throw std::invalid_argument("copy needs two textures");
    commands().emplace_back(command::CopyTextureToTexture{source.get(), sourceLevel, sourceOrigin, destination.get(),
                                                          destinationLevel, destinationOrigin, size});
    buffer_->retain(source);
    buffer_->retain(destination);
}

void BlitCommandEncoder::copyTextureToBuffer(const std::shared_ptr<Texture>& source, uint32_t level, Region region,
                                             const std::shared_ptr<Buffer>& destination, size_t destinationOffset,
                                             uint32_t bytesPerRow)
{
    if (!source || !destination) throw std::invalid_argument("copy needs a texture and a buffer");
    const uint32_t pixel = pixelFormatInfo(source->pixelFormat()).bytesPerPixel;
    if (pixel == 0 || bytesPerRow % pixel != 0 || bytesPerRow < region.size.width * pixel)
        throw std::invalid_argument("bytesPerRow does not fit the texture's rows");
    const uint64_t needed = uint64_t(bytesPerRow) * region.size.height * region.size.depth;
    if (destinationOffset + needed > destination->length()) throw std::out_of_range("texture copy beyond the end of the buffer");
    commands().emplace_back(command::CopyTextureToBuffer{source.get(), level, region, destination.get(), destinationOffset, bytesPerRow});
    buffer_->retain(source);
    buffer_->retain(destination);
}

void BlitCommandEncoder::generateMipmaps(const std::shared_ptr<Texture>& texture)
{
    if (!texture) throw std::invalid_argument("generateMipmaps needs a texture");
    commands().emplace_back(command::GenerateMipmaps{texture.get()});
    buffer_->retain(texture);
}

void BlitCommandEncoder::memoryBarrier(uint32_t barriers) { commands().emplace_back(command::MemoryBarrier{barriers}); }

void BlitCommandEncoder::endEncoding()
{
    if (!buffer_) throw std::logic_error("blit encoder ended twice");
    std::exchange(buffer_, nullptr)->endPass();
}

} // namespace velorama::gpu

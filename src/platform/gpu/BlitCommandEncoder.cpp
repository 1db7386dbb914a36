/*
 * Records copies, fills, mipmap generation and barriers into the current pass of a command buffer;
 * nothing runs here. Each call checks its arguments, appends a command through commands() and has
 * the command buffer retain the resources involved. The encoder is open while buffer_ is set, and
 * ending it by endEncoding, destruction or assignment closes the pass, which the command buffer
 * needs before another encoder or a commit. readRegion builds on copyTextureToBuffer and a
 * completed handler.
 */
#include "platform/gpu/BlitCommandEncoder.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace velorama::gpu {

BlitCommandEncoder::BlitCommandEncoder(CommandBuffer* buffer) : buffer_(buffer) {}

// The source is left closed, so only the new encoder ends the pass.
BlitCommandEncoder::BlitCommandEncoder(BlitCommandEncoder&& other) noexcept : buffer_(std::exchange(other.buffer_, nullptr)) {}

BlitCommandEncoder& BlitCommandEncoder::operator=(BlitCommandEncoder&& other) noexcept
{
    if (this != &other) {
        // The pass still open here must end, or its command buffer would refuse to commit. The
        // right-hand side is made first, though, so replacing an encoder with a new one from the
        // same command buffer needs endEncoding() beforehand.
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
    // Every recording method comes through here, so a moved-from, default-made or ended encoder
    // throws instead of writing through a null pointer.
    if (!buffer_) throw std::logic_error("encoding into an ended blit encoder");
    return buffer_->currentPass().commands;
}

void BlitCommandEncoder::copyBufferToBuffer(const std::shared_ptr<Buffer>& source, size_t sourceOffset,
                                            const std::shared_ptr<Buffer>& destination, size_t destinationOffset, size_t size)
{
    if (!source || !destination) throw std::invalid_argument("copy needs two buffers");
    if (sourceOffset + size > source->length() || destinationOffset + size > destination->length())
        throw std::out_of_range("buffer copy beyond the end of a buffer");
    commands().emplace_back(command::CopyBufferToBuffer{source.get(), sourceOffset, destination.get(), destinationOffset, size});
    // The command holds raw pointers, so the command buffer has to own both objects until it has
    // completed.
    buffer_->retain(source);
    buffer_->retain(destination);
}

void BlitCommandEncoder::copyTextureToTexture(const std::shared_ptr<Texture>& source, uint32_t sourceLevel,
                                              Origin3 sourceOrigin, Size3 size, const std::shared_ptr<Texture>& destination,
                                              uint32_t destinationLevel, Origin3 destinationOrigin)
{
    if (!source || !destination) throw std::invalid_argument("copy needs two textures");
    if (source->isMemoryless() || destination->isMemoryless()) throw std::invalid_argument("memoryless textures cannot be copied");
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
    if (source->isMemoryless()) throw std::invalid_argument("memoryless textures cannot be copied");
    const uint32_t pixel = pixelFormatInfo(source->pixelFormat()).bytesPerPixel;
    // The zero test comes first because it guards the modulo. For 100 pixels of 4 bytes, 400 and
    // 404 bytes per row pass, while 402 and 396 are refused.
    if (pixel == 0 || bytesPerRow % pixel != 0 || bytesPerRow < region.size.width * pixel)
        throw std::invalid_argument("bytesPerRow does not fit the texture's rows");
    // The last row counts in full, padding included: 10 rows of 512 bytes need 5120 even if each
    // holds only 400 bytes of pixels.
    const uint64_t needed = uint64_t(bytesPerRow) * region.size.height * region.size.depth;
    if (destinationOffset + needed > destination->length()) throw std::out_of_range("texture copy beyond the end of the buffer");
    commands().emplace_back(command::CopyTextureToBuffer{source.get(), level, region, destination.get(), destinationOffset, bytesPerRow});
    buffer_->retain(source);
    buffer_->retain(destination);
}

void BlitCommandEncoder::fillBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, size_t size, uint8_t value)
{
    if (!buffer) throw std::invalid_argument("fillBuffer needs a buffer");
    // Subtracting instead of adding keeps a huge size from wrapping past the check. In a 100-byte
    // buffer, offset 90 leaves room for 10 bytes, and offset 100 for an empty fill.
    if (offset > buffer->length() || size > buffer->length() - offset) throw std::out_of_range("fill beyond the end of the buffer");
    // Fetched before the empty case returns, so even an empty fill throws on an ended encoder.
    auto& list = commands();
    if (size == 0) return;
    list.emplace_back(command::FillBuffer{buffer.get(), offset, size, value});
    buffer_->retain(buffer);
}

void BlitCommandEncoder::readRegion(const std::shared_ptr<Texture>& source, uint32_t level, Region region,
                                    ReadCompletion completion)
{
    if (!source || !completion) throw std::invalid_argument("readRegion needs a texture and a completion");
    // Called only for its throw: an ended encoder is caught before buffer_ is used below.
    commands();
    if (source->isMemoryless() || source->sampleCount() > 1)
        throw std::invalid_argument("only single-sampled textures with memory can be read back");
    // Each level halves the size, rounding down but not below 1: a 300 x 5 texture is 37 x 1 at
    // level 3.
    const uint32_t levelWidth = std::max(1u, source->width() >> level);
    const uint32_t levelHeight = std::max(1u, source->height() >> level);
    // The origin is compared before it is subtracted, since the unsigned difference would
    // otherwise wrap and let any size through.
    if (level >= source->mipmapLevelCount() || region.size.width == 0 || region.size.height == 0 || region.size.depth == 0 ||
        region.origin.x > levelWidth || region.size.width > levelWidth - region.origin.x || region.origin.y > levelHeight ||
        region.size.height > levelHeight - region.origin.y)
        throw std::out_of_range("the read-back region lies outside the texture");
    // Rows are tightly packed: a 10 x 4 region at 4 bytes per pixel takes 40 bytes per row and 160
    // in all.
    const uint32_t bytesPerRow = region.size.width * pixelFormatInfo(source->pixelFormat()).bytesPerPixel;
    const size_t length = size_t(bytesPerRow) * region.size.height * region.size.depth;
    auto pixels = buffer_->device().makeBuffer(length, StorageMode::shared, nullptr, "read-back pixels");
    // Runs before the handler is added, so if it throws, for instance for a format without a pixel
    // size, the completion is never registered.
    copyTextureToBuffer(source, level, region, pixels, 0, bytesPerRow);
    // The handler holds its own reference to the pixel buffer, because the command buffer drops
    // the one it retained in markCompleted.
    buffer_->addCompletedHandler([pixels, length, completion = std::move(completion)](CommandBuffer& done) {
        // A failed command buffer still calls the completion, with an empty span, so the caller is
        // not left waiting.
        if (!done.error().empty()) return completion({});
        completion(std::span<const uint8_t>(static_cast<const uint8_t*>(pixels->contents()), length));
    });
}

void BlitCommandEncoder::generateMipmaps(const std::shared_ptr<Texture>& texture)
{
    if (!texture) throw std::invalid_argument("generateMipmaps needs a texture");
    if (texture->isMemoryless() || texture->sampleCount() > 1)
        throw std::invalid_argument("only single-sampled textures with memory have mipmaps");
    commands().emplace_back(command::GenerateMipmaps{texture.get()});
    buffer_->retain(texture);
}

// A barrier carries no resource pointer, so there is nothing to retain.
void BlitCommandEncoder::memoryBarrier(uint32_t barriers) { commands().emplace_back(command::MemoryBarrier{barriers}); }

void BlitCommandEncoder::endEncoding()
{
    if (!buffer_) throw std::logic_error("blit encoder ended twice");
    // buffer_ is cleared as the pass ends, so the destructor does not end it a second time.
    std::exchange(buffer_, nullptr)->endPass();
}

} // namespace velorama::gpu

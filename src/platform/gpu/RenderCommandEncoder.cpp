/*
 * Translates render calls into Command values appended to the current pass of a CommandBuffer;
 * nothing reaches the GPU here. A non-null buffer_ means the pass is still open, and
 * endEncoding(), the destructor or a move assignment closes it. Commands hold raw pointers, so the
 * setters also hand the shared_ptr to the buffer's retain(). Methods call commands() before they
 * touch buffer_, because that is where an ended encoder is rejected. A pipeline has to be set
 * before the first draw.
 */
#include "platform/gpu/RenderCommandEncoder.h"

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/PipelineState.h"

#include <stdexcept>
#include <utility>

namespace velorama::gpu {

RenderCommandEncoder::RenderCommandEncoder(CommandBuffer* buffer) : buffer_(buffer) {}

// Clearing the source's pointer hands over the duty to end the pass: the moved-from encoder's
// destructor does nothing, and encoding into it throws.
RenderCommandEncoder::RenderCommandEncoder(RenderCommandEncoder&& other) noexcept
    : buffer_(std::exchange(other.buffer_, nullptr)), hasPipeline_(other.hasPipeline_)
{
}

RenderCommandEncoder& RenderCommandEncoder::operator=(RenderCommandEncoder&& other) noexcept
{
    // A pass this encoder still has open is closed before the other one is taken over. Without the
    // self check, assigning an encoder to itself would end its own pass.
    if (this != &other) {
        if (buffer_) buffer_->endPass();
        buffer_ = std::exchange(other.buffer_, nullptr);
        hasPipeline_ = other.hasPipeline_;
    }
    return *this;
}

// An encoder dropped without endEncoding() still closes its pass, so a renderer
// that bails out on an error leaves a command buffer that can be committed.
RenderCommandEncoder::~RenderCommandEncoder()
{
    if (buffer_) buffer_->endPass();
}

// Looks up the current pass on each call and throws std::logic_error once the encoder has ended or
// been moved from.
std::vector<Command>& RenderCommandEncoder::commands()
{
    if (!buffer_) throw std::logic_error("encoding into an ended render encoder");
    return buffer_->currentPass().commands;
}

void RenderCommandEncoder::setRenderPipelineState(const std::shared_ptr<RenderPipelineState>& pipeline)
{
    if (!pipeline) throw std::invalid_argument("setRenderPipelineState needs a pipeline");
    commands().emplace_back(command::SetRenderPipeline{pipeline.get()});
    buffer_->retain(pipeline);
    // Set last, so a call that throws does not unlock drawing.
    hasPipeline_ = true;
}

void RenderCommandEncoder::setVertexBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, uint32_t index)
{
    // Accepts 0 to 15, matching the slots in VertexDescriptor::layouts. Uniform and storage buffer
    // indices are not checked in this class.
    if (index >= maxVertexAttributes) throw std::out_of_range("vertex buffer index");
    commands().emplace_back(command::SetVertexBuffer{index, buffer.get(), offset});
    buffer_->retain(buffer);
}

void RenderCommandEncoder::setUniformBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, size_t size, uint32_t index)
{
    commands().emplace_back(command::SetUniformBuffer{index, buffer.get(), offset, size});
    buffer_->retain(buffer);
}

void RenderCommandEncoder::setStorageBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, size_t size, uint32_t index)
{
    commands().emplace_back(command::SetStorageBuffer{index, buffer.get(), offset, size});
    buffer_->retain(buffer);
}

void RenderCommandEncoder::setBytes(const void* bytes, size_t size, uint32_t index)
{
    // Fetched first so that an ended encoder throws before buffer_ is dereferenced for
    // appendBytes().
    auto& list = commands();
    // A size equal to the limit is accepted. The check also precedes the narrowing of size to
    // uint32_t.
    if (size > maxInlineBytes) throw std::length_error("setBytes takes at most 4 KiB; bind a buffer for more");
    // The command stores only the offset and size of the data, which goes into the command
    // buffer's own byte storage.
    const uint32_t offset = buffer_->appendBytes(bytes, size);
    list.emplace_back(command::SetBytes{index, offset, uint32_t(size)});
}

void RenderCommandEncoder::setStorageBytes(const void* bytes, size_t size, uint32_t index)
{
    auto& list = commands();
    if (size > maxInlineBytes) throw std::length_error("setStorageBytes takes at most 4 KiB; bind a buffer for more");
    const uint32_t offset = buffer_->appendBytes(bytes, size);
    // The trailing true marks the bytes as storage data; otherwise this is the same command that
    // setBytes() records.
    list.emplace_back(command::SetBytes{index, offset, uint32_t(size), true});
}

void RenderCommandEncoder::setTexture(const std::shared_ptr<Texture>& texture, uint32_t index)
{
    // A null texture passes this check and is recorded as a null binding.
    if (texture && texture->isMemoryless()) throw std::invalid_argument("a memoryless texture cannot be sampled");
    commands().emplace_back(command::SetTexture{index, texture.get()});
    buffer_->retain(texture);
}

void RenderCommandEncoder::setSamplerState(const std::shared_ptr<SamplerState>& sampler, uint32_t index)
{
    commands().emplace_back(command::SetSampler{index, sampler.get()});
    buffer_->retain(sampler);
}

// State passed by value is stored inside the command, so there is nothing to retain.
void RenderCommandEncoder::setViewport(const Viewport& viewport) { commands().emplace_back(command::SetViewport{viewport}); }
void RenderCommandEncoder::setScissorRect(const ScissorRect& rect) { commands().emplace_back(command::SetScissor{rect}); }
void RenderCommandEncoder::setCullMode(CullMode mode) { commands().emplace_back(command::SetCullMode{mode}); }
void RenderCommandEncoder::setFrontFacingWinding(Winding winding) { commands().emplace_back(command::SetFrontFacing{winding}); }

void RenderCommandEncoder::setDepthStencilState(const std::shared_ptr<DepthStencilState>& state)
{
    commands().emplace_back(command::SetDepthStencil{state.get()});
    buffer_->retain(state);
}

void RenderCommandEncoder::setBlendColor(float red, float green, float blue, float alpha)
{
    commands().emplace_back(command::SetBlendColor{red, green, blue, alpha});
}

void RenderCommandEncoder::memoryBarrier(uint32_t barriers) { commands().emplace_back(command::MemoryBarrier{barriers}); }

void RenderCommandEncoder::drawPrimitives(PrimitiveType type, uint32_t vertexStart, uint32_t vertexCount,
                                          uint32_t instanceCount, uint32_t baseInstance)
{
    auto& list = commands();
    if (!hasPipeline_) throw std::logic_error("drawing without a render pipeline state");
    // An empty draw is dropped without a command, but only after the checks above, so a missing
    // pipeline is reported even when the count is 0.
    if (vertexCount == 0 || instanceCount == 0) return;
    list.emplace_back(command::Draw{type, vertexStart, vertexCount, instanceCount, baseInstance});
}

void RenderCommandEncoder::drawIndexedPrimitives(PrimitiveType type, uint32_t indexCount, IndexType indexType,
                                                 const std::shared_ptr<Buffer>& indexBuffer, size_t indexBufferOffset,
                                                 uint32_t instanceCount, int32_t baseVertex, uint32_t baseInstance)
{
    auto& list = commands();
    if (!hasPipeline_) throw std::logic_error("drawing without a render pipeline state");
    // Also comes before the test for empty draws: a null index buffer throws even with an
    // indexCount of 0.
    if (!indexBuffer) throw std::invalid_argument("indexed draw needs an index buffer");
    if (indexCount == 0 || instanceCount == 0) return;
    list.emplace_back(command::DrawIndexed{type, indexCount, indexType, indexBuffer.get(), indexBufferOffset,
                                           instanceCount, baseVertex, baseInstance});
    buffer_->retain(indexBuffer);
}

void RenderCommandEncoder::endEncoding()
{
    if (!buffer_) throw std::logic_error("render encoder ended twice");
    // buffer_ is cleared before endPass() runs, so the destructor cannot close the pass a second
    // time, even if endPass() throws.
    std::exchange(buffer_, nullptr)->endPass();
}

} // namespace velorama::gpu

/*
 * Turns compute calls into command records appended to the command buffer's current pass; nothing
 * reaches the GPU here. Each record holds plain pointers, so the setters also hand the shared
 * pointer to the buffer to keep the resource alive. An encoder is open while it points at a
 * buffer, and ending, moving from or destroying it gives up that pointer, so a pass is ended once.
 * A pipeline must be set before dispatching.
 */
#include "platform/gpu/ComputeCommandEncoder.h"

#include "platform/Logger.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/Texture.h"
#include "platform/gpu/PipelineState.h"

#include <stdexcept>
#include <utility>

namespace velorama::gpu {

ComputeCommandEncoder::ComputeCommandEncoder(CommandBuffer* buffer) : buffer_(buffer) {}

// Clearing the source's pointer leaves one encoder responsible for ending the pass.
ComputeCommandEncoder::ComputeCommandEncoder(ComputeCommandEncoder&& other) noexcept
    : buffer_(std::exchange(other.buffer_, nullptr)), pipeline_(other.pipeline_)
{
}

ComputeCommandEncoder& ComputeCommandEncoder::operator=(ComputeCommandEncoder&& other) noexcept
{
    if (this != &other) {
        // The pass this encoder had open is ended first, since nothing else would end it once the
        // pointer is overwritten.
        if (buffer_) buffer_->endPass();
        buffer_ = std::exchange(other.buffer_, nullptr);
        pipeline_ = other.pipeline_;
    }
    return *this;
}

ComputeCommandEncoder::~ComputeCommandEncoder()
{
    // Ends a pass that was left without endEncoding, for example when an exception unwinds the
    // recording.
    if (buffer_) buffer_->endPass();
}

std::vector<Command>& ComputeCommandEncoder::commands()
{
    // Also reached by default-constructed and moved-from encoders. Setters call commands() before
    // touching buffer_, so this check protects their later uses of it.
    if (!buffer_) throw std::logic_error("encoding into an ended compute encoder");
    return buffer_->currentPass().commands;
}

void ComputeCommandEncoder::setComputePipelineState(const std::shared_ptr<ComputePipelineState>& pipeline)
{
    if (!pipeline) throw std::invalid_argument("setComputePipelineState needs a pipeline");
    commands().emplace_back(command::SetComputePipeline{pipeline.get()});
    buffer_->retain(pipeline);
    // Kept so that dispatches can check for a pipeline and read its threadgroup size; the retain
    // above keeps this plain pointer valid.
    pipeline_ = pipeline.get();
}

void ComputeCommandEncoder::setUniformBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, size_t size, uint32_t index)
{
    commands().emplace_back(command::SetUniformBuffer{index, buffer.get(), offset, size});
    buffer_->retain(buffer);
}

void ComputeCommandEncoder::setStorageBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, size_t size, uint32_t index)
{
    commands().emplace_back(command::SetStorageBuffer{index, buffer.get(), offset, size});
    buffer_->retain(buffer);
}

void ComputeCommandEncoder::setBytes(const void* bytes, size_t size, uint32_t index)
{
    auto& list = commands();
    // Exactly 4096 bytes pass and 4097 throw. Checking before the append leaves the byte list
    // untouched by a refused call, and the size then fits in 32 bits.
    if (size > maxInlineBytes) throw std::length_error("setBytes takes at most 4 KiB; bind a buffer for more");
    const uint32_t offset = buffer_->appendBytes(bytes, size);
    // The command stores an offset, not an address, because the byte list may reallocate as later
    // calls append to it.
    list.emplace_back(command::SetBytes{index, offset, uint32_t(size)});
}

void ComputeCommandEncoder::setStorageBytes(const void* bytes, size_t size, uint32_t index)
{
    auto& list = commands();
    if (size > maxInlineBytes) throw std::length_error("setStorageBytes takes at most 4 KiB; bind a buffer for more");
    const uint32_t offset = buffer_->appendBytes(bytes, size);
    // The final true marks the bytes for binding as a storage block instead of a uniform block.
    list.emplace_back(command::SetBytes{index, offset, uint32_t(size), true});
}

void ComputeCommandEncoder::setTexture(const std::shared_ptr<Texture>& texture, uint32_t index)
{
    // A null texture skips this check and is recorded as a null pointer, whereas setImage refuses
    // null.
    if (texture && texture->isMemoryless()) throw std::invalid_argument("a memoryless texture cannot be sampled");
    commands().emplace_back(command::SetTexture{index, texture.get()});
    buffer_->retain(texture);
}

void ComputeCommandEncoder::setSamplerState(const std::shared_ptr<SamplerState>& sampler, uint32_t index)
{
    commands().emplace_back(command::SetSampler{index, sampler.get()});
    buffer_->retain(sampler);
}

void ComputeCommandEncoder::setImage(const std::shared_ptr<Texture>& texture, uint32_t index, ImageAccess access, uint32_t level)
{
    if (!texture) throw std::invalid_argument("setImage needs a texture");
    commands().emplace_back(command::SetImage{index, texture.get(), level, access});
    buffer_->retain(texture);
}

void ComputeCommandEncoder::memoryBarrier(uint32_t barriers) { commands().emplace_back(command::MemoryBarrier{barriers}); }

void ComputeCommandEncoder::dispatchThreadgroups(Size3 threadgroups)
{
    auto& list = commands();
    if (!pipeline_) throw std::logic_error("dispatching without a compute pipeline state");
    // An empty dispatch is dropped without a record, but only after the checks above, so a closed
    // encoder or a missing pipeline still throws.
    if (threadgroups.width == 0 || threadgroups.height == 0 || threadgroups.depth == 0) return;
    list.emplace_back(command::Dispatch{threadgroups.width, threadgroups.height, threadgroups.depth});
}

uint32_t ComputeCommandEncoder::threadgroupCount(uint32_t extent, uint32_t groupExtent)
{
    if (extent < 1) return 0;
    // A group extent of 0 counts as 1, which avoids dividing by zero.
    const uint64_t group = groupExtent < 1 ? 1 : groupExtent;
    // Rounds up: 100 threads in groups of 8 give (100 + 7) / 8 = 13 groups. The sum is 64-bit
    // because an extent near the 32-bit maximum would otherwise wrap to a tiny count.
    return uint32_t((uint64_t(extent) + group - 1) / group);
}

void ComputeCommandEncoder::dispatchThreadsCompatibly(Size3 grid, Size3 threadsPerThreadgroup)
{
    if (!pipeline_) throw std::logic_error("dispatching without a compute pipeline state");
    const Size3 declared = pipeline_->threadgroupSize();
    if (declared.width != threadsPerThreadgroup.width || declared.height != threadsPerThreadgroup.height ||
        declared.depth != threadsPerThreadgroup.depth) {
        // The flag is shared by all encoders and kernels, so only the first mismatch in the
        // process is logged; the atomic exchange keeps that true across threads.
        static std::atomic<bool> reported{false};
        if (!reported.exchange(true))
            Logger("gpu").error("Kernel " + pipeline_->label() + " declares a threadgroup of " +
                                std::to_string(declared.width) + "x" + std::to_string(declared.height) + "x" +
                                std::to_string(declared.depth) + ", not the one it is dispatched with; the declared size covers the grid");
    }
    // Counts use the declared size, which is what the GPU runs: a 100x50x1 grid with 8x8x1 groups
    // gives 13x7x1 groups, covering 104x56 threads. A zero extent gives zero groups, and the
    // dispatch is then dropped.
    dispatchThreadgroups(Size3{threadgroupCount(grid.width, declared.width), threadgroupCount(grid.height, declared.height),
                               threadgroupCount(grid.depth, declared.depth)});
}

void ComputeCommandEncoder::endEncoding()
{
    if (!buffer_) throw std::logic_error("compute encoder ended twice");
    // The pointer is cleared before endPass runs, so the destructor will not end the same pass
    // again.
    std::exchange(buffer_, nullptr)->endPass();
}

} // namespace velorama::gpu

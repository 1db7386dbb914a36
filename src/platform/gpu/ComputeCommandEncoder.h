#pragma once

#include "platform/gpu/Commands.h"

#include <memory>

namespace velorama::gpu {

class CommandBuffer;

// Records one compute pass. Textures that kernels write are bound as images
// (`setImage`), textures they sample with `setTexture`.
class ComputeCommandEncoder {
public:
    ComputeCommandEncoder() = default;
    ComputeCommandEncoder(ComputeCommandEncoder&& other) noexcept;
    ComputeCommandEncoder& operator=(ComputeCommandEncoder&& other) noexcept;
    ~ComputeCommandEncoder();

    void setComputePipelineState(const std::shared_ptr<ComputePipelineState>& pipeline);
    void setUniformBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, size_t size, uint32_t index);
    void setStorageBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, size_t size, uint32_t index);
    void setBytes(const void* bytes, size_t size, uint32_t index);
    // The same inline bytes bound as a std430 storage block (`buffer` in GLSL), for
    // arrays of records; read-only by convention, as the bytes belong to the command buffer.
    void setStorageBytes(const void* bytes, size_t size, uint32_t index);
    void setTexture(const std::shared_ptr<Texture>& texture, uint32_t index);
    void setSamplerState(const std::shared_ptr<SamplerState>& sampler, uint32_t index);
    void setImage(const std::shared_ptr<Texture>& texture, uint32_t index, ImageAccess access, uint32_t level = 0);
    void memoryBarrier(uint32_t barriers);

    void dispatchThreadgroups(Size3 threadgroups);

    // Covers a grid of exactly `grid` threads. GL has no non-uniform dispatch, so
    // this always dispatches whole groups of the kernel's declared size, ceil(grid /
    // group) along each axis (0 where the grid extent is 0): kernels must skip the
    // threads past the grid's edge. `threadsPerThreadgroup` is what the caller
    // expects the kernel to declare; a different declaration is logged once and
    // the declared size is used so the grid is still covered.
    void dispatchThreadsCompatibly(Size3 grid, Size3 threadsPerThreadgroup);

    // The groups along one axis, as dispatchThreadsCompatibly counts them.
    static uint32_t threadgroupCount(uint32_t extent, uint32_t groupExtent);

    void endEncoding();
    bool isOpen() const { return buffer_ != nullptr; }

private:
    friend class CommandBuffer;
    explicit ComputeCommandEncoder(CommandBuffer* buffer);
    std::vector<Command>& commands();

    CommandBuffer* buffer_ = nullptr;
    const ComputePipelineState* pipeline_ = nullptr;
};

} // namespace velorama::gpu

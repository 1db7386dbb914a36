#pragma once

#include "platform/gpu/Commands.h"

#include <memory>

namespace velorama::gpu {

class CommandBuffer;

// Records one render pass. Bindings are by GL binding point, shared by the vertex
// and fragment stages: the shaders' `layout(binding = n)` picks them. A renderer
// that binds per stage maps its slots with vertexBinding()/fragmentBinding()
// (GpuTypes.h). Every pass starts with nothing bound: bind what the pass reads. The label
// becomes a GL debug group around the pass. Call endEncoding() before opening the
// next encoder or committing.
class RenderCommandEncoder {
public:
    RenderCommandEncoder() = default;
    RenderCommandEncoder(RenderCommandEncoder&& other) noexcept;
    RenderCommandEncoder& operator=(RenderCommandEncoder&& other) noexcept;
    ~RenderCommandEncoder();

    void setRenderPipelineState(const std::shared_ptr<RenderPipelineState>& pipeline);
    void setVertexBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, uint32_t index);
    void setUniformBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, size_t size, uint32_t index);
    void setStorageBuffer(const std::shared_ptr<Buffer>& buffer, size_t offset, size_t size, uint32_t index);
    // Small constant data (at most 4 KiB) copied into the command buffer and bound as a uniform block.
    void setBytes(const void* bytes, size_t size, uint32_t index);
    // The same inline bytes bound as a std430 storage block (`buffer` in GLSL), for
    // arrays of records; read-only by convention, as the bytes belong to the command buffer.
    void setStorageBytes(const void* bytes, size_t size, uint32_t index);
    void setTexture(const std::shared_ptr<Texture>& texture, uint32_t index);
    void setSamplerState(const std::shared_ptr<SamplerState>& sampler, uint32_t index);
    void setViewport(const Viewport& viewport);
    void setScissorRect(const ScissorRect& rect);
    void setCullMode(CullMode mode);
    void setFrontFacingWinding(Winding winding);
    void setDepthStencilState(const std::shared_ptr<DepthStencilState>& state);
    void setBlendColor(float red, float green, float blue, float alpha);
    void memoryBarrier(uint32_t barriers);

    void drawPrimitives(PrimitiveType type, uint32_t vertexStart, uint32_t vertexCount, uint32_t instanceCount = 1,
                        uint32_t baseInstance = 0);
    void drawIndexedPrimitives(PrimitiveType type, uint32_t indexCount, IndexType indexType,
                               const std::shared_ptr<Buffer>& indexBuffer, size_t indexBufferOffset,
                               uint32_t instanceCount = 1, int32_t baseVertex = 0, uint32_t baseInstance = 0);

    void endEncoding();
    bool isOpen() const { return buffer_ != nullptr; }

private:
    friend class CommandBuffer;
    explicit RenderCommandEncoder(CommandBuffer* buffer);
    std::vector<Command>& commands();

    CommandBuffer* buffer_ = nullptr;
    bool hasPipeline_ = false;
};

} // namespace velorama::gpu

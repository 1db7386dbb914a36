#pragma once

// The recorded form of a command buffer. Encoders append these; a device replays
// them (GL) or lists them (recording device). Resources are plain pointers here:
// the command buffer keeps every one of them alive until it has completed.

#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/RenderPassDescriptor.h"

#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace velorama::gpu {

class Buffer;
class Texture;
class Drawable;
class SamplerState;
class DepthStencilState;
class RenderPipelineState;
class ComputePipelineState;

// Inline bytes (setBytes) are for small constants, as on other GPU APIs.
inline constexpr size_t maxInlineBytes = 4096;

namespace command {

struct SetRenderPipeline { const RenderPipelineState* pipeline; };
struct SetComputePipeline { const ComputePipelineState* pipeline; };
struct SetVertexBuffer { uint32_t index; const Buffer* buffer; size_t offset; };
struct SetUniformBuffer { uint32_t index; const Buffer* buffer; size_t offset; size_t size; };
struct SetStorageBuffer { uint32_t index; const Buffer* buffer; size_t offset; size_t size; };
// Bytes live in the command buffer; bound as a uniform block, or as a storage block when `storage`.
struct SetBytes { uint32_t index; uint32_t arenaOffset; uint32_t size; bool storage = false; };
struct SetTexture { uint32_t index; const Texture* texture; };
struct SetSampler { uint32_t index; const SamplerState* sampler; };
struct SetImage { uint32_t index; const Texture* texture; uint32_t level; ImageAccess access; };
struct SetViewport { Viewport viewport; };
struct SetScissor { ScissorRect rect; };
struct SetCullMode { CullMode mode; };
struct SetFrontFacing { Winding winding; };
struct SetDepthStencil { const DepthStencilState* state; };
struct SetBlendColor { float red, green, blue, alpha; };
struct Draw { PrimitiveType type; uint32_t vertexStart, vertexCount, instanceCount, baseInstance; };
struct DrawIndexed {
    PrimitiveType type;
    uint32_t indexCount;
    IndexType indexType;
    const Buffer* indexBuffer;
    size_t indexOffset;
    uint32_t instanceCount;
    int32_t baseVertex;
    uint32_t baseInstance;
};
struct Dispatch { uint32_t groupsX, groupsY, groupsZ; };
struct MemoryBarrier { uint32_t barriers; };
struct CopyBufferToBuffer { const Buffer* source; size_t sourceOffset; const Buffer* destination; size_t destinationOffset; size_t size; };
struct CopyTextureToTexture { const Texture* source; uint32_t sourceLevel; Origin3 sourceOrigin; const Texture* destination; uint32_t destinationLevel; Origin3 destinationOrigin; Size3 size; };
struct CopyTextureToBuffer { const Texture* source; uint32_t level; Region region; const Buffer* destination; size_t offset; uint32_t bytesPerRow; };
struct FillBuffer { const Buffer* buffer; size_t offset; size_t size; uint8_t value; };
struct GenerateMipmaps { const Texture* texture; };
struct Present { const Texture* texture; Drawable* drawable; };   // no drawable: the device's own window

} // namespace command

using Command = std::variant<command::SetRenderPipeline, command::SetComputePipeline, command::SetVertexBuffer,
                             command::SetUniformBuffer, command::SetStorageBuffer, command::SetBytes,
                             command::SetTexture, command::SetSampler, command::SetImage, command::SetViewport,
                             command::SetScissor, command::SetCullMode, command::SetFrontFacing,
                             command::SetDepthStencil, command::SetBlendColor, command::Draw, command::DrawIndexed,
                             command::Dispatch, command::MemoryBarrier, command::CopyBufferToBuffer,
                             command::CopyTextureToTexture, command::CopyTextureToBuffer, command::FillBuffer,
                             command::GenerateMipmaps, command::Present>;

enum class PassKind { render, compute, blit };

struct EncodedPass {
    PassKind kind = PassKind::render;
    std::string label;
    RenderPassDescriptor renderPass;   // render passes only
    std::vector<Command> commands;
};

} // namespace velorama::gpu

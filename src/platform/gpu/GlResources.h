#pragma once

// The GL side of the GPU layer's resources: object names and enums that no
// renderer or world sees. Only the GL backend includes this (and measurements
// that set up the same work in raw GL to compare against).

#include "platform/gpu/Buffer.h"
#include "platform/gpu/GpuTypes.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/SamplerState.h"
#include "platform/gpu/Texture.h"

#include <cstdint>

namespace velorama::gpu {

// How a pixel format lives in GL: its storage, the client format and type of
// uploads and read-back, and its image load/store format (0 when it has none).
struct GlPixelFormat {
    uint32_t internalFormat = 0;
    uint32_t clientFormat = 0;
    uint32_t clientType = 0;
    uint32_t imageFormat = 0;
};
const GlPixelFormat& glPixelFormat(PixelFormat format);

// The GL texture target of a texture type.
uint32_t glTextureTarget(TextureType type);

// Reads the GL object a resource stands for; the resource types keep it private.
struct GlNames {
    static uint32_t of(const Texture& texture) { return texture.backendName_; }
    static uint32_t of(const Buffer& buffer) { return buffer.backendName_; }
    static uint32_t of(const SamplerState& sampler) { return sampler.backendName_; }
    static uint32_t of(const RenderPipelineState& pipeline) { return pipeline.backendName_; }
    static uint32_t of(const ComputePipelineState& pipeline) { return pipeline.backendName_; }
};

inline uint32_t glName(const Texture& texture) { return GlNames::of(texture); }
inline uint32_t glName(const Buffer& buffer) { return GlNames::of(buffer); }
inline uint32_t glName(const SamplerState& sampler) { return GlNames::of(sampler); }
// The linked program of a pipeline.
inline uint32_t glProgram(const RenderPipelineState& pipeline) { return GlNames::of(pipeline); }
inline uint32_t glProgram(const ComputePipelineState& pipeline) { return GlNames::of(pipeline); }

} // namespace velorama::gpu

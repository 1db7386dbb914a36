#pragma once

#include "platform/gpu/PipelineDescriptors.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace velorama {

namespace gpu {
class Device;
class ShaderFunction;
}

// The value under which the shader cache shares one render pipeline among
// requests whose descriptors are equal in value. `configuration` lists every
// descriptor setting the cache distinguishes, in a fixed order:
//   1. rasterSampleCount, alphaToCoverageEnabled, alphaToOneEnabled,
//      rasterizationEnabled, depthAttachmentPixelFormat,
//      stencilAttachmentPixelFormat, inputPrimitiveTopology (7 values);
//   2. for colour attachments 0…7: pixelFormat, blendingEnabled,
//      sourceRGBBlendFactor, destinationRGBBlendFactor, rgbBlendOperation,
//      sourceAlphaBlendFactor, destinationAlphaBlendFactor, alphaBlendOperation,
//      writeMask (72 values);
//   3. 1 when there is a vertex descriptor, else 0;
//   4. only with a vertex descriptor, for indices 0…15: attribute format, offset,
//      bufferIndex, then layout stride, stepFunction, stepRate (96 values).
// Booleans are 0 or 1, enumerations their raw values: 80 values without a vertex
// descriptor, 176 with one. The label and the archives are outside the key; the
// functions are in it by identity.
struct RenderKey {
    uint64_t device = 0;                          // the device's registry identifier
    const gpu::ShaderFunction* vertex = nullptr;   // identities; null when absent
    const gpu::ShaderFunction* fragment = nullptr;
    std::vector<uint64_t> configuration;

    bool operator==(const RenderKey&) const = default;
};

struct RenderKeyHash {
    size_t operator()(const RenderKey& key) const;
};

inline constexpr size_t renderConfigurationLength = 80;
inline constexpr size_t renderConfigurationLengthWithVertexDescriptor = 176;

std::vector<uint64_t> renderPipelineConfiguration(const gpu::RenderPipelineDescriptor& descriptor);
RenderKey makeRenderKey(const gpu::Device& device, const gpu::RenderPipelineDescriptor& descriptor);

} // namespace velorama

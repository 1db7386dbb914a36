#pragma once

#include "platform/gpu/GpuTypes.h"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama::gpu {

class ShaderFunction;
class PipelineArchive;

inline constexpr uint32_t maxColorAttachments = 8;
inline constexpr uint32_t maxVertexAttributes = 16;   // GL guarantees 16 attributes and 16 bindings

// A pipeline that names the 8-bit linear twin of an sRGB target's format
// (bgra8Unorm over bgra8Unorm_srgb, rgba8Unorm over rgba8Unorm_srgb) writes
// the bytes its shader gives, as a linear view of that texture would: the
// shader encodes them itself. Every other draw into an sRGB target is encoded
// on the way in.
struct ColorAttachmentDescriptor {
    PixelFormat pixelFormat = PixelFormat::invalid;
    bool blendingEnabled = false;
    BlendFactor sourceRGBBlendFactor = BlendFactor::one;
    BlendFactor destinationRGBBlendFactor = BlendFactor::zero;
    BlendOperation rgbBlendOperation = BlendOperation::add;
    BlendFactor sourceAlphaBlendFactor = BlendFactor::one;
    BlendFactor destinationAlphaBlendFactor = BlendFactor::zero;
    BlendOperation alphaBlendOperation = BlendOperation::add;
    uint32_t writeMask = colorWriteAll;
};

struct VertexAttributeDescriptor {
    VertexFormat format = VertexFormat::invalid;
    uint32_t offset = 0;
    uint32_t bufferIndex = 0;
};

struct VertexBufferLayoutDescriptor {
    uint32_t stride = 0;
    VertexStepFunction stepFunction = VertexStepFunction::perVertex;
    uint32_t stepRate = 1;
};

// Attribute i feeds `layout(location = i)`; layout i describes the buffer bound at
// vertex buffer index i.
struct VertexDescriptor {
    std::array<VertexAttributeDescriptor, maxVertexAttributes> attributes{};
    std::array<VertexBufferLayoutDescriptor, maxVertexAttributes> layouts{};
};

// A program plus its fixed-function state. Value type: copy it freely.
struct RenderPipelineDescriptor {
    std::string label;
    std::shared_ptr<const ShaderFunction> vertexFunction;
    std::shared_ptr<const ShaderFunction> fragmentFunction;
    uint32_t rasterSampleCount = 1;
    bool alphaToCoverageEnabled = false;
    bool alphaToOneEnabled = false;
    bool rasterizationEnabled = true;
    PixelFormat depthAttachmentPixelFormat = PixelFormat::invalid;
    PixelFormat stencilAttachmentPixelFormat = PixelFormat::invalid;
    PrimitiveTopologyClass inputPrimitiveTopology = PrimitiveTopologyClass::unspecified;
    std::array<ColorAttachmentDescriptor, maxColorAttachments> colorAttachments{};
    std::optional<VertexDescriptor> vertexDescriptor;
    // Archives offered to the compile: a binary found there skips compiling, and a
    // program compiled from source is stored in the first one.
    std::vector<std::shared_ptr<PipelineArchive>> binaryArchives;
};

struct ComputePipelineDescriptor {
    std::string label;
    std::shared_ptr<const ShaderFunction> computeFunction;
    std::vector<std::shared_ptr<PipelineArchive>> binaryArchives;
};

} // namespace velorama::gpu

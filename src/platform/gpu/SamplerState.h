#pragma once

#include "platform/gpu/GpuTypes.h"

#include <memory>
#include <string>

namespace velorama::gpu {

class ReleaseQueue;

struct SamplerDescriptor {
    SamplerMinMagFilter minFilter = SamplerMinMagFilter::nearest;
    SamplerMinMagFilter magFilter = SamplerMinMagFilter::nearest;
    SamplerMipFilter mipFilter = SamplerMipFilter::notMipmapped;
    SamplerAddressMode sAddressMode = SamplerAddressMode::clampToEdge;
    SamplerAddressMode tAddressMode = SamplerAddressMode::clampToEdge;
    SamplerAddressMode rAddressMode = SamplerAddressMode::clampToEdge;
    uint32_t maxAnisotropy = 1;
    // False: an sRGB texture read through this sampler gives its stored,
    // still encoded values, filtered as they are stored, as a linear texture
    // would (the shader decodes them). A software rasteriser filters 8-bit
    // linear texels in fixed point but decodes and filters sRGB ones in
    // floating point, texel by texel.
    bool decodesSrgb = true;
    std::string label;
};

class SamplerState {
public:
    SamplerState(std::shared_ptr<ReleaseQueue> releases, uint32_t backendName, SamplerDescriptor descriptor);
    ~SamplerState();
    SamplerState(const SamplerState&) = delete;
    SamplerState& operator=(const SamplerState&) = delete;

    const SamplerDescriptor& descriptor() const { return descriptor_; }
    const std::string& label() const { return descriptor_.label; }

private:
    friend struct GlNames;
    std::shared_ptr<ReleaseQueue> releases_;
    uint32_t backendName_;
    SamplerDescriptor descriptor_;
};

// Depth test and write. GL keeps these in context state, so this is a plain
// record the encoder applies; with `always` and no write the depth test is off.
struct DepthStencilDescriptor {
    CompareFunction depthCompareFunction = CompareFunction::always;
    bool depthWriteEnabled = false;
    std::string label;
};

class DepthStencilState {
public:
    explicit DepthStencilState(DepthStencilDescriptor descriptor) : descriptor_(std::move(descriptor)) {}
    const DepthStencilDescriptor& descriptor() const { return descriptor_; }
    const std::string& label() const { return descriptor_.label; }

private:
    DepthStencilDescriptor descriptor_;
};

} // namespace velorama::gpu

#pragma once

// The private textures the high-fidelity backends make for their passes: a
// 2-D image and a 3-D volume. None when the device cannot make one; the
// caller says which resource failed.

#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <exception>
#include <memory>

namespace velorama::highFidelityTextures {

inline std::shared_ptr<gpu::Texture> makePrivateTexture(gpu::Device& device, gpu::TextureDescriptor descriptor)
{
    descriptor.storageMode = gpu::StorageMode::private_;
    try {
        return device.makeTexture(descriptor);
    } catch (const std::exception&) {
        return nullptr;
    }
}

// A 2-D texture the shaders read and write, or as `usage` says.
inline std::shared_ptr<gpu::Texture> makeImage(gpu::Device& device, gpu::PixelFormat format, uint32_t width,
                                               uint32_t height, const char* label,
                                               uint32_t usage = gpu::textureUsageShaderRead |
                                                                gpu::textureUsageShaderWrite)
{
    return makePrivateTexture(device, gpu::TextureDescriptor::texture2D(format, width, height, usage, label));
}

// A volume the shaders read and write (rgba16Float unless `format` says), each side at least 1.
inline std::shared_ptr<gpu::Texture> makeVolume(gpu::Device& device, const std::array<int32_t, 3>& size,
                                                const char* label,
                                                gpu::PixelFormat format = gpu::PixelFormat::rgba16Float)
{
    auto descriptor = gpu::TextureDescriptor::texture2D(format, uint32_t(std::max(size[0], 1)),
                                                        uint32_t(std::max(size[1], 1)),
                                                        gpu::textureUsageShaderRead | gpu::textureUsageShaderWrite,
                                                        label);
    descriptor.textureType = gpu::TextureType::type3D;
    descriptor.depth = uint32_t(std::max(size[2], 1));
    return makePrivateTexture(device, descriptor);
}

} // namespace velorama::highFidelityTextures

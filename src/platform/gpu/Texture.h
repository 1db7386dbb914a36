#pragma once

#include "platform/gpu/GpuTypes.h"

#include <memory>
#include <string>

namespace velorama::gpu {

class ReleaseQueue;

struct TextureDescriptor {
    TextureType textureType = TextureType::type2D;
    PixelFormat pixelFormat = PixelFormat::rgba8Unorm;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;         // 3D textures
    uint32_t arrayLength = 1;   // array textures
    uint32_t mipmapLevelCount = 1;
    uint32_t sampleCount = 1;   // above 1 only for type2DMultisample (2, 4 or 8)
    uint32_t usage = textureUsageShaderRead;
    StorageMode storageMode = StorageMode::private_;
    std::string label;

    static TextureDescriptor texture2D(PixelFormat format, uint32_t width, uint32_t height, uint32_t usage,
                                       std::string label = {})
    {
        TextureDescriptor d;
        d.pixelFormat = format;
        d.width = width;
        d.height = height;
        d.usage = usage;
        d.label = std::move(label);
        return d;
    }
};

// A texture with immutable storage (render-pass-only storage when memoryless). Row 0 is the top row. `id()` is
// unique for the process and never reused, unlike the backend's own names. A window shows a texture through
// CommandBuffer::present.
class Texture {
public:
    // `backendName` is the device's own object for the texture; this layer alone reads it.
    Texture(std::shared_ptr<ReleaseQueue> releases, uint32_t backendName, TextureDescriptor descriptor);
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    const TextureDescriptor& descriptor() const { return descriptor_; }
    PixelFormat pixelFormat() const { return descriptor_.pixelFormat; }
    uint32_t width() const { return descriptor_.width; }
    uint32_t height() const { return descriptor_.height; }
    uint32_t depth() const { return descriptor_.depth; }
    uint32_t sampleCount() const { return descriptor_.sampleCount; }
    // A renderbuffer, not a texture: attached to passes only.
    bool isMemoryless() const { return descriptor_.storageMode == StorageMode::memoryless; }
    uint32_t mipmapLevelCount() const { return descriptor_.mipmapLevelCount; }
    const std::string& label() const { return descriptor_.label; }
    uint64_t id() const { return id_; }
    // An opaque number standing for this texture in the one renderer outside this
    // layer that draws it: the interface's ImGui renderer takes it as its texture
    // id. It means nothing else; 0 for a texture no window can show.
    uintptr_t nativeHandle() const { return backendName_; }

private:
    friend struct GlNames;
    std::shared_ptr<ReleaseQueue> releases_;
    uint32_t backendName_;
    TextureDescriptor descriptor_;
    uint64_t id_;
};

} // namespace velorama::gpu

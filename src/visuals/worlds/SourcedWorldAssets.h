#pragma once

// A world's sourced material: the colour, normal and sky textures a fragment
// world may blend in, and the flag that says whether any was found. No world
// ships sourced material yet, so every texture is one neutral texel (128, 128,
// 255, 255: mid grey, a flat normal, a pale sky) and `enabled` is false; the
// worlds then draw from their own procedural material alone.
//
// Bindings: a 16-byte material block at uniform binding 4 (x enabled 0 or 1,
// y the texture size, z and w 0) and the colour, normal and sky textures at
// texture units 8, 9 and 11.

#include "model/performance/RenderSceneSettings.h"
#include "model/catalog/VisualSystemID.h"
#include "visuals/framework/Float4.h"

#include <memory>
#include <optional>

namespace velorama {

namespace gpu {
class Device;
class RenderCommandEncoder;
class Texture;
}

class SourcedWorldAssets {
public:
    static constexpr uint32_t materialBinding = 4;
    static constexpr uint32_t colorBinding = 8, normalBinding = 9, skyBinding = 11;

    // What the scene settings ask of sourced material: everything without
    // settings; without a sourced detail, the material off at full size.
    static SourcedWorldSettings settings(const std::optional<RenderSceneSettings>& rendering);

    // Throws GeneratedVisualBackendError::resourceAllocation "sourced world material".
    SourcedWorldAssets(gpu::Device& device, const VisualSystemID& world, const SourcedWorldSettings& settings);

    void bind(gpu::RenderCommandEncoder& encoder) const;

    bool enabled() const { return enabled_; }
    const std::shared_ptr<gpu::Texture>& color() const { return color_; }
    const std::shared_ptr<gpu::Texture>& normal() const { return normal_; }
    const std::shared_ptr<gpu::Texture>& sky() const { return sky_; }

private:
    bool enabled_ = false;
    Float4 material_;
    std::shared_ptr<gpu::Texture> color_, normal_, sky_;
};

} // namespace velorama

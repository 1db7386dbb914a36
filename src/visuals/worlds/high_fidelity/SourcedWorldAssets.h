#pragma once

// A world's sourced material: the ground colour and normal textures and the
// sky texture a generated world blends into its own procedural material, read
// from "SourcedForest/Worlds" of the resources folder as "<name>_<size>.png".
// Worlds without authored material, and every world with the material off,
// get one neutral texel (128, 128, 255, 255: mid grey, a flat normal, a pale
// sky) in each slot.
//
// Loaded textures are shared between the renderers of one device through a
// table of weak references: a texture lives while some renderer holds it, and
// the next load after the last one is gone reads the file again. Made on the
// main thread.
//
// Bindings: the 16-byte material record at uniform binding 4 and the colour,
// normal and sky textures at texture units 8, 9 and 11.

#include "model/catalog/VisualSystemID.h"
#include "model/performance/RenderSceneSettings.h"
#include "platform/ResourceLocator.h"
#include "visuals/framework/Float4.h"

#include <filesystem>
#include <memory>
#include <optional>

namespace velorama {

namespace gpu {
class Device;
class RenderCommandEncoder;
class Texture;
} // namespace gpu

struct VisualFrameInput;

class SourcedWorldAssets {
public:
    static constexpr uint32_t materialBinding = 4;
    static constexpr uint32_t colorBinding = 8, normalBinding = 9, skyBinding = 11;

    // What the scene settings ask of sourced material: everything without
    // settings; without a sourced detail, the material off at full size.
    static SourcedWorldSettings settings(const std::optional<RenderSceneSettings>& rendering);

    // The world's textures at 1024 when the settings' size is above 512, else
    // at 512. Throws GeneratedVisualBackendError resourceAllocation "neutral
    // world material" when the neutral texel cannot be made, and the texture
    // loader's error when a file the world needs is missing or broken.
    SourcedWorldAssets(gpu::Device& device, const VisualSystemID& world, const SourcedWorldSettings& settings,
                       const std::filesystem::path& resourcesFolder = resources::resourcesDirectory());

    // Writes the material record and the three textures.
    void bind(gpu::RenderCommandEncoder& encoder, const VisualFrameInput& input) const;

    // The record bind writes: x 1 when the material is on here and in the
    // frame's sourced detail, else 0; y and z the frame's geometry and
    // atmosphere detail scales; w 0 only when the frame's sourced detail turns
    // supporting objects off explicitly, else 1.
    Float4 materialRecord(const VisualFrameInput& input) const;

    bool enabled() const { return enabled_; }
    uint32_t textureSize() const { return textureSize_; }
    const std::shared_ptr<gpu::Texture>& color() const { return color_; }
    const std::shared_ptr<gpu::Texture>& normal() const { return normal_; }
    const std::shared_ptr<gpu::Texture>& sky() const { return sky_; }

private:
    bool enabled_ = false;
    uint32_t textureSize_ = 1024;
    std::shared_ptr<gpu::Texture> color_, normal_, sky_;
};

} // namespace velorama

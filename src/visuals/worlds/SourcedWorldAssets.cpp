/*
 * Supplies placeholder textures and a small material block for a fragment world, and binds them to
 * fixed slots. The constructor makes the three textures or throws, so bind can count on all of
 * them being present in a finished object.
 */
#include "visuals/worlds/SourcedWorldAssets.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/RenderCommandEncoder.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <array>
#include <cstdint>

namespace velorama {

namespace {

std::shared_ptr<gpu::Texture> neutralTexel(gpu::Device& device, const char* label)
{
    // 128 of 255 is about 0.5, which a normal decoded as 2t - 1 reads as roughly 0; the full blue
    // then points straight out of the surface.
    static constexpr std::array<uint8_t, 4> texel{128, 128, 255, 255};
    std::shared_ptr<gpu::Texture> texture;
    try {
        texture = device.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 1, 1,
                                                                       gpu::textureUsageShaderRead, label));
    } catch (const std::exception&) {
    }
    // The swallowed exception leaves the pointer null, so both ways of failing end in this one
    // error.
    if (!texture) throw GeneratedVisualBackendError::resourceAllocation("sourced world material");
    device.replaceRegion(*texture, gpu::Region{{0, 0, 0}, {1, 1, 1}}, 0, texel.data(), 4);
    return texture;
}

} // namespace

SourcedWorldSettings SourcedWorldAssets::settings(const std::optional<RenderSceneSettings>& rendering)
{
    if (!rendering) return SourcedWorldSettings{true, true, 1024};
    // Settings that exist but lack the detail clear the first flag only; the second flag and the
    // size match the case without settings.
    if (!rendering->sourcedWorldDetail) return SourcedWorldSettings{false, true, 1024};
    return *rendering->sourcedWorldDetail;
}

SourcedWorldAssets::SourcedWorldAssets(gpu::Device& device, const VisualSystemID& world,
                                       const SourcedWorldSettings& settings)
{
    (void)world;
    // No world has sourced files yet: whatever the settings ask, nothing is enabled.
    enabled_ = false;
    // The requested size is passed on even though the textures are single texels; x stays 0, in
    // step with enabled_.
    material_ = Float4{0.0f, static_cast<float>(settings.textureSize), 0.0f, 0.0f};
    color_ = neutralTexel(device, "Velorama Sourced World Color");
    normal_ = neutralTexel(device, "Velorama Sourced World Normal");
    sky_ = neutralTexel(device, "Velorama Sourced World Sky");
}

void SourcedWorldAssets::bind(gpu::RenderCommandEncoder& encoder) const
{
    encoder.setBytes(&material_, sizeof(material_), materialBinding);
    encoder.setTexture(color_, colorBinding);
    encoder.setTexture(normal_, normalBinding);
    encoder.setTexture(sky_, skyBinding);
}

} // namespace velorama

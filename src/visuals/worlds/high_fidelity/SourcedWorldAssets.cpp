/*
 * Chooses and loads the textures a generated world blends into its material, and hands them to the
 * encoder with a small per-frame record. The constructor fills the three slots with one neutral
 * texel first, then replaces those the world's short name calls for. Loading goes through a
 * process-wide table of weak references guarded by cacheLock, then the packed textures for colour
 * images, then the PNG file. After construction the textures stay fixed; a frame's settings only
 * change the record that bind writes beside them.
 */
#include "visuals/worlds/high_fidelity/SourcedWorldAssets.h"

#include "model/performance/VisualFrameInput.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/RenderCommandEncoder.h"
#include "platform/gpu/Texture.h"
#include "rendering/TextureLoader.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/SourcedTextures.h"

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace velorama {

namespace {

// A thrown exception and a null result from the device both end in the same resourceAllocation
// error, so callers have one failure to handle and never receive null.
std::shared_ptr<gpu::Texture> neutralTexel(gpu::Device& device)
{
    static constexpr std::array<uint8_t, 4> texel{128, 128, 255, 255};
    auto descriptor = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 1, 1, gpu::textureUsageShaderRead,
                                                        "Velorama Neutral World Material");
    descriptor.storageMode = gpu::StorageMode::shared;
    std::shared_ptr<gpu::Texture> texture;
    try {
        texture = device.makeTexture(descriptor);
    } catch (const std::exception&) {
    }
    if (!texture) throw GeneratedVisualBackendError::resourceAllocation("neutral world material");
    // The last argument is the row length in bytes: one pixel of four 8-bit channels.
    device.replaceRegion(*texture, gpu::Region{{0, 0, 0}, {1, 1, 1}}, 0, texel.data(), 4);
    return texture;
}

// Loaded world textures by "<device>-<name>-<size>-<linear>", held weakly.
// Renderers are made on the main thread; the lock only keeps a renderer made
// elsewhere (a test, a preparation) from corrupting the table.
std::mutex cacheLock;
// The caller must hold cacheLock for as long as it uses the returned reference; loadTexture does
// so for its lookup and again for its insertion.
std::map<std::string, std::weak_ptr<gpu::Texture>>& textureCache()
{
    static std::map<std::string, std::weak_ptr<gpu::Texture>> cache;
    return cache;
}

void pruneTextureCache()
{
    auto& cache = textureCache();
    // erase returns the iterator after the removed entry, so the walk goes on without touching an
    // invalidated one.
    for (auto i = cache.begin(); i != cache.end();) i = i->second.expired() ? cache.erase(i) : std::next(i);
}

std::shared_ptr<gpu::Texture> loadTexture(const std::string& name, bool linear, uint32_t size, const TextureLoader& loader,
                                          const std::filesystem::path& resourcesFolder)
{
    // The device address keeps one device's textures from being given to another, and the linear
    // flag separates an sRGB and a linear reading of the same file.
    const std::string key = std::to_string(reinterpret_cast<uintptr_t>(&loader.device())) + "-" + name + "-" +
                            std::to_string(size) + "-" + (linear ? "true" : "false");
    {
        // The lock covers only the lookup, not the slow file read below. Two threads that miss
        // together each load the texture, and the later insertion takes the table entry while both
        // textures stay valid for their holders.
        const std::lock_guard lock(cacheLock);
        const auto& cache = textureCache();
        if (const auto found = cache.find(key); found != cache.end())
            if (auto texture = found->second.lock()) return texture;
    }

    const std::string fileName = name + "_" + std::to_string(size) + ".png";
    std::shared_ptr<gpu::Texture> texture;
    // Only colour images are looked for among the packed textures, for example
    // "Worlds/stars_color_1024.png"; a null result, like a linear request, falls through to the
    // loose file.
    if (!linear) texture = PackedVisualTextures::sourcedTexture("Worlds/" + fileName, loader, resourcesFolder);
    if (!texture) {
        TextureLoaderOptions options;
        // Normal maps hold directions, not colours, so an sRGB decode would bend them; they are
        // requested with linear true.
        options.srgb = !linear;
        options.generateMipmaps = true;
        options.origin = TextureLoaderOrigin::topLeft;
        options.textureUsage = gpu::textureUsageShaderRead;
        options.textureStorageMode = uint32_t(gpu::StorageMode::private_);
        texture = loadCachedTexture(resourcesFolder / "SourcedForest" / "Worlds" / fileName, loader, options,
                                    resourcesFolder);
    }
    const std::lock_guard lock(cacheLock);
    // Sweeping at each insertion keeps keys of released textures from piling up. The new texture
    // is held by the local pointer, so its own entry cannot expire here.
    pruneTextureCache();
    textureCache()[key] = texture;
    return texture;
}

// The world's name without its catalogue prefix ("event-horizon").
std::string_view shortName(const VisualSystemID& world)
{
    const std::string& raw = world.rawValue();
    const size_t dot = raw.rfind('.');
    // The text after the last dot, so "a.b.event-horizon" gives "event-horizon" and a name without
    // a dot is returned whole. The result is a view into the id's string, not a copy.
    return dot == std::string::npos ? std::string_view(raw) : std::string_view(raw).substr(dot + 1);
}

// The ground material of the worlds that have one.
const char* groundMaterial(std::string_view world)
{
    // The null at the end means no ground material, and the constructor then leaves the neutral
    // colour and normal in place.
    if (world == "vector-odyssey") return "asphalt_01";
    if (world == "obsidian-dunes") return "sand_01";
    for (const std::string_view rock :
         {"geometry", "laser-cathedral", "basalt-pilgrimage", "particle-weather-god", "molten-overhang"})
        if (world == rock) return "rock_boulder_dry";
    return nullptr;
}

} // namespace

SourcedWorldSettings SourcedWorldAssets::settings(const std::optional<RenderSceneSettings>& rendering)
{
    if (!rendering) return SourcedWorldSettings{true, true, 1024};
    if (!rendering->sourcedWorldDetail) return SourcedWorldSettings{false, true, 1024};
    return *rendering->sourcedWorldDetail;
}

SourcedWorldAssets::SourcedWorldAssets(gpu::Device& device, const VisualSystemID& world,
                                       const SourcedWorldSettings& settings,
                                       const std::filesystem::path& resourcesFolder)
    : enabled_(settings.enabled), textureSize_(settings.textureSize > 512 ? 1024 : 512)
{
    const TextureLoader loader(device);
    const auto neutral = neutralTexel(device);
    // Set before the early return below, so that each slot holds a real texture on every path and
    // bind needs no null checks.
    color_ = normal_ = sky_ = neutral;
    if (!enabled_) return;

    const std::string_view name = shortName(world);
    if (name == "event-horizon" || name == "singularity-bloom" || name == "helios-dynamo")
        sky_ = loadTexture("stars_color", false, textureSize_, loader, resourcesFolder);
    if (name == "worldheart") {
        // This world takes a colour image only; its normal and sky slots stay neutral.
        color_ = loadTexture("earth_color", false, textureSize_, loader, resourcesFolder);
        return;
    }
    if (const char* material = groundMaterial(name)) {
        color_ = loadTexture(std::string(material) + "_color", false, textureSize_, loader, resourcesFolder);
        normal_ = loadTexture(std::string(material) + "_normal", true, textureSize_, loader, resourcesFolder);
    }
}

Float4 SourcedWorldAssets::materialRecord(const VisualFrameInput& input) const
{
    const auto& detail = input.rendering.sourcedWorldDetail;
    // Both switches must be on. Assets built with the material off hold only neutral texels, so a
    // later frame cannot turn it on, but a frame can turn loaded material off without reloading.
    const bool on = enabled_ && detail && detail->enabled;
    // A frame without a sourced detail gives x 0 but leaves w at 1.
    const bool supportingOff = detail && detail->supportingObjects == false;
    return Float4{on ? 1.0f : 0.0f, renderDetailScale(input.rendering.geometry),
                  renderDetailScale(input.rendering.atmosphere), supportingOff ? 0.0f : 1.0f};
}

void SourcedWorldAssets::bind(gpu::RenderCommandEncoder& encoder, const VisualFrameInput& input) const
{
    const Float4 record = materialRecord(input);
    encoder.setBytes(&record, sizeof record, materialBinding);
    // The textures are bound even when the record's x is 0, so the shader's units are filled
    // either way.
    encoder.setTexture(color_, colorBinding);
    encoder.setTexture(normal_, normalBinding);
    encoder.setTexture(sky_, skyBinding);
}

} // namespace velorama

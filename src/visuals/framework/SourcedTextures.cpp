/*
 * Resolves texture requests in layers, preferring a packed replacement to a file. A sourced colour
 * texture goes from loadSourcedTexture() to the shared pool, on a miss to loadSourcedTextureFile()
 * and from there to loadCachedTexture(), which uses the pool again under a key of its own. Linear
 * textures go straight to loadCachedTexture(). Loaded textures are shared through the pool; the
 * functions here keep no state themselves.
 */
#include "visuals/framework/SourcedTextures.h"

#include "rendering/JourneyResourcePool.h"
#include "visuals/framework/PackedTextureIndex.h"

namespace velorama {

// The size goes into the names unchecked. Journey 0 at 512 gives
// "NewJourneys/ice_001_diff_512.png" and "NewJourneys/ice_001_nor_gl_512.png". Some journeys share
// a set, such as 1 and 9, so renaming its files affects both.
std::optional<std::pair<std::string, std::string>> sourcedMaterialTextureNames(int journeyIndex, int size)
{
    const std::string s = std::to_string(size);
    auto based = [&](const char* base) {
        return std::make_pair("NewJourneys/" + std::string(base) + "_diff_" + s + ".png",
                              "NewJourneys/" + std::string(base) + "_nor_gl_" + s + ".png");
    };
    auto ground = [&] { return std::make_pair("ground_" + s + ".png", "ground_normal_" + s + ".png"); };
    switch (journeyIndex) {
    case 0: return based("ice_001");
    case 1: return based("coral_ground_02");
    case 2: return based("crepe_satin");
    case 3: return ground();
    case 5: return std::make_pair("Worlds/asphalt_01_color_" + s + ".png", "Worlds/asphalt_01_normal_" + s + ".png");
    case 7: return ground();
    case 8: return based("wood_floor_worn");
    case 9: return based("coral_ground_02");
    case 10: return ground();
    case 11: return based("atrium_sandstone");
    case 12: return based("dune_sand");
    case 13: return based("atrium_sandstone");
    default: return std::nullopt;   // 4 and 6 draw no ground material
    }
}

TextureLoaderOptions sourcedColorOptions()
{
    // Packed lookups and file loads of sourced colour textures both take their options from here,
    // so the two requests cannot drift apart.
    TextureLoaderOptions options;
    options.srgb = true;
    options.generateMipmaps = true;
    options.origin = TextureLoaderOrigin::topLeft;
    return options;
}

std::shared_ptr<gpu::Texture> PackedVisualTextures::sourcedTexture(const std::string& fileName, const TextureLoader& loader,
                                                                   const std::filesystem::path& resourcesFolder)
{
    if (resourcesFolder.empty()) return nullptr;
    return texture(resourcesFolder / "SourcedForest" / fileName, loader, sourcedColorOptions(), resourcesFolder);
}

std::shared_ptr<gpu::Texture> loadSourcedTexture(const std::string& fileName, const std::filesystem::path& baseFolder,
                                                 const TextureLoader& loader, const std::filesystem::path& resourcesFolder)
{
    if (auto packed = PackedVisualTextures::sourcedTexture(fileName, loader, resourcesFolder)) return packed;
    const std::string key = "srgb-topLeft:" + (baseFolder / fileName).string();
    // The callback enters the pool a second time through loadCachedTexture(), under a "png:" key.
    // It captures by reference, so it is valid only during this call.
    return JourneyResourcePool::shared().texture(loader.device(), key, [&] {
        return loadSourcedTextureFile(baseFolder, fileName, loader, resourcesFolder);
    });
}

std::shared_ptr<gpu::Texture> loadSourcedTextureFile(const std::filesystem::path& baseFolder, const std::string& fileName,
                                                     const TextureLoader& loader, const std::filesystem::path& resourcesFolder)
{
    return loadCachedTexture(baseFolder / fileName, loader, sourcedColorOptions(), resourcesFolder);
}

std::shared_ptr<gpu::Texture> loadLinearTextureFile(bool topLeft, const std::filesystem::path& file,
                                                    const TextureLoader& loader, const std::filesystem::path& resourcesFolder)
{
    TextureLoaderOptions options;
    // Data such as normals must be sampled as stored; sRGB decoding would bend the values.
    options.srgb = false;
    options.generateMipmaps = true;
    if (topLeft) options.origin = TextureLoaderOrigin::topLeft;
    return loadCachedTexture(file, loader, options, resourcesFolder);
}

std::shared_ptr<gpu::Texture> loadCachedTexture(const std::filesystem::path& file, const TextureLoader& loader,
                                                const TextureLoaderOptions& options,
                                                const std::filesystem::path& resourcesFolder)
{
    if (auto packed = PackedVisualTextures::texture(file, loader, options, resourcesFolder)) return packed;
    // The options are part of the key because one file loaded as sRGB and as linear data gives two
    // different textures. Pairs such as a=1 and b=2 end the key with "a=1;b=2".
    std::string key = "png:" + file.string() + ":";
    const auto pairs = options.keyValuePairs();
    for (size_t i = 0; i < pairs.size(); ++i) key += (i ? ";" : "") + pairs[i];
    return JourneyResourcePool::shared().texture(loader.device(), key,
                                                 [&] { return loader.newTextureWithContentsOfFile(file, options); });
}

std::string sourcedModelCacheKey(const std::string& modelName, int textureSize, const std::filesystem::path& bundlePath)
{
    // Sizes fall into two classes: 256 and 512 share "512", while 513 and 2048 share "1024".
    return "bundle-model:" + bundlePath.string() + ":" + modelName + ":" + (textureSize <= 512 ? "512" : "1024");
}

} // namespace velorama

#pragma once

// Where the sourced worlds' textures live ("SourcedForest" in the resources
// folder), how they are loaded (colour as sRGB, or linear data such as normal
// maps), and the keys under which loaded textures and prepared journey models
// are shared through JourneyResourcePool. A packed replacement texture is
// always preferred; once the packed library has failed for a file, the file is
// not tried.

#include "platform/ResourceLocator.h"
#include "rendering/TextureLoader.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace velorama {

// The ground-material colour and normal file names (relative to
// "SourcedForest") of a journey by its catalogue position, for texture size
// 512 or 1024; nothing for journeys without ground materials.
std::optional<std::pair<std::string, std::string>> sourcedMaterialTextureNames(int journeyIndex, int size);

// The options of colour textures: sRGB, mipmaps, top-left origin.
TextureLoaderOptions sourcedColorOptions();

namespace PackedVisualTextures {
// The packed replacement of "SourcedForest/" + fileName, or nothing.
std::shared_ptr<gpu::Texture> sourcedTexture(const std::string& fileName, const TextureLoader& loader,
                                             const std::filesystem::path& resourcesFolder = resources::resourcesDirectory());
} // namespace PackedVisualTextures

// The packed texture, else the texture of baseFolder/fileName shared under
// "srgb-topLeft:" + its full path, made by loadSourcedTextureFile on a miss.
std::shared_ptr<gpu::Texture> loadSourcedTexture(const std::string& fileName, const std::filesystem::path& baseFolder,
                                                 const TextureLoader& loader,
                                                 const std::filesystem::path& resourcesFolder = resources::resourcesDirectory());

// A colour texture of baseFolder/fileName through loadCachedTexture.
std::shared_ptr<gpu::Texture> loadSourcedTextureFile(const std::filesystem::path& baseFolder, const std::string& fileName,
                                                     const TextureLoader& loader,
                                                     const std::filesystem::path& resourcesFolder = resources::resourcesDirectory());

// A linear texture (no sRGB, mipmaps; top-left origin only when asked) through loadCachedTexture.
std::shared_ptr<gpu::Texture> loadLinearTextureFile(bool topLeft, const std::filesystem::path& file,
                                                    const TextureLoader& loader,
                                                    const std::filesystem::path& resourcesFolder = resources::resourcesDirectory());

// The packed texture for the file and options, else the pool's texture under
// "png:" + path + ":" + the options as sorted "key=value" pairs joined by ";",
// read from the file on a miss. Loader errors pass through; nothing is stored.
std::shared_ptr<gpu::Texture> loadCachedTexture(const std::filesystem::path& file, const TextureLoader& loader,
                                                const TextureLoaderOptions& options,
                                                const std::filesystem::path& resourcesFolder = resources::resourcesDirectory());

// "bundle-model:" + bundle path + ":" + model name + ":" + 512 or 1024.
std::string sourcedModelCacheKey(const std::string& modelName, int textureSize,
                                 const std::filesystem::path& bundlePath = resources::resourcesDirectory());

} // namespace velorama

/*
 * Turns one manifest and its payload into a model ready to draw. makeModel asks
 * JourneyResourcePool for the geometry, then walks the materials twice, for colour and then for
 * normals, looking in the caller's cache before it checks a name against the folder and loads the
 * file. What it loads goes into that cache, so later materials and later models of the same
 * preparation reuse it. The Model is filled last, so a stop or a failed load returns no half-built
 * model.
 */
#include "visuals/worlds/journeys/JourneyModelAssembly.h"

#include "platform/Sha256.h"
#include "platform/TaskCancelledError.h"
#include "rendering/JourneyResourcePool.h"
#include "visuals/framework/SourcedTextures.h"
#include "visuals/framework/SourcedVertexStreams.h"

namespace velorama::journey {

namespace {

// A manifest's name may pick a file in its folder or below, nothing else.
void requireInside(const std::string& name, const std::filesystem::path& file, const std::filesystem::path& root)
{
    const std::filesystem::path relative(name);
    // A normal map's name is joined to its folder with /, which would drop the folder if the name
    // had a root of its own. On Windows "/x" has a root without being absolute, hence both tests.
    bool escapes = name.empty() || relative.is_absolute() || relative.has_root_path();
    // Compares whole path parts: "bark..old" passes, while "a/../b" is refused even though it
    // would end up inside.
    for (const auto& part : relative) escapes = escapes || part == "..";
    std::error_code error;
    // symlink_status does not follow a link, so a link with a missing target still comes in here.
    // Its real path is then empty, matches no part of the root and is refused. A file that does
    // not exist skips the block and is left to the loader.
    if (!escapes && std::filesystem::exists(std::filesystem::symlink_status(file, error))) {
        const auto real = std::filesystem::canonical(file, error);
        const auto realRoot = std::filesystem::canonical(root, error);
        if (!error) {
            // Goes part by part, since a plain text prefix would take /r/SourcedForest2/a.png as
            // lying in /r/SourcedForest. The file is inside only if every part of the root was
            // matched.
            const auto [rootEnd, realEnd] = std::mismatch(realRoot.begin(), realRoot.end(), real.begin(), real.end());
            escapes = rootEnd != realRoot.end();
        }
    }
    if (escapes) throw TextureLoaderError(file.string(), "lies outside the sourced textures folder");
}

void checkStop(const std::stop_token& stop)
{
    if (stop.stop_requested()) throw TaskCancelledError();
}

} // namespace

int textureSizeClass(int textureSize) { return textureSize <= 512 ? 512 : 1024; }

std::string geometryKey(const std::string& modelName, std::span<const uint8_t> payload)
{
    // The hash gives a changed payload a new key, so it cannot pick up the streams of the old one.
    return "geometry:" + modelName + ":" + Sha256::hex(Sha256::digest(payload.data(), payload.size()));
}

std::shared_ptr<Model> makeModel(gpu::Device& device, const std::string& key, const ModelSource& source,
                                 const Manifest& manifest, const std::string& modelName, int textureSize,
                                 TextureCache& cache, const std::filesystem::path& resourcesFolder,
                                 const TextureLoader& loader, const std::filesystem::path& journeysFolder,
                                 std::stop_token stop)
{
    auto& pool = JourneyResourcePool::shared();
    const auto geometry = pool.geometry(device, key, [&] {
        return buildSourcedVertexStreams(source, manifest.vertices, manifest.frames, device, modelName);
    });

    const std::string sizeClass = std::to_string(textureSizeClass(textureSize));
    const std::filesystem::path forest = resourcesFolder / "SourcedForest";

    std::vector<std::shared_ptr<gpu::Texture>> textures;
    textures.reserve(manifest.materials.size());
    for (const Manifest::Material& material : manifest.materials) {
        // The loader is not handed the token, so a stop during a load takes effect at the next
        // material.
        checkStop(stop);
        if (!material.texture) {
            // The null keeps this list's indices equal to the materials', by which the draws look
            // textures up.
            textures.push_back(nullptr);
            continue;
        }
        const std::string cacheKey = "color:" + *material.texture + ":" + sizeClass;
        // A hit skips the folder check, as names are cached below only after passing it.
        if (const auto found = cache.find(cacheKey); found != cache.end()) {
            textures.push_back(found->second);
            continue;
        }
        const std::string fileName = "NewJourneys/" + *material.texture + "_" + sizeClass + ".png";
        requireInside(*material.texture, forest / fileName, forest);
        auto texture = loadSourcedTexture(fileName, forest, loader, resourcesFolder);
        // Cached before the move on the next line, which empties the local pointer.
        cache.emplace(cacheKey, texture);
        textures.push_back(std::move(texture));
    }

    std::vector<std::shared_ptr<gpu::Texture>> normals;
    normals.reserve(manifest.materials.size());
    for (const Manifest::Material& material : manifest.materials) {
        checkStop(stop);
        if (!material.normal) {
            normals.push_back(nullptr);
            continue;
        }
        const std::string cacheKey = "normal:" + *material.normal + ":" + sizeClass;
        if (const auto found = cache.find(cacheKey); found != cache.end()) {
            normals.push_back(found->second);
            continue;
        }
        const std::filesystem::path file = journeysFolder / (*material.normal + "_" + sizeClass + ".png");
        // The root is the whole forest folder, so journeysFolder has to lie within it, or every
        // existing normal map would be refused.
        requireInside(*material.normal, file, forest);
        // The flag is part of the key because the pool outlives this call and also holds textures
        // loaded with false, which must not be mixed up with these.
        auto normal = pool.texture(device, "linear:true:" + file.string(),
                                   [&] { return loadLinearTextureFile(true, file, loader, resourcesFolder); });
        cache.emplace(cacheKey, normal);
        normals.push_back(std::move(normal));
    }

    auto model = std::make_shared<Model>();
    model->geometry = geometry;
    model->manifest = manifest;
    model->textures = std::move(textures);
    model->normals = std::move(normals);
    return model;
}

} // namespace velorama::journey

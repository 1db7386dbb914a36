/*
 * Finds the ready-made texture for an image file and hands it out through the shared pool.
 * texture() cuts the path down to its library-relative part, variantKey() names the wanted form,
 * and indexEntry() looks both up, reading the index if none has been accepted for that library
 * yet. The entry's payload name is then checked before the pool is given a key and a call to
 * makeTexture() as the maker.
 */
#include "visuals/framework/PackedTextureIndex.h"

#include "rendering/JourneyResourcePool.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <fstream>
#include <mutex>

namespace velorama::PackedVisualTextures {
namespace {

std::recursive_mutex& indexLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// Accepted indexes by library folder; guarded by indexLock().
std::map<std::filesystem::path, Index>& acceptedIndexes()
{
    static std::map<std::filesystem::path, Index> indexes;
    return indexes;
}

// Checks presence and type alone; sizes, level count and format are compared with the file when
// the payload is decoded. The format must parse as an unsigned number, so -1 and 204.0 are both
// refused.
Entry decodeEntry(const Json& json)
{
    if (!json.is_object()) throw DecodingError("A packed texture entry must be an object");
    Entry entry;
    entry.file = json::requireString(json, "file");
    entry.width = json::requireInt(json, "width");
    entry.height = json::requireInt(json, "height");
    entry.levels = json::requireInt(json, "levels");
    entry.srgb = json::requireBool(json, "srgb");
    const Json& format = json::requireMember(json, "format");
    if (!format.is_number_unsigned()) throw DecodingError("A packed texture format must be an unsigned integer");
    entry.format = format.get<uint64_t>();
    entry.sha256 = json::requireString(json, "sha256");
    return entry;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

} // namespace

Index Index::decode(const Json& json)
{
    if (!json.is_object()) throw DecodingError("The packed texture index must be an object");
    Index index;
    index.version = json::requireInt(json, "version");
    const Json& sources = json::requireMember(json, "sources");
    if (!sources.is_object()) throw DecodingError("sources must be an object");
    for (const auto& [key, value] : sources.items()) index.sources[key] = json::decodeString(value, "source");
    const Json& textures = json::requireMember(json, "textures");
    if (!textures.is_object()) throw DecodingError("textures must be an object");
    for (const auto& [path, variants] : textures.items()) {
        if (!variants.is_object()) throw DecodingError("The variants of " + path + " must be an object");
        // Creates the image's entry even when it has no variants, so such an image still counts
        // towards the path limit.
        auto& out = index.textures[path];
        for (const auto& [key, entry] : variants.items()) out.emplace(key, decodeEntry(entry));
    }
    const Json& replaced = json::requireMember(json, "fullyReplaced");
    if (!replaced.is_array()) throw DecodingError("fullyReplaced must be an array");
    for (const auto& value : replaced) index.fullyReplaced.push_back(json::decodeString(value, "fullyReplaced"));
    return index;
}

std::string variantKey(const TextureLoaderOptions& options)
{
    // A missing origin and one other than top left or bottom left both give "native:", and an
    // unset srgb counts as linear. Top left with srgb set gives "top:srgb"; neither option set
    // gives "native:linear".
    std::string key = !options.origin                                      ? "native:"
                      : *options.origin == TextureLoaderOrigin::topLeft    ? "top:"
                      : *options.origin == TextureLoaderOrigin::bottomLeft ? "bottom:"
                                                                           : "native:";
    key += options.srgb.value_or(false) ? "srgb" : "linear";
    return key;
}

std::optional<LocatedEntry> indexEntry(const std::string& relativePath, const std::string& variant,
                                       const std::filesystem::path& resourcesFolder)
{
    // Held over the read as well, so two threads asking for the same library do not parse its
    // index at the same time.
    std::lock_guard hold(indexLock());
    // With an empty folder the library path would be relative and resolve against the working
    // directory.
    if (resourcesFolder.empty()) return std::nullopt;
    const std::filesystem::path library = resourcesFolder / libraryName;
    auto& indexes = acceptedIndexes();
    auto found = indexes.find(library);
    if (found == indexes.end()) {
        const std::filesystem::path file = library / indexName;
        // With an error code, exists() answers false instead of throwing when the status cannot be
        // read, which then counts as no index.
        std::error_code missing;
        if (!std::filesystem::exists(file, missing)) return std::nullopt;
        // The size comes first, so an oversized index is refused without being read.
        if (std::filesystem::file_size(file) > maximumIndexLength)
            throw GeneratedVisualBackendError::resourceAllocation("packed texture: index size");
        std::ifstream in(file, std::ios::binary);
        if (!in) throw std::filesystem::filesystem_error("Cannot open the packed texture index", file,
                                                         std::make_error_code(std::errc::permission_denied));
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.size() > maximumIndexLength)   // grew while being read
            throw GeneratedVisualBackendError::resourceAllocation("packed texture: index size");
        Index index = Index::decode(Json::parse(text));
        if (index.version != 1 || index.textures.size() > maximumImagePaths)
            throw GeneratedVisualBackendError::resourceAllocation("packed texture: index version");
        // Stored last, so an error thrown above leaves the map as it was. The iterator lets a
        // fresh index share the lookup below with a kept one.
        found = indexes.emplace(library, std::move(index)).first;
    }
    const auto image = found->second.textures.find(relativePath);
    if (image == found->second.textures.end()) return std::nullopt;
    const auto entry = image->second.find(variant);
    if (entry == image->second.end()) return std::nullopt;
    // A copy, so the caller can use the entry after the lock is released.
    return LocatedEntry{library, entry->second};
}

std::shared_ptr<gpu::Texture> texture(const std::filesystem::path& image, const TextureLoader& loader,
                                      const TextureLoaderOptions& options, const std::filesystem::path& resourcesFolder)
{
    static constexpr std::string_view marker = "/SourcedForest/";
    const std::string path = image.string();
    // The last marker wins: /a/SourcedForest/b/SourcedForest/oak.png gives oak.png.
    const size_t at = path.rfind(marker);
    if (at == std::string::npos) return nullptr;
    const std::string relativePath = path.substr(at + marker.size());

    const auto located = indexEntry(relativePath, variantKey(options), resourcesFolder);
    if (!located) return nullptr;
    const Entry& entry = located->entry;
    // The name must be the 64-digit hash plus the suffix. As hex digits include no slash or dot,
    // library / file names a direct child of the library folder.
    bool namesHold = entry.file == entry.sha256 + ".vatexture" && entry.sha256.size() == 64;
    for (char c : entry.sha256) namesHold = namesHold && isHexDigit(c);
    if (!namesHold) throw GeneratedVisualBackendError::resourceAllocation("packed texture: payload name");

    const uint32_t usage = options.textureUsage.value_or(gpu::textureUsageShaderRead);
    const uint32_t storage = options.textureStorageMode.value_or(uint32_t(gpu::StorageMode::private_));
    // The image path is left out: images with the same payload, usage and storage share one key,
    // and the path serves as a label in makeTexture().
    const std::string key = "packed:" + located->library.string() + ":" + entry.file + ":" + std::to_string(usage) + ":" +
                            std::to_string(storage);
    return JourneyResourcePool::shared().texture(loader.device(), key, [&] {
        return makeTexture(located->library, entry, loader, usage, storage, relativePath);
    });
}

} // namespace velorama::PackedVisualTextures

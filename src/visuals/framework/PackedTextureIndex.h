#pragma once

// The packed texture library "VisualTextureLibrary.bundle" in the resources
// folder: its index "TextureIndex.json" says which images under
// "SourcedForest/" have a ready-made ASTC texture, in which variants (origin
// word "top:", "bottom:" or "native:" followed by "srgb" or "linear"). A lookup
// gives the packed texture, or nothing so the caller loads the image file; a
// packed texture that exists but is damaged is an error, never a fallback.
//
// An accepted index is kept for the life of the process, per library folder;
// a rejected one is read again on the next lookup. One recursive lock
// serialises index reading and consulting, never payload loading.

#include "platform/JsonCoding.h"
#include "platform/ResourceLocator.h"
#include "rendering/TextureLoader.h"
#include "visuals/framework/PackedTexturePayload.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama::PackedVisualTextures {

inline constexpr const char* libraryName = "VisualTextureLibrary.bundle";
inline constexpr const char* indexName = "TextureIndex.json";
inline constexpr uint64_t maximumIndexLength = 4'000'000;
inline constexpr size_t maximumImagePaths = 2048;

struct Index {
    int64_t version = 1;
    std::map<std::string, std::string> sources;
    std::map<std::string, std::map<std::string, Entry>> textures;
    std::vector<std::string> fullyReplaced;

    // Every key required, unknown keys ignored; throws DecodingError.
    static Index decode(const Json& json);
};

struct LocatedEntry {
    std::filesystem::path library;
    Entry entry;
};

// The variant key of loader options: origin word, then colour word.
std::string variantKey(const TextureLoaderOptions& options);

// The entry of an image path (relative to "SourcedForest/") and variant.
// Nothing when there is no resources folder, no index file, or no such entry.
// Throws "packed texture: index size" (checked before the file is read),
// "packed texture: index version", and the file and JSON errors as they are.
std::optional<LocatedEntry> indexEntry(const std::string& relativePath, const std::string& variant,
                                       const std::filesystem::path& resourcesFolder = resources::resourcesDirectory());

// The packed texture for an image file and the options it would be loaded
// with, shared through JourneyResourcePool under "packed:<library>:<file>:<usage>:<storage>".
// Nothing when the image is outside "SourcedForest" or the index lacks it.
std::shared_ptr<gpu::Texture> texture(const std::filesystem::path& image, const TextureLoader& loader,
                                      const TextureLoaderOptions& options,
                                      const std::filesystem::path& resourcesFolder = resources::resourcesDirectory());

} // namespace velorama::PackedVisualTextures

/*
 * Keeps one library per device and, inside it, weak references to loaded meshes. Lookups turn a
 * weak reference into a shared one, so a caller that gets a mesh also keeps it alive. Entries that
 * died read as missing until prune or a new store replaces them.
 */
#include "visuals/framework/GeneratedVisualMeshLibrary.h"

#include "platform/gpu/Device.h"

#include <unordered_map>

namespace velorama {

GeneratedVisualMeshLibrary& GeneratedVisualMeshLibrary::shared(gpu::Device& device)
{
    // Keyed by the registry identifier, which no later device reuses, so a
    // library outliving its device can never be handed to another one.
    static std::unordered_map<uint64_t, std::unique_ptr<GeneratedVisualMeshLibrary>> libraries;
    auto& library = libraries[device.registryID()];
    // The lookup above inserts an empty pointer for a new device, which is filled here. The
    // constructor is private, so std::make_unique could not call it.
    if (!library) library.reset(new GeneratedVisualMeshLibrary(device));
    return *library;
}

std::shared_ptr<GeneratedVisualMeshResource> GeneratedVisualMeshLibrary::cachedMesh(const VisualSystemID& world) const
{
    auto it = cache_.find(world);
    return it == cache_.end() ? nullptr : it->second.lock();
}

void GeneratedVisualMeshLibrary::storeMesh(const VisualSystemID& world,
                                           const std::shared_ptr<GeneratedVisualMeshResource>& resource)
{
    // A null resource is ignored and leaves the earlier entry in place.
    if (resource) cache_[world] = resource;
}

std::optional<std::vector<GeneratedVisualMeshLibrary::ReefAsset>> GeneratedVisualMeshLibrary::cachedReefAssets() const
{
    if (!reefCache_) return std::nullopt;
    std::vector<ReefAsset> assets;
    assets.reserve(reefCache_->size());
    for (const auto& entry : *reefCache_) {
        auto resource = entry.mesh.lock();
        // One dead piece gives up the whole set; the pieces already locked are released with the
        // local vector.
        if (!resource) return std::nullopt;
        assets.push_back({std::move(resource), entry.kind, entry.instances});
    }
    return assets;
}

void GeneratedVisualMeshLibrary::storeReefAssets(const std::vector<ReefAsset>& assets)
{
    std::vector<WeakReefAsset> entries;
    entries.reserve(assets.size());
    for (const auto& asset : assets) entries.push_back({asset.resource, asset.kind, asset.instances});
    reefCache_ = std::move(entries);
}

void GeneratedVisualMeshLibrary::prune()
{
    std::erase_if(cache_, [](const auto& entry) { return entry.second.expired(); });
    if (!reefCache_) return;
    for (const auto& entry : *reefCache_) {
        if (entry.mesh.expired()) {
            reefCache_.reset();
            // The reset has destroyed the vector this loop walks, so the loop must end here.
            return;
        }
    }
}

} // namespace velorama

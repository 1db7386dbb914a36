#pragma once

// The mesh library of one GPU device: it hands out the shipped meshes (the
// moon jelly, the reef pieces) and shares them between the worlds that draw
// them, so a mesh is parsed and uploaded once while any world uses it. It holds
// every resource weakly: the worlds own them, and releasing the worlds frees
// their memory; prune() then forgets the empty entries.
//
// One library per device for the life of the process, made by shared(). The
// loaders of the animated-mesh file and the reef assets write the caches
// through storeMesh and storeReefAssets after a successful load only; a failed
// load leaves the caches as they were.
//
// Main thread only; nothing here is locked.

#include "model/catalog/VisualSystemID.h"
#include "platform/ResourceLocator.h"
#include "visuals/framework/GeneratedVisualMeshResource.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

namespace gpu {
class Device;
}

class GeneratedVisualMeshLibrary {
public:
    // One reef piece as the reef loader returns it: the resource (held), the
    // piece number and how many copies the world draws.
    struct ReefAsset {
        std::shared_ptr<GeneratedVisualMeshResource> resource;
        uint32_t kind = 0;
        int64_t instances = 0;
    };

    // The library of this device, made on first use; the same object for the
    // same device ever after. Never fails.
    static GeneratedVisualMeshLibrary& shared(gpu::Device& device);

    gpu::Device& device() const { return device_; }

    // An animated mesh file (a JEL1 stream, raw or in a container) below
    // "SourcedForest/" of the resources folder, with an optional picture from
    // the same place: sRGB exactly when its name starts with "Reef/", mipmapped.
    // A new resource every call; no cache is read or written. Throws
    // GeneratedVisualBackendError::resourceAllocation with "sourced animation
    // resources", "sourced animation header", "validated sourced animation
    // animation", "finite sourced animation geometry" or "sourced animation
    // animation buffers"; the payload reader's and texture loader's errors as
    // they come.
    std::shared_ptr<GeneratedVisualMeshResource> loadSourcedAnimation(
        const std::string& resourceName, const std::optional<std::string>& textureName,
        const std::filesystem::path& resourcesFolder = resources::resourcesDirectory());

    // The moon jelly of abyssal crown, read once while some world holds it;
    // nothing (and no file read) for any other world.
    std::shared_ptr<GeneratedVisualMeshResource> moonJellyMesh(
        const VisualSystemID& world, const std::filesystem::path& resourcesFolder = resources::resourcesDirectory());

    // The seven reef pieces in their fixed order (seaweed 1 to 3, staghorn,
    // elkhorn, rock, brain coral; kinds 1 to 7). The cached set when every
    // piece is still held, otherwise all seven loaded again. A failure releases
    // what this call loaded and keeps the previous cache. Throws
    // resourceAllocation "reef sources", "finite reef source", "reef source
    // buffers", and the errors of the animation and model loaders.
    std::vector<ReefAsset> loadReefAssets(const std::filesystem::path& resourcesFolder = resources::resourcesDirectory());

    // The live resource made for a world, or nothing.
    std::shared_ptr<GeneratedVisualMeshResource> cachedMesh(const VisualSystemID& world) const;
    void storeMesh(const VisualSystemID& world, const std::shared_ptr<GeneratedVisualMeshResource>& resource);

    // The pieces of the last complete reef load, only when every one of them is
    // still alive: a reef is reused whole or loaded again.
    std::optional<std::vector<ReefAsset>> cachedReefAssets() const;
    void storeReefAssets(const std::vector<ReefAsset>& assets);

    // Drops the cache entries whose resource is gone, and the reef cache as a
    // whole when any of its pieces is gone.
    void prune();

    // For diagnostics and tests: how many world entries are kept, live or not,
    // and whether a reef cache is kept.
    size_t cachedMeshCount() const { return cache_.size(); }
    bool hasReefCache() const { return reefCache_.has_value(); }

private:
    struct WeakReefAsset {
        std::weak_ptr<GeneratedVisualMeshResource> mesh;
        uint32_t kind = 0;
        int64_t instances = 0;
    };

    explicit GeneratedVisualMeshLibrary(gpu::Device& device) : device_(device) {}

    gpu::Device& device_;
    std::map<VisualSystemID, std::weak_ptr<GeneratedVisualMeshResource>> cache_;
    std::optional<std::vector<WeakReefAsset>> reefCache_;
};

} // namespace velorama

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

#include "model/VisualSystemID.h"
#include "visuals/framework/GeneratedVisualMeshResource.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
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

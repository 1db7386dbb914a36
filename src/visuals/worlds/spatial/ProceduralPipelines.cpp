#include "visuals/worlds/spatial/ProceduralPipelines.h"

#include <algorithm>
#include <map>

namespace velorama {
namespace {

constexpr size_t recentMeshKeys = 4;

struct SceneMeshCache {
    std::map<std::string, std::weak_ptr<PWSceneMesh>> meshes;
    std::vector<std::string> recency;   // oldest first
};

SceneMeshCache& sceneMeshCache()
{
    static SceneMeshCache cache;
    return cache;
}

} // namespace

std::recursive_mutex& ProceduralPipelines::cacheLock()
{
    static std::recursive_mutex lock;
    return lock;
}

std::shared_ptr<PWSceneMesh> ProceduralPipelines::sharedSceneMesh(gpu::Device& device, int64_t style,
                                                                   bool highDetail)
{
    const std::lock_guard guard(cacheLock());
    SceneMeshCache& cache = sceneMeshCache();
    const std::string key =
        std::to_string(device.registryID()) + ":" + std::to_string(style) + ":" + (highDetail ? "1" : "0");

    std::erase(cache.recency, key);
    cache.recency.push_back(key);
    if (const auto found = cache.meshes.find(key); found != cache.meshes.end()) {
        if (auto mesh = found->second.lock()) return mesh;
    }

    auto mesh = std::make_shared<PWSceneMesh>(device, style, highDetail ? 1 : 0);
    cache.meshes[key] = mesh;
    while (cache.recency.size() > recentMeshKeys) {
        cache.meshes.erase(cache.recency.front());
        cache.recency.erase(cache.recency.begin());
    }
    return mesh;
}

std::vector<std::string> ProceduralPipelines::sceneMeshRecency()
{
    const std::lock_guard guard(cacheLock());
    return sceneMeshCache().recency;
}

} // namespace velorama

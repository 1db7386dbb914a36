#pragma once

// The process-wide table through which journeys, tree worlds and texture
// loaders share GPU resources without owning them. Objects are held weakly
// under "<device registry id>:<key>": a live object is handed out again, a
// released one is made anew. Render pipelines are held for the whole run.
//
// Every operation holds one recursive lock for its whole duration, creation
// closures and pipeline compilation included, so a closure may call the pool
// again on its own thread while other threads wait. Callers keep kinds apart
// by key prefix ("packed:", "srgb-topLeft:", "linear:", "png:", "geometry:",
// "bundle-model:", "forest-complete-v1:" …); an object of another type under a
// key counts as absent.

#include "platform/gpu/Device.h"
#include "rendering/NewJourneyModel.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace velorama {

class JourneyResourcePool {
public:
    // Entries past which an insertion sweeps out the released ones.
    static constexpr size_t pruneThreshold = 512;

    static JourneyResourcePool& shared();

    JourneyResourcePool() = default;
    JourneyResourcePool(const JourneyResourcePool&) = delete;
    JourneyResourcePool& operator=(const JourneyResourcePool&) = delete;

    // Get or create: the live texture (model) under the key, else the closure's
    // result, stored weakly. The closure's error passes through and nothing is stored.
    std::shared_ptr<gpu::Texture> texture(gpu::Device& device, const std::string& key,
                                          const std::function<std::shared_ptr<gpu::Texture>()>& make);
    std::shared_ptr<journey::Model> model(gpu::Device& device, const std::string& key,
                                                    const std::function<std::shared_ptr<journey::Model>()>& make);
    std::shared_ptr<const journey::Geometry> geometry(
        gpu::Device& device, const std::string& key, const std::function<std::shared_ptr<const journey::Geometry>()>& make);

    // The live object of type T under the key, or null. Never creates or prunes.
    template <class T> std::shared_ptr<T> cached(gpu::Device& device, const std::string& key)
    {
        std::lock_guard hold(lock_);
        return std::static_pointer_cast<T>(liveEntry(fullKey(device, key), typeid(T)));
    }
    std::shared_ptr<journey::Model> cachedModel(gpu::Device& device, const std::string& key)
    {
        return cached<journey::Model>(device, key);
    }
    std::shared_ptr<gpu::Buffer> cachedBuffer(gpu::Device& device, const std::string& key)
    {
        return cached<gpu::Buffer>(device, key);
    }

    // Stores weakly under the key, replacing any entry; never prunes.
    template <class T> void store(const std::shared_ptr<T>& object, gpu::Device& device, const std::string& key)
    {
        std::lock_guard hold(lock_);
        resources_[fullKey(device, key)] = WeakResource{object, typeid(T)};
    }

    // The pipeline of a vertex and fragment function from the shipped shaders:
    // RGBA16Float colour, Depth32Float depth, with or without premultiplied
    // alpha blending. Built once per device, names and flag; compile errors pass through.
    std::shared_ptr<gpu::RenderPipelineState> renderPipeline(gpu::Device& device, const std::string& vertexFunction,
                                                             const std::string& fragmentFunction, bool blending);

    // Entries in the table, released ones included until the next sweep.
    size_t entryCount() const;

private:
    struct WeakResource {
        std::weak_ptr<void> value;
        std::type_index kind = typeid(void);
    };

    static std::string fullKey(const gpu::Device& device, const std::string& key);
    std::shared_ptr<void> liveEntry(const std::string& fullKey, std::type_index kind) const;
    template <class T> std::shared_ptr<T> getOrCreate(gpu::Device& device, const std::string& key,
                                                      const std::function<std::shared_ptr<T>()>& make);

    mutable std::recursive_mutex lock_;
    std::unordered_map<std::string, WeakResource> resources_;
    std::unordered_map<std::string, std::shared_ptr<gpu::RenderPipelineState>> pipelines_;
};

} // namespace velorama

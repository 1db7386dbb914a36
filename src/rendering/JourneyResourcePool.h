#pragma once

// The process-wide table through which journeys, tree worlds and texture
// loaders share GPU resources without owning them. Objects are held weakly
// under "<device registry id>:<key>": a live object is handed out again, a
// released one is made anew. Render pipelines are held for the whole run.
//
// The lock guards the table only: creation closures and pipeline compilation
// run outside it, so a lookup never waits on a creation. A creation first
// reserves its key; another caller of get-or-create for that key waits for it
// and shares what it made (or, when it failed, makes its own), while callers of
// other keys and plain lookups go on at once (a lookup of a key still being
// made finds nothing). A closure may call the pool again. Callers keep kinds apart
// by key prefix ("packed:", "srgb-topLeft:", "linear:", "png:", "geometry:",
// "bundle-model:", "forest-complete-v1:" …); an object of another type under a
// key counts as absent.

#include "platform/gpu/Device.h"
#include "rendering/NewJourneyModel.h"

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
    // alpha blending; with a style, both functions are compiled with it fixed
    // (VRAMA_STYLE); with `modelInputs`, the vertex stage reads a journey
    // model's vertex and instance records as attributes (NewJourneyVertexLayout.h).
    // Built once per device, names, flags and style; compile errors pass through.
    std::shared_ptr<gpu::RenderPipelineState> renderPipeline(gpu::Device& device, const std::string& vertexFunction,
                                                             const std::string& fragmentFunction, bool blending,
                                                             std::optional<uint32_t> style = std::nullopt,
                                                             bool modelInputs = false);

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

    // A creation under way: its kind, the thread making it and what it made
    // (null when it failed).
    struct Creation {
        std::type_index kind = typeid(void);
        std::thread::id maker;
        std::shared_future<std::shared_ptr<void>> made;
    };
    // Finds under the lock with `find`; else waits for another thread's creation
    // of the same key and kind, or reserves the key, runs `make` without the lock
    // and hands the result to `publish` under it.
    std::shared_ptr<void> findOrMake(const std::string& full, std::type_index kind,
                                     const std::function<std::shared_ptr<void>()>& find,
                                     const std::function<std::shared_ptr<void>()>& make,
                                     const std::function<void(const std::shared_ptr<void>&)>& publish);

    mutable std::mutex lock_;
    std::unordered_map<std::string, WeakResource> resources_;
    std::unordered_map<std::string, std::shared_ptr<gpu::RenderPipelineState>> pipelines_;
    std::unordered_map<std::string, Creation> creations_;   // by full key; pipelines under "pipeline:" keys
};

} // namespace velorama

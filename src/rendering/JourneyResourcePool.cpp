/*
 * Shares GPU resources by key and makes sure that threads asking for the same missing object
 * normally build it once. Textures, models, geometry and pipelines all pass through one routine
 * that looks up, waits or reserves, builds without the lock, then publishes. They differ only in
 * the closures they hand it: resources are published as weak pointers, pipelines as strong ones.
 * One mutex guards the two tables and the list of creations under way.
 */
#include "rendering/JourneyResourcePool.h"

#include "rendering/NewJourneyVertexLayout.h"
#include "rendering/VramaShaderCache.h"

namespace velorama {

JourneyResourcePool& JourneyResourcePool::shared()
{
    static JourneyResourcePool* pool = new JourneyResourcePool();   // never released: used until exit from any thread
    return *pool;
}

// The device id keeps equal keys on two devices apart: "png:a" on device 7 becomes "7:png:a".
std::string JourneyResourcePool::fullKey(const gpu::Device& device, const std::string& key)
{
    return std::to_string(device.registryID()) + ":" + key;
}

// The caller must hold the lock. The kind is compared before the untyped pointer is handed out,
// because callers cast it statically to their own type; a released object comes back as null.
std::shared_ptr<void> JourneyResourcePool::liveEntry(const std::string& full, std::type_index kind) const
{
    const auto found = resources_.find(full);
    if (found == resources_.end() || found->second.kind != kind) return nullptr;
    return found->second.value.lock();
}

// The find and publish closures run with the lock held and so must not call the pool, whose mutex
// is not recursive; only the make closure may.
std::shared_ptr<void> JourneyResourcePool::findOrMake(const std::string& full, std::type_index kind,
                                                      const std::function<std::shared_ptr<void>()>& find,
                                                      const std::function<std::shared_ptr<void>()>& make,
                                                      const std::function<void(const std::shared_ptr<void>&)>& publish)
{
    std::unique_lock hold(lock_);
    for (;;) {
        // Looked up anew on every turn, since another thread may have published while the lock was
        // released.
        if (auto found = find()) return found;
        const auto creation = creations_.find(full);
        // A closure asking for its own key again makes its own rather than wait on itself.
        if (creation == creations_.end() || creation->second.kind != kind ||
            creation->second.maker == std::this_thread::get_id())
            break;
        // The future is copied while the lock is held, because the maker may erase the entry as
        // soon as it is released.
        auto made = creation->second.made;
        hold.unlock();
        if (auto shared = made.get()) return shared;
        hold.lock();   // that creation failed: look again, and make it here if still absent
    }

    std::promise<std::shared_ptr<void>> promise;
    // This may replace a reservation of another kind, or this thread's own outer one. Threads
    // already waiting on the replaced entry hold their copy of its future and are still woken by
    // its maker.
    creations_[full] = Creation{kind, std::this_thread::get_id(), promise.get_future().share()};
    hold.unlock();
    std::shared_ptr<void> made;
    try {
        made = make();
    } catch (...) {
        hold.lock();
        // The maker check leaves alone a reservation that another thread has since put under the
        // same key.
        if (auto it = creations_.find(full); it != creations_.end() && it->second.maker == std::this_thread::get_id())
            creations_.erase(it);
        hold.unlock();
        // Fulfilled only after the entry is gone, so a woken waiter that looks again does not meet
        // this failed reservation. Without this call waiters would get a broken-promise exception
        // instead of null.
        promise.set_value(nullptr);
        throw;
    }
    hold.lock();
    // Publishing and dropping the reservation share one hold of the lock, so no thread can find
    // the key neither stored nor reserved and build it a second time.
    publish(made);
    if (auto it = creations_.find(full); it != creations_.end() && it->second.maker == std::this_thread::get_id())
        creations_.erase(it);
    hold.unlock();
    // Waiters receive a strong pointer, which keeps a weakly stored object alive until they have
    // it. A null result counts as a failure for them, and they try again themselves.
    promise.set_value(made);
    return made;
}

template <class T>
std::shared_ptr<T> JourneyResourcePool::getOrCreate(gpu::Device& device, const std::string& key,
                                                    const std::function<std::shared_ptr<T>()>& make)
{
    const std::string full = fullKey(device, key);
    return std::static_pointer_cast<T>(findOrMake(
        full, typeid(T), [&] { return liveEntry(full, typeid(T)); },
        [&]() -> std::shared_ptr<void> { return make(); },
        [&](const std::shared_ptr<void>& made) {
            resources_[full] = WeakResource{made, typeid(T)};
            // The insertion that brings the table to 513 entries triggers the first sweep. The
            // entry just added survives it, because the maker still holds the object.
            if (resources_.size() > pruneThreshold)
                std::erase_if(resources_, [](const auto& entry) { return entry.second.value.expired(); });
        }));
}

std::shared_ptr<gpu::Texture> JourneyResourcePool::texture(gpu::Device& device, const std::string& key,
                                                           const std::function<std::shared_ptr<gpu::Texture>()>& make)
{
    return getOrCreate<gpu::Texture>(device, key, make);
}

std::shared_ptr<journey::Model> JourneyResourcePool::model(
    gpu::Device& device, const std::string& key, const std::function<std::shared_ptr<journey::Model>()>& make)
{
    return getOrCreate<journey::Model>(device, key, make);
}

std::shared_ptr<const journey::Geometry> JourneyResourcePool::geometry(
    gpu::Device& device, const std::string& key, const std::function<std::shared_ptr<const journey::Geometry>()>& make)
{
    // The table holds untyped weak pointers; the geometry stays immutable.
    return getOrCreate<journey::Geometry>(device, key,
                                          [&] { return std::const_pointer_cast<journey::Geometry>(make()); });
}

std::shared_ptr<gpu::RenderPipelineState> JourneyResourcePool::renderPipeline(gpu::Device& device,
                                                                             const std::string& vertexFunction,
                                                                             const std::string& fragmentFunction,
                                                                             bool blending,
                                                                             std::optional<uint32_t> style,
                                                                             bool modelInputs)
{
    // Every input that changes the pipeline must be part of the key. Device 7 with functions "v"
    // and "f", blending, style 2 and model inputs gives "7:v:f:true:2:model"; without a style that
    // part is left out.
    const std::string key = std::to_string(device.registryID()) + ":" + vertexFunction + ":" + fragmentFunction + ":" +
                            (blending ? "true" : "false") + (style ? ":" + std::to_string(*style) : std::string()) +
                            (modelInputs ? ":model" : "");
    auto find = [&]() -> std::shared_ptr<void> {
        const auto found = pipelines_.find(key);
        return found == pipelines_.end() ? nullptr : found->second;
    };
    auto make = [&]() -> std::shared_ptr<void> {
        auto& cache = VramaShaderCache::shared();
        const auto library = cache.library(device);
        gpu::RenderPipelineDescriptor descriptor;
        descriptor.label = vertexFunction + "+" + fragmentFunction;
        // A style goes into both stages, so the vertex and fragment functions are specialized for
        // the same value.
        descriptor.vertexFunction = style ? cache.styledFunction(library, vertexFunction, *style)
                                          : cache.function(library, vertexFunction);
        descriptor.fragmentFunction = style ? cache.styledFunction(library, fragmentFunction, *style)
                                            : cache.function(library, fragmentFunction);
        descriptor.colorAttachments[0].pixelFormat = gpu::PixelFormat::rgba16Float;
        descriptor.depthAttachmentPixelFormat = gpu::PixelFormat::depth32Float;
        if (modelInputs) descriptor.vertexDescriptor = journey::modelVertexLayout();
        if (blending) {
            auto& color = descriptor.colorAttachments[0];
            // The source colour is expected to be multiplied by its alpha already: 0.25 at alpha
            // 0.5 over 0.8 gives 0.25 + 0.8 × 0.5 = 0.65.
            color.blendingEnabled = true;
            color.sourceRGBBlendFactor = gpu::BlendFactor::one;
            color.destinationRGBBlendFactor = gpu::BlendFactor::oneMinusSourceAlpha;
            color.sourceAlphaBlendFactor = gpu::BlendFactor::one;
            color.destinationAlphaBlendFactor = gpu::BlendFactor::oneMinusSourceAlpha;
        }
        return cache.renderPipeline(device, descriptor);
    };
    auto publish = [&](const std::shared_ptr<void>& made) {
        pipelines_.emplace(key, std::static_pointer_cast<gpu::RenderPipelineState>(made));
    };
    // The prefix keeps pipeline reservations apart from resource ones in the shared creation list,
    // whose keys begin with the device id.
    return std::static_pointer_cast<gpu::RenderPipelineState>(
        findOrMake("pipeline:" + key, typeid(gpu::RenderPipelineState), find, make, publish));
}

// Counts the weak table only; pipelines and creations under way are not included.
size_t JourneyResourcePool::entryCount() const
{
    std::lock_guard hold(lock_);
    return resources_.size();
}

} // namespace velorama

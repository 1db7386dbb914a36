#include "rendering/JourneyResourcePool.h"

#include "rendering/VramaShaderCache.h"

namespace velorama {

JourneyResourcePool& JourneyResourcePool::shared()
{
    static JourneyResourcePool* pool = new JourneyResourcePool();   // never released: used until exit from any thread
    return *pool;
}

std::string JourneyResourcePool::fullKey(const gpu::Device& device, const std::string& key)
{
    return std::to_string(device.registryID()) + ":" + key;
}

std::shared_ptr<void> JourneyResourcePool::liveEntry(const std::string& full, std::type_index kind) const
{
    const auto found = resources_.find(full);
    if (found == resources_.end() || found->second.kind != kind) return nullptr;
    return found->second.value.lock();
}

template <class T>
std::shared_ptr<T> JourneyResourcePool::getOrCreate(gpu::Device& device, const std::string& key,
                                                    const std::function<std::shared_ptr<T>()>& make)
{
    std::lock_guard hold(lock_);
    const std::string full = fullKey(device, key);
    if (auto live = liveEntry(full, typeid(T))) return std::static_pointer_cast<T>(live);
    std::shared_ptr<T> made = make();
    resources_[full] = WeakResource{made, typeid(T)};
    if (resources_.size() > pruneThreshold)
        std::erase_if(resources_, [](const auto& entry) { return entry.second.value.expired(); });
    return made;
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
                                                                             bool blending)
{
    std::lock_guard hold(lock_);
    const std::string key = std::to_string(device.registryID()) + ":" + vertexFunction + ":" + fragmentFunction + ":" +
                            (blending ? "true" : "false");
    if (const auto found = pipelines_.find(key); found != pipelines_.end()) return found->second;

    auto& cache = VramaShaderCache::shared();
    const auto library = cache.library(device);
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = vertexFunction + "+" + fragmentFunction;
    descriptor.vertexFunction = cache.function(library, vertexFunction);
    descriptor.fragmentFunction = cache.function(library, fragmentFunction);
    descriptor.colorAttachments[0].pixelFormat = gpu::PixelFormat::rgba16Float;
    descriptor.depthAttachmentPixelFormat = gpu::PixelFormat::depth32Float;
    if (blending) {
        auto& color = descriptor.colorAttachments[0];
        color.blendingEnabled = true;
        color.sourceRGBBlendFactor = gpu::BlendFactor::one;
        color.destinationRGBBlendFactor = gpu::BlendFactor::oneMinusSourceAlpha;
        color.sourceAlphaBlendFactor = gpu::BlendFactor::one;
        color.destinationAlphaBlendFactor = gpu::BlendFactor::oneMinusSourceAlpha;
    }
    auto pipeline = cache.renderPipeline(device, descriptor);
    pipelines_.emplace(key, pipeline);
    return pipeline;
}

size_t JourneyResourcePool::entryCount() const
{
    std::lock_guard hold(lock_);
    return resources_.size();
}

} // namespace velorama

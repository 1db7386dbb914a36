/*
 * Hands out one compute pipeline per device, function name and optional style, building it on
 * first use and keeping it for the life of the process.
 */
#include "visuals/framework/SharedComputePipelines.h"

#include "platform/gpu/Device.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <mutex>
#include <unordered_map>

namespace velorama {

std::shared_ptr<gpu::ComputePipelineState> sharedComputePipeline(const std::string& name, gpu::Device& device,
                                                                 std::optional<uint32_t> style)
{
    // This lock is taken before the shader cache's, never after it.
    static std::mutex mutex;
    static std::unordered_map<std::string, std::shared_ptr<gpu::ComputePipelineState>> pipelines;

    // Held while building too, so two threads asking for the same pipeline cannot both create it.
    std::lock_guard lock(mutex);
    // Device 7, name blur and style 2 give "7:blur#2"; without a style the suffix is absent.
    const std::string key =
        std::to_string(device.registryID()) + ":" + name + (style ? "#" + std::to_string(*style) : std::string());
    if (auto it = pipelines.find(key); it != pipelines.end()) return it->second;
    auto& cache = VramaShaderCache::shared();
    auto library = cache.library(device);
    auto function = cache.function(library, name);
    // Throws before anything is stored, so a later call looks the function up again.
    if (!function) throw GeneratedVisualBackendError::missingShader(name);
    if (style) function = cache.styledFunction(library, name, *style);
    auto pipeline = cache.computePipeline(device, function);
    pipelines.emplace(key, pipeline);
    return pipeline;
}

} // namespace velorama

#pragma once

#include "platform/Logger.h"
#include "platform/gpu/PipelineDescriptors.h"
#include "rendering/RenderPipelineFingerprint.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <tuple>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velorama {

namespace gpu {
class Device;
class ShaderLibrary;
class ShaderFunction;
class PipelineArchive;
class RenderPipelineState;
class ComputePipelineState;
}

// The one process-wide cache of shader libraries, functions and pipelines. Each
// object is made once per device for the life of the process; two threads that
// need the same pipeline at once compile it once (the second waits for the first).
// Every compile is offered the device's program-binary archive; a compile that
// fails with archives attached is tried once more without them, unless the
// shader source itself failed (gpu::ShaderCompileError), which is reported after
// one compile. Nothing is evicted.
//
// Usable from any thread. One lock guards everything; compiles run without it,
// and the cache calls nothing else while holding it.
class VramaShaderCache {
public:
    class CacheError : public std::runtime_error {
    public:
        enum class Kind { missingFunction, missingLibrary };
        static CacheError missingFunction(const std::string& name)
        {
            return CacheError(Kind::missingFunction, name, "The compiled shader " + name + " is unavailable.");
        }
        static CacheError missingLibrary()
        {
            return CacheError(Kind::missingLibrary, {}, "The compiled shader library is unavailable.");
        }
        Kind kind() const { return kind_; }
        const std::string& name() const { return name_; }

    private:
        CacheError(Kind kind, std::string name, const std::string& description)
            : std::runtime_error(description), kind_(kind), name_(std::move(name))
        {
        }
        Kind kind_;
        std::string name_;
    };

    // How pipelines are compiled; the device's own calls unless a test steps in.
    // Each function throws on failure.
    struct PipelineCompiler {
        std::function<std::shared_ptr<gpu::RenderPipelineState>(gpu::Device&, const gpu::RenderPipelineDescriptor&)> render;
        std::function<std::shared_ptr<gpu::ComputePipelineState>(gpu::Device&, const gpu::ComputePipelineDescriptor&)> compute;
        static PipelineCompiler deviceCompiler();
    };

    struct Statistics {
        size_t renders = 0;
        size_t computes = 0;
        int64_t hits = 0;
        double compilationMilliseconds = 0;
    };

    static VramaShaderCache& shared();

    VramaShaderCache();
    explicit VramaShaderCache(PipelineCompiler compiler);
    VramaShaderCache(const VramaShaderCache&) = delete;
    VramaShaderCache& operator=(const VramaShaderCache&) = delete;

    // Without a folder: the shipped shaders/ folder (the same entry as asking for
    // that folder by name); missingLibrary when there is none. A named folder that
    // does not exist fails with a GpuError.
    std::shared_ptr<gpu::ShaderLibrary> library(gpu::Device& device,
                                                const std::optional<std::filesystem::path>& directory = std::nullopt);
    // Nothing when the library has no such function, its file cannot be read or an
    // include is missing (logged), or there is no library; nothing is cached then.
    // Never throws.
    std::shared_ptr<const gpu::ShaderFunction> function(const std::shared_ptr<gpu::ShaderLibrary>& library,
                                                        const std::string& name);
    // The function compiled with VRAMA_STYLE defined as the style (an unsigned
    // constant); throws GpuError when the library has no such function.
    std::shared_ptr<const gpu::ShaderFunction> styledFunction(const std::shared_ptr<gpu::ShaderLibrary>& library,
                                                              const std::string& name, uint32_t style);

    // The caller's descriptor is never changed. Throws the compile error.
    std::shared_ptr<gpu::RenderPipelineState> renderPipeline(gpu::Device& device,
                                                             const gpu::RenderPipelineDescriptor& descriptor);
    std::shared_ptr<gpu::ComputePipelineState> computePipeline(gpu::Device& device,
                                                               const std::shared_ptr<const gpu::ShaderFunction>& function);
    // The device's archive (zero or one), loaded at most once per device.
    std::vector<std::shared_ptr<gpu::PipelineArchive>> binaryArchives(gpu::Device& device);

    // Warms the shared cache in the background: compute functions first, then
    // render descriptors, taken in that order by preparationThreadCount threads
    // that compile at once, each checking `stop` before every pipeline. Ends with
    // the first compile error or TaskCancelledError once every thread has
    // stopped; what was compiled stays cached. Dropping
    // the future never waits: the preparation runs on by itself, holding the
    // device open (its destructor waits for the preparation: stop it first).
    // Throws GpuError when the device is closing.
    static std::future<void> prepare(gpu::Device& device, std::vector<gpu::RenderPipelineDescriptor> renders,
                                     std::vector<std::shared_ptr<const gpu::ShaderFunction>> computes,
                                     std::stop_token stop = {});
    // One per core this process may run on, at most maximumPreparationThreads
    // and at most one per pipeline.
    static constexpr size_t maximumPreparationThreads = 4;
    static size_t preparationThreadCount(size_t pipelines);
    void logPreparationSummary(const std::string& label) const;
    Statistics statistics() const;

    static RenderKey renderKey(const gpu::Device& device, const gpu::RenderPipelineDescriptor& descriptor)
    {
        return makeRenderKey(device, descriptor);
    }

    // Where the program-binary archive lives: $XDG_CACHE_HOME/Velorama/ShaderCache.
    static std::filesystem::path archiveDirectory();

private:
    struct LibraryKey {
        uint64_t device;
        std::optional<std::string> directory;
        bool operator<(const LibraryKey& o) const
        {
            return std::tie(device, directory) < std::tie(o.device, o.directory);
        }
    };
    struct FunctionKey {
        const gpu::ShaderLibrary* library;
        std::string name;
        std::optional<uint32_t> style;
        bool operator<(const FunctionKey& o) const
        {
            return std::tie(library, name, style) < std::tie(o.library, o.name, o.style);
        }
    };
    struct ComputeKey {
        uint64_t device;
        const gpu::ShaderFunction* function;
        bool operator<(const ComputeKey& o) const { return std::tie(device, function) < std::tie(o.device, o.function); }
    };
    struct RenderEntry {
        std::shared_ptr<gpu::RenderPipelineState> pipeline;
        gpu::RenderPipelineDescriptor descriptor;   // keeps the key's functions alive
    };

    std::shared_ptr<gpu::ShaderFunction> makeFunction(const std::shared_ptr<gpu::ShaderLibrary>& library,
                                                      const std::string& name, std::optional<uint32_t> style);
    std::shared_ptr<const gpu::ShaderFunction> cachedFunction(const FunctionKey& key);
    std::shared_ptr<const gpu::ShaderFunction> storeFunction(const FunctionKey& key, const std::shared_ptr<gpu::ShaderLibrary>& library,
                                                             std::shared_ptr<gpu::ShaderFunction> made);

    PipelineCompiler compiler_;
    mutable std::mutex mutex_;
    std::condition_variable condition_;
    std::map<LibraryKey, std::shared_ptr<gpu::ShaderLibrary>> libraries_;
    std::map<FunctionKey, std::shared_ptr<const gpu::ShaderFunction>> functions_;
    std::map<const gpu::ShaderLibrary*, std::shared_ptr<gpu::ShaderLibrary>> retainedFunctionLibraries_;
    std::unordered_map<RenderKey, RenderEntry, RenderKeyHash> renders_;
    std::map<ComputeKey, std::shared_ptr<gpu::ComputePipelineState>> computes_;
    std::map<ComputeKey, std::shared_ptr<const gpu::ShaderFunction>> retainedComputeFunctions_;
    std::unordered_set<RenderKey, RenderKeyHash> pendingRenders_;
    std::set<ComputeKey> pendingComputes_;
    std::map<uint64_t, std::vector<std::shared_ptr<gpu::PipelineArchive>>> archives_;
    int64_t hits_ = 0;
    double compilationMilliseconds_ = 0;
    Logger log_;
};

} // namespace velorama

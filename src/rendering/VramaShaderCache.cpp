/*
 * Makes shader libraries, functions and pipelines on demand and keeps them. Function and compute
 * keys hold raw addresses of the object they were made from, so the cache also retains those
 * objects to stop an address being reused. A pipeline request claims its key under the lock,
 * compiles without the lock, then stores the result, and PendingMark releases the claim. Libraries
 * and functions take no claim: racing threads may both make one, and the first stored wins.
 * prepare feeds the same two pipeline calls from a few threads.
 */
#include "rendering/VramaShaderCache.h"

#include "platform/Clock.h"
#include "platform/Paths.h"
#include "platform/ResourceLocator.h"
#include "platform/TaskCancelledError.h"
#include "platform/gpu/Device.h"
#include "platform/gpu/PipelineArchive.h"
#include "platform/gpu/PipelineState.h"
#include "platform/gpu/ShaderLibrary.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sched.h>
#include <system_error>
#include <thread>

namespace velorama {

namespace fs = std::filesystem;

namespace {

// "%f": six decimals, as the preparation lines have always been written.
std::string decimal(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// Removes a pending mark and wakes the waiters however the compile ends.
template <class Set, class Key> struct PendingMark {
    // These are references, so the key must be declared before the mark and outlive it.
    std::mutex& mutex;
    std::condition_variable& condition;
    Set& pending;
    const Key& key;
    ~PendingMark()
    {
        {
            std::lock_guard lock(mutex);
            pending.erase(key);
        }
        // One condition serves all render and compute keys, so waking a single thread could pick
        // one that waits for a different key.
        condition.notify_all();
    }
};

} // namespace

VramaShaderCache::PipelineCompiler VramaShaderCache::PipelineCompiler::deviceCompiler()
{
    return PipelineCompiler{
        [](gpu::Device& device, const gpu::RenderPipelineDescriptor& d) { return device.makeRenderPipelineState(d); },
        [](gpu::Device& device, const gpu::ComputePipelineDescriptor& d) { return device.makeComputePipelineState(d); },
    };
}

VramaShaderCache& VramaShaderCache::shared()
{
    // Never destroyed: a preparation still running on its own thread at exit must
    // not find the cache gone.
    static VramaShaderCache* const cache = new VramaShaderCache;
    return *cache;
}

VramaShaderCache::VramaShaderCache() : VramaShaderCache(PipelineCompiler::deviceCompiler()) {}

VramaShaderCache::VramaShaderCache(PipelineCompiler compiler)
    : compiler_(std::move(compiler)), log_("ShaderPreparation")
{
}

fs::path VramaShaderCache::archiveDirectory() { return paths::caches() / "Velorama" / "ShaderCache"; }

std::shared_ptr<gpu::ShaderLibrary> VramaShaderCache::library(gpu::Device& device, const std::optional<fs::path>& directory)
{
    // Disk work and shader loading happen outside the lock, so one slow library never holds up every other lookup.
    std::optional<fs::path> folder = directory;
    // With an error code the filesystem calls below do not throw; a folder that cannot be examined
    // counts as absent.
    std::error_code ec;
    if (!folder) {
        const fs::path shipped = resources::shadersDirectory();
        if (fs::is_directory(shipped, ec)) folder = shipped;
    }
    std::optional<std::string> keyFolder;
    if (folder) {
        // Different spellings of one folder then share an entry. If the path cannot be resolved it
        // is used as given.
        const fs::path canonical = fs::weakly_canonical(*folder, ec);
        keyFolder = (ec ? *folder : canonical).string();
    }
    const LibraryKey key{device.registryID(), keyFolder};
    {
        std::lock_guard lock(mutex_);
        if (auto it = libraries_.find(key); it != libraries_.end()) return it->second;
    }
    // Checked after the lookup, so a library already loaded is still served when its folder has
    // since gone. Nothing is stored on failure, so a later call tries again.
    if (!keyFolder) throw CacheError::missingLibrary();
    if (!fs::is_directory(*keyFolder, ec)) throw gpu::GpuError("The shader library at " + *keyFolder + " cannot be loaded.");
    auto made = device.makeLibrary(fs::path(*keyFolder));
    std::lock_guard lock(mutex_);
    // Two threads may have loaded the same library at once; the first one stored is the one everybody shares.
    return libraries_.emplace(key, std::move(made)).first->second;
}

std::shared_ptr<gpu::ShaderFunction> VramaShaderCache::makeFunction(const std::shared_ptr<gpu::ShaderLibrary>& library,
                                                                    const std::string& name, std::optional<uint32_t> style)
{
    if (!style) return library->makeFunction(name);
    // The "u" suffix makes the constant unsigned: style 3 is defined as 3u.
    return library->makeFunction(name, {{"VRAMA_STYLE", std::to_string(*style) + "u"}});
}

std::shared_ptr<const gpu::ShaderFunction> VramaShaderCache::function(const std::shared_ptr<gpu::ShaderLibrary>& library,
                                                                      const std::string& name)
{
    if (!library) return nullptr;
    // No style is a key of its own, distinct from style 0.
    const FunctionKey key{library.get(), name, std::nullopt};
    if (auto cached = cachedFunction(key)) return cached;
    std::shared_ptr<gpu::ShaderFunction> made;
    try {
        made = makeFunction(library, name, std::nullopt);
    } catch (const std::exception& e) {
        // A lookup never fails: a file that cannot be read is no function, and the caller decides.
        log_.error("The shader function " + name + " cannot be read: " + e.what());
        return nullptr;
    }
    if (!made) return nullptr;
    return storeFunction(key, library, std::move(made));
}

std::shared_ptr<const gpu::ShaderFunction> VramaShaderCache::styledFunction(const std::shared_ptr<gpu::ShaderLibrary>& library,
                                                                            const std::string& name, uint32_t style)
{
    if (!library) throw CacheError::missingLibrary();
    const FunctionKey key{library.get(), name, style};
    if (auto cached = cachedFunction(key)) return cached;
    auto made = makeFunction(library, name, style);
    if (!made) throw gpu::GpuError("The shader library has no function named " + name + ".");
    return storeFunction(key, library, std::move(made));
}

std::shared_ptr<const gpu::ShaderFunction> VramaShaderCache::cachedFunction(const FunctionKey& key)
{
    std::lock_guard lock(mutex_);
    if (auto it = functions_.find(key); it != functions_.end()) return it->second;
    return nullptr;
}

std::shared_ptr<const gpu::ShaderFunction> VramaShaderCache::storeFunction(const FunctionKey& key,
                                                                           const std::shared_ptr<gpu::ShaderLibrary>& library,
                                                                           std::shared_ptr<gpu::ShaderFunction> made)
{
    std::lock_guard lock(mutex_);
    // On a race the first function stored wins, so every caller holds the same one.
    auto stored = functions_.emplace(key, std::move(made)).first->second;
    // The key holds only the library's address. Were the library freed, a new one at the same
    // address would be given the old one's functions.
    retainedFunctionLibraries_.emplace(library.get(), library);
    return stored;
}

std::vector<std::shared_ptr<gpu::PipelineArchive>> VramaShaderCache::binaryArchives(gpu::Device& device)
{
    // Held through the load, unlike a compile, so two threads cannot load the same archive twice.
    // The mutex is not recursive: callers must have released it first.
    std::lock_guard lock(mutex_);
    if (auto it = archives_.find(device.registryID()); it != archives_.end()) return it->second;
    std::vector<std::shared_ptr<gpu::PipelineArchive>> list;
    try {
        if (auto archive = device.makePipelineArchive(archiveDirectory())) list.push_back(std::move(archive));
    } catch (const std::exception& e) {
        log_.notice(std::string("No pipeline archive: ") + e.what());
    }
    // A failed load is remembered as an empty list, so it is not tried again for this device.
    archives_.emplace(device.registryID(), list);
    return list;
}

std::shared_ptr<gpu::RenderPipelineState> VramaShaderCache::renderPipeline(gpu::Device& device,
                                                                           const gpu::RenderPipelineDescriptor& descriptor)
{
    gpu::RenderPipelineDescriptor copy = descriptor;
    // Taken before the device's archives are added to the copy, so they cannot influence the key.
    const RenderKey key = makeRenderKey(device, copy);
    {
        std::unique_lock lock(mutex_);
        // The wait ends when the other thread succeeds or fails. After a success the lookup below
        // finds the pipeline and counts a hit; after a failure this thread claims the key and
        // compiles for itself.
        condition_.wait(lock, [&] { return !pendingRenders_.contains(key); });
        if (auto it = renders_.find(key); it != renders_.end()) {
            ++hits_;
            return it->second.pipeline;
        }
        // Lookup and claim share one locked section; releasing the lock between them would let two
        // threads compile the same pipeline.
        pendingRenders_.insert(key);
    }
    // From here every way out releases the claim. On success that happens at the return, after the
    // pipeline is stored, so woken threads find it.
    PendingMark<decltype(pendingRenders_), RenderKey> mark{mutex_, condition_, pendingRenders_, key};

    // The time covers loading the archive and a failed first attempt as well as the compile that
    // succeeded.
    const double start = monotonicNow();
    auto archives = copy.binaryArchives;
    for (auto& archive : binaryArchives(device)) archives.push_back(std::move(archive));
    copy.binaryArchives = archives;
    std::shared_ptr<gpu::RenderPipelineState> pipeline;
    try {
        pipeline = compiler_.render(device, copy);
    } catch (const gpu::ShaderCompileError&) {
        throw;   // the source itself is wrong: compiling it again without archives cannot help
    } catch (const std::exception&) {
        // Without archives a second attempt would only repeat the first.
        if (copy.binaryArchives.empty()) throw;
        copy.binaryArchives.clear();   // the caller's own archives go too
        pipeline = compiler_.render(device, copy);
    }
    const double elapsed = (monotonicNow() - start) * 1000.0;
    // The stored copy is there to keep the shader functions alive, so it need not hold on to the
    // archives.
    copy.binaryArchives.clear();
    {
        std::lock_guard lock(mutex_);
        renders_.emplace(key, RenderEntry{pipeline, copy});
        compilationMilliseconds_ += elapsed;
    }
    const std::string name = !copy.label.empty()            ? copy.label
                             : copy.fragmentFunction != nullptr ? copy.fragmentFunction->name()
                                                               : std::string("unnamed");
    log_.debug("Prepared render " + name + " in " + decimal(elapsed) + " ms");
    return pipeline;
}

std::shared_ptr<gpu::ComputePipelineState> VramaShaderCache::computePipeline(gpu::Device& device,
                                                                             const std::shared_ptr<const gpu::ShaderFunction>& function)
{
    if (!function) throw CacheError::missingFunction("unnamed");
    // The same function object gives the same key; an equal function made separately would compile
    // again.
    const ComputeKey key{device.registryID(), function.get()};
    {
        std::unique_lock lock(mutex_);
        // Same claim and wait as for render pipelines, with a pending set of its own.
        condition_.wait(lock, [&] { return !pendingComputes_.contains(key); });
        if (auto it = computes_.find(key); it != computes_.end()) {
            ++hits_;
            return it->second;
        }
        pendingComputes_.insert(key);
    }
    PendingMark<decltype(pendingComputes_), ComputeKey> mark{mutex_, condition_, pendingComputes_, key};

    gpu::ComputePipelineDescriptor descriptor;
    descriptor.computeFunction = function;
    descriptor.binaryArchives = binaryArchives(device);
    const double start = monotonicNow();
    std::shared_ptr<gpu::ComputePipelineState> pipeline;
    try {
        pipeline = compiler_.compute(device, descriptor);
    } catch (const gpu::ShaderCompileError&) {
        throw;
    } catch (const std::exception&) {
        if (descriptor.binaryArchives.empty()) throw;
        descriptor.binaryArchives.clear();
        pipeline = compiler_.compute(device, descriptor);
    }
    const double elapsed = (monotonicNow() - start) * 1000.0;
    {
        std::lock_guard lock(mutex_);
        computes_.emplace(key, pipeline);
        // Keeps the function alive as long as the entry whose key holds its address.
        retainedComputeFunctions_.emplace(key, function);
        compilationMilliseconds_ += elapsed;
    }
    log_.debug("Prepared compute " + function->name() + " in " + decimal(elapsed) + " ms");
    return pipeline;
}

size_t VramaShaderCache::preparationThreadCount(size_t pipelines)
{
    cpu_set_t usable;
    CPU_ZERO(&usable);
    // Respects a process pinned to some of the cores. If the call fails, the hardware count stands
    // in, and since that may be 0 the result is raised to at least 1 below.
    const int cores = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable)
                                                                        : int(std::thread::hardware_concurrency());
    // On 8 cores, 3 pipelines give 3 threads and 20 give 4; no pipelines still give 1.
    return std::clamp<size_t>(size_t(std::max(cores, 1)), 1, std::min(maximumPreparationThreads, std::max<size_t>(pipelines, 1)));
}

// The hold on the device is taken while the lambda is being built, on the caller's thread, so its
// failure is thrown from this call and does not arrive through the future.
std::future<void> VramaShaderCache::prepare(gpu::Device& device, std::vector<gpu::RenderPipelineDescriptor> renders,
                                            std::vector<std::shared_ptr<const gpu::ShaderFunction>> computes,
                                            std::stop_token stop)
{
    // A detached worker with a promise, not std::async: the future of std::async
    // blocks in its destructor, which would make a caller that drops it wait for
    // every compile.
    std::promise<void> promise;
    // Must be taken before the promise moves into the thread.
    auto future = promise.get_future();
    // The device waits for the workers before it goes, however the caller ends.
    std::thread([&device, hold = device.holdOpen(), renders = std::move(renders), computes = std::move(computes), stop,
                 promise = std::move(promise)]() mutable {
        // The pipelines are handed out in order (compute first) to a few
        // threads, each compiling on a worker context of its own: a software
        // rasteriser's front end runs on the calling thread, so one long
        // program no longer holds up every other.
        auto& cache = shared();
        const size_t total = computes.size() + renders.size();
        // The helpers use these locals by reference, which is why they are all joined before the
        // lambda ends.
        std::atomic<size_t> next{0};
        std::atomic<bool> ended{false};
        std::mutex failureMutex;
        std::exception_ptr failure;
        const auto fail = [&](std::exception_ptr error) {
            std::lock_guard lock(failureMutex);
            // Later failures are dropped. Setting ended stops the other threads before their next
            // pipeline; a compile already running finishes.
            if (!failure) failure = error;
            ended = true;
        };
        const auto work = [&] {
            while (!ended) {
                // Comes before the index check, so a stop seen here ends in cancellation even when
                // no pipeline is left to take.
                if (stop.stop_requested()) return fail(std::make_exception_ptr(TaskCancelledError()));
                const size_t index = next.fetch_add(1);
                if (index >= total) return;
                try {
                    // With 2 computes and 3 renders, indices 0 and 1 are the computes and index 2
                    // is renders[0].
                    if (index < computes.size())
                        cache.computePipeline(device, computes[index]);
                    else
                        cache.renderPipeline(device, renders[index - computes.size()]);
                } catch (...) {
                    // An exception leaving a thread's function would terminate the process, so it
                    // is carried to the future instead.
                    return fail(std::current_exception());
                }
            }
        };
        std::vector<std::thread> helpers;
        // Starts at 1 because the current thread works too: a count of 4 means three helpers.
        for (size_t k = 1; k < preparationThreadCount(total); ++k) {
            try {
                helpers.emplace_back(work);
            } catch (const std::system_error&) {
                break;   // fewer threads only take longer
            }
        }
        work();
        // Once the helpers are joined, nothing else can write failure, so it is read without its
        // mutex.
        for (auto& helper : helpers) helper.join();
        if (failure)
            promise.set_exception(failure);
        else
            promise.set_value();
    }).detach();
    return future;
}

VramaShaderCache::Statistics VramaShaderCache::statistics() const
{
    std::lock_guard lock(mutex_);
    // Taken under one lock, so the four numbers belong together. Hits count pipeline lookups only,
    // not libraries or functions.
    return Statistics{renders_.size(), computes_.size(), hits_, compilationMilliseconds_};
}

void VramaShaderCache::logPreparationSummary(const std::string& label) const
{
    const Statistics s = statistics();
    // driverMs adds up the times of all threads, so it can exceed the time that really passed.
    log_.info("Shader preparation " + label + ": render=" + std::to_string(s.renders) + " compute=" +
              std::to_string(s.computes) + " hits=" + std::to_string(s.hits) + " driverMs=" + decimal(s.compilationMilliseconds));
}

} // namespace velorama

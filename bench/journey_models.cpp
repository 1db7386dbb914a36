// Journey model assembly on llvmpipe: Midnight Express's six models and its
// ground assembled cold on a worker thread (nothing of theirs alive in the
// pool), and a pool hit for a model that is alive. Budgets: cold under 150 ms,
// a pool hit under 10 µs.

#include "WorldBenchSupport.h"
#include "platform/ResourceLocator.h"
#include "rendering/JourneyResourcePool.h"
#include "rendering/NewJourneyModelLoader.h"
#include "visuals/framework/SourcedTextures.h"
#include "visuals/worlds/journeys/JourneyModelAssembly.h"

#include <thread>

namespace velorama {
namespace {

constexpr int midnightExpress = 3;

std::shared_ptr<journey::Model> assemble(gpu::Device& device, const TextureLoader& loader,
                                         const std::string& name, const journey::ModelSource& source,
                                         journey::TextureCache& cache)
{
    const auto resources = resources::resourcesDirectory();
    const std::string key = journey::geometryKey(name, source.data);
    return JourneyResourcePool::shared().model(device, key + ":1024", [&] {
        return journey::makeModel(device, key, source, source.manifest, name, 1024, cache, resources, loader,
                                  resources / "SourcedForest" / "NewJourneys");
    });
}

void BM_JourneyModelsCold(benchmark::State& state)
{
    auto& gpu = bench::device();
    const TextureLoader loader(gpu);
    const auto folder = resources::resourcesDirectory() / "SourcedForest" / "NewJourneys";
    const auto resources = resources::resourcesDirectory();
    const auto ground = sourcedMaterialTextureNames(midnightExpress, 1024);
    for (auto _ : state) {
        // As the preparation does it: off the main thread, released afterwards
        // so the next round builds again.
        std::thread worker([&] {
            journey::TextureCache cache;
            std::vector<std::shared_ptr<journey::Model>> models;
            for (const std::string& name : journey::journeyModelNames()[midnightExpress]) {
                const journey::ModelSource source = journey::loadModelSource(name, folder);
                models.push_back(assemble(gpu, loader, name, source, cache));
            }
            const auto colour = loadSourcedTexture(ground->first, resources / "SourcedForest", loader, resources);
            const auto normal = loadLinearTextureFile(true, resources / "SourcedForest" / ground->second, loader, resources);
            benchmark::DoNotOptimize(models.data());
            benchmark::DoNotOptimize(colour.get());
            benchmark::DoNotOptimize(normal.get());
        });
        worker.join();
    }
}
BENCHMARK(BM_JourneyModelsCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_JourneyModelPoolHit(benchmark::State& state)
{
    auto& gpu = bench::device();
    const TextureLoader loader(gpu);
    const auto folder = resources::resourcesDirectory() / "SourcedForest" / "NewJourneys";
    const journey::ModelSource source = journey::loadModelSource("rock", folder);
    journey::TextureCache cache;
    const auto held = assemble(gpu, loader, "rock", source, cache);
    const std::string key = journey::geometryKey("rock", source.data) + ":1024";
    for (auto _ : state)
        benchmark::DoNotOptimize(JourneyResourcePool::shared().model(gpu, key, [] { return nullptr; }));
}
BENCHMARK(BM_JourneyModelPoolHit)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velorama

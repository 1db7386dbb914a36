// Journey model assembly on llvmpipe: the shipped journey models assembled
// cold (nothing of theirs alive in the pool), and a pool hit for a model that
// is alive. Budgets: a journey's models cold under 150 ms on a worker, a pool
// hit under 10 µs.

#include "WorldBenchSupport.h"
#include "platform/ResourceLocator.h"
#include "rendering/JourneyResourcePool.h"
#include "rendering/NewJourneyModelLoader.h"
#include "visuals/worlds/journeys/JourneyModelAssembly.h"

namespace velorama {
namespace {

const std::vector<std::string> shippedModels{"rock", "coral-staghorn", "coral-elkhorn"};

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
    for (auto _ : state) {
        journey::TextureCache cache;
        std::vector<std::shared_ptr<journey::Model>> models;
        for (const std::string& name : shippedModels) {
            const journey::ModelSource source = journey::loadModelSource(name, folder);
            models.push_back(assemble(gpu, loader, name, source, cache));
        }
        benchmark::DoNotOptimize(models.data());
    }   // released: the next round builds again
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

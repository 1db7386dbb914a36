// The spatial procedural worlds' preparation on Mesa's software rasteriser:
// the asset step per style (compiling the style's pipeline set and building
// its scene mesh, cold, once per style on one device) and the main thread's
// construction of a backend from prepared assets, which should take at most
// 2 ms: no compile, no mesh build and no texture, all made by the preparation.

#include "model/catalog/ProceduralWorldCatalog.h"
#include "platform/gpu/GlDevice.h"
#include "visuals/worlds/spatial/ProceduralWorldBackend.h"

#include "SourceTree.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace velorama;
namespace fs = std::filesystem;

namespace {

struct Rig {
    std::unique_ptr<gpu::GlDevice> device;
    fs::path shaders;

    Rig()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        device = gpu::GlDevice::createHeadless();
        shaders = fs::temp_directory_path() / ("velorama-bench-shaders-" + std::to_string(getpid()));
        fs::create_directories(shaders);
        const fs::path source(VELORAMA_SOURCE_DIR);
        for (const fs::path& folder : {source / "shaders", source / "tests" / "support" / "shaders" / "standins"}) {
            if (!fs::is_directory(folder)) continue;
            for (const auto& entry : fs::directory_iterator(folder))
                fs::copy_file(entry.path(), shaders / entry.path().filename(), fs::copy_options::skip_existing);
        }
    }
    ~Rig() { fs::remove_all(shaders); }
};

Rig& rig()
{
    static Rig shared;
    return shared;
}

RenderSceneSettings settings()
{
    RenderSceneSettings s;
    s.geometry = RenderDetail::high;
    return s;
}

void BM_AssetStep(benchmark::State& state)
{
    const int style = int(state.range(0));
    const auto& world = ProceduralWorldCatalog::worlds()[size_t(style)].id;
    for (auto _ : state) {
        auto assets = ProceduralWorldBackend::prepareAssets(*rig().device, world, settings(), rig().shaders);
        benchmark::DoNotOptimize(assets.sceneMesh.get());
    }
}
// One cold run per style: a second would find the set cached.
BENCHMARK(BM_AssetStep)->DenseRange(0, 24)->Iterations(1)->Unit(benchmark::kMillisecond);

// Each timed construction takes assets prepared for it alone (untimed), as the
// output's preparation hands a world to the main thread: the shared set and
// mesh and the backend's own textures.
void BM_PreparedConstruction(benchmark::State& state)
{
    const int style = int(state.range(0));
    const auto& world = ProceduralWorldCatalog::worlds()[size_t(style)].id;
    const auto prepare = [&] {
        return ProceduralWorldBackend::prepareAssets(*rig().device, world, VisualQualityTier::standard, settings(),
                                                     FluidFieldDetail::detailed, rig().shaders);
    };
    for (auto _ : state) {
        state.PauseTiming();
        auto prepared = prepare();
        std::optional<ProceduralWorldBackend> backend;
        state.ResumeTiming();
        backend.emplace(*rig().device, world, VisualQualityTier::standard, settings(), FluidFieldDetail::detailed,
                        &prepared, rig().shaders);
        benchmark::DoNotOptimize(&*backend);
        state.PauseTiming();
        backend.reset();
        prepared = {};
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PreparedConstruction)->DenseRange(0, 24)->Iterations(8)->Unit(benchmark::kMillisecond);

} // namespace

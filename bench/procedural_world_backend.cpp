// The spatial procedural worlds' preparation on Mesa's software rasteriser:
// the asset step per style (compiling the style's pipeline set and building
// its scene mesh, cold, once per style on one device) and the main thread's
// construction of a backend from prepared assets, which should take at most
// 2 ms: no compile and no mesh build, only the backend's own textures.

#include "model/catalog/ProceduralWorldCatalog.h"
#include "platform/gpu/GlDevice.h"
#include "visuals/worlds/spatial/ProceduralWorldBackend.h"

#include "SourceTree.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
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

void BM_PreparedConstruction(benchmark::State& state)
{
    const int style = int(state.range(0));
    const auto& world = ProceduralWorldCatalog::worlds()[size_t(style)].id;
    const auto prepared = ProceduralWorldBackend::prepareAssets(*rig().device, world, settings(), rig().shaders);
    // A first backend warms the flow solver's and the sky's kernels, as the preparation does.
    ProceduralWorldBackend warm(*rig().device, world, VisualQualityTier::standard, settings(), FluidFieldDetail::detailed,
                                &prepared, rig().shaders);
    for (auto _ : state) {
        ProceduralWorldBackend backend(*rig().device, world, VisualQualityTier::standard, settings(),
                                       FluidFieldDetail::detailed, &prepared, rig().shaders);
        benchmark::DoNotOptimize(&backend);
    }
}
BENCHMARK(BM_PreparedConstruction)->Arg(0)->Arg(7)->Arg(15)->Arg(17)->Arg(19)->Unit(benchmark::kMillisecond);

} // namespace

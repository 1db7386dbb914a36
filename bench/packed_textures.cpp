// Packed textures and the shared resource pool. Targets: a payload envelope of
// about 64 MiB verified in under 0.5 s, a repeated index lookup under 5 us, a
// pool hit under 2 us. Also reports how long the pool's lock is held while a
// texture of that size is made (the lock covers the whole creation): on the
// GPU through llvmpipe, and the read-and-verify share alone on the recording
// device.

#include "platform/gpu/GlDevice.h"
#include "platform/gpu/RecordingDevice.h"
#include "rendering/JourneyResourcePool.h"
#include "velorama-pack/AstcKtxWriter.h"
#include "velorama-pack/PackedTextureWriter.h"
#include "visuals/framework/PackedTextureIndex.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

namespace velorama {
namespace {

// 8192 x 6000 in 4 x 4 blocks with its full chain: 65.5 MB, close under the 64 MiB limit.
struct LargePayload {
    std::vector<uint8_t> ktx;
    std::vector<uint8_t> envelope;
    PackedVisualTextures::Entry entry;
    std::filesystem::path resources;

    LargePayload()
    {
        ktx = pack::writeKtxLevels(8192, 6000, pack::astcGlInternalFormat(4, false), pack::zeroAstcLevels(8192, 6000, 4));
        envelope = pack::writeTextureEnvelope(ktx);
        resources = std::filesystem::temp_directory_path() / ("velorama-bench-packed-" + std::to_string(getpid()));
        const auto r = pack::writePackedTexture(resources / PackedVisualTextures::libraryName, ktx, 8192, 6000, 4, false);
        entry = {r.file, r.width, r.height, r.levels, r.srgb, r.format, r.sha256};
        pack::PackedTextureIndex index;
        index.textures["Worlds/large.png"]["native:linear"] = r;
        for (int i = 0; i < 2000; ++i) index.textures["Worlds/other_" + std::to_string(i) + ".png"]["top:srgb"] = r;
        std::ofstream(resources / PackedVisualTextures::libraryName / PackedVisualTextures::indexName)
            << pack::writeTextureIndexJson(index);
    }
    ~LargePayload() { std::filesystem::remove_all(resources); }
};

LargePayload& large()
{
    static LargePayload payload;
    return payload;
}

void BM_VerifyEnvelope64MiB(benchmark::State& state)
{
    auto& p = large();
    for (auto _ : state) benchmark::DoNotOptimize(PackedVisualTextures::decodePayload(p.envelope, p.entry));
    state.counters["ktx_MB"] = double(p.ktx.size()) / 1e6;
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(p.ktx.size()));
}
BENCHMARK(BM_VerifyEnvelope64MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_IndexLookupRepeated(benchmark::State& state)
{
    auto& p = large();
    PackedVisualTextures::indexEntry("Worlds/large.png", "native:linear", p.resources);   // read once
    for (auto _ : state)
        benchmark::DoNotOptimize(PackedVisualTextures::indexEntry("Worlds/large.png", "native:linear", p.resources));
}
BENCHMARK(BM_IndexLookupRepeated)->Unit(benchmark::kMicrosecond);

void BM_PoolHit(benchmark::State& state)
{
    gpu::RecordingDevice device;
    auto& pool = JourneyResourcePool::shared();
    const std::string key = "srgb-topLeft:/usr/share/velorama/resources/SourcedForest/NewJourneys/ice_001_diff_1024.png";
    auto held = pool.texture(device, key, [&] {
        return device.makeTexture(gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba8Unorm, 4, 4, 1));
    });
    for (auto _ : state)
        benchmark::DoNotOptimize(pool.texture(device, key, []() -> std::shared_ptr<gpu::Texture> { std::abort(); }));
}
BENCHMARK(BM_PoolHit)->Unit(benchmark::kMicrosecond);

// Each iteration is one pool miss: the time is how long the pool's lock is held.
void poolLockHeldWhileMaking(benchmark::State& state, gpu::Device& device)
{
    auto& p = large();
    const TextureLoader loader(device);
    const auto library = p.resources / PackedVisualTextures::libraryName;
    JourneyResourcePool pool;
    for (auto _ : state) {
        auto texture = pool.texture(device, "packed:large", [&] {
            return PackedVisualTextures::makeTexture(library, p.entry, loader, 1, 2, "Worlds/large.png");
        });
        benchmark::DoNotOptimize(texture);
    }
}

void BM_PoolLockHeldMaking64MiBTextureOnLlvmpipe(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    auto device = gpu::GlDevice::createHeadless();
    poolLockHeldWhileMaking(state, *device);
}
BENCHMARK(BM_PoolLockHeldMaking64MiBTextureOnLlvmpipe)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PoolLockHeldMaking64MiBTextureReadAndVerify(benchmark::State& state)
{
    gpu::RecordingDevice device;
    poolLockHeldWhileMaking(state, device);
}
BENCHMARK(BM_PoolLockHeldMaking64MiBTextureReadAndVerify)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace velorama

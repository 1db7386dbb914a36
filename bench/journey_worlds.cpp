// The musical journeys on llvmpipe, drawn from the shipped models and textures.
//
// BM_JourneyGpu/<journey>/<tier>: one whole frame (storm water, sky, moon
//   shadow and the main pass) encoded, executed and waited for at 1280 x 720,
//   in milliseconds; the journey's clock moves one frame a frame. Budget: 12 ms median at the economy tier with details and
//   fluid low (tier 0); the standard tier (tier 1, medium details) is
//   reported. Run with --benchmark_repetitions to read medians.
// BM_JourneyPassBreakdown/<journey>/<tier>: where a frame's GPU time goes,
//   in milliseconds a frame: every labelled pass of steady frames (the
//   device's pass timer: storm water, contacts, sky, shadows, the main pass)
//   and the main pass replayed draw by draw, least of 7: its clears
//   ("main.clear"), then what the environment (its three strips, two where
//   they are worked out at their grids' vertices, or the one draw that brings
//   up the half-size backdrop where the journey draws it so at the tier;
//   drawn after the scenery), the scenery (every model draw)
//   and the motes each add, and of the scenery its vertices and triangle
//   setup alone, drawn into one pixel ("(vertices)"). The journey's clock
//   moves one frame a frame, so every run draws the same scene.
// BM_JourneyEncode/<journey>: encode alone on the CPU. Budget: 0.5 ms (1 ms
//   for The Listening Archive, journey 8, whose four book models each hash
//   the shelves' 2,112 slots).
// BM_JourneyConstruction/<journey>: the constructor on the main thread after a
//   preparation whose result it is handed. Budget: 3 ms.
// BM_JourneyPreparation/<journey>/<warm>: prepareSources; cold empties the
//   journey resource pool's hold first (nothing kept alive), warm keeps the
//   last preparation alive. Reported.

#include "WorldBenchSupport.h"

#include "model/catalog/NewJourneyCatalog.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/worlds/journeys/NewJourneyBackend.h"

using namespace velorama;
using velorama::bench::device;

namespace {

VisualSystemID journeyID(int style) { return NewJourneyCatalog::allWorlds()[size_t(style)].id; }

RenderSceneSettings benchSettings(int tier)
{
    RenderSceneSettings settings;
    const RenderDetail detail = tier == 0 ? RenderDetail::low : RenderDetail::medium;
    settings.particles = settings.geometry = settings.simulation = settings.atmosphere = detail;
    return settings;
}

std::unique_ptr<NewJourneyBackend> makeJourney(int style, int tier,
                                               const NewJourneyBackend::PreparedSources* prepared = nullptr,
                                               const Clock& clock = systemClock())
{
    auto world = std::make_unique<NewJourneyBackend>(
        device(), journeyID(style), tier == 0 ? VisualQualityTier::economy : VisualQualityTier::standard,
        benchSettings(tier), tier == 0 ? FluidFieldDetail::low : FluidFieldDetail::performance, prepared,
        resources::resourcesDirectory(), clock);
    world->reset(visualWorldSeed(world->systemID()));
    return world;
}

void BM_JourneyGpu(benchmark::State& state)
{
    const int style = int(state.range(0));
    const int tier = int(state.range(1));
    // The journey's travel reads the clock: one that moves a frame a frame
    // draws the same scenes however long each frame takes, so runs (and
    // instruction counts) compare.
    ManualClock clock;
    auto world = makeJourney(style, tier, nullptr, clock);
    auto queue = device().makeCommandQueue("journey frames");
    auto target = bench::outputTarget();
    double time = 10.0;
    const auto frame = [&] {
        auto buffer = queue->makeCommandBuffer();
        time += 1.0 / 60.0;
        clock.advance(1.0 / 60.0);
        VisualFrameInput input = bench::musicInput(time);
        input.rendering = benchSettings(tier);
        world->encode(input, target, *buffer, time, 1.0 / 60.0);
        bench::finish(*buffer, state);
    };
    for (int i = 0; i < 3; ++i) frame();
    for (auto _ : state) frame();
}
BENCHMARK(BM_JourneyGpu)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 13, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_JourneyPassBreakdown(benchmark::State& state)
{
    const int style = int(state.range(0));
    const int tier = int(state.range(1));
    // The journey's travel reads the clock; a clock that moves one frame a
    // frame draws the same scene on every run, so runs compare.
    ManualClock clock;
    auto world = makeJourney(style, tier, nullptr, clock);
    auto queue = device().makeCommandQueue("journey passes");
    auto target = bench::outputTarget();
    double time = 10.0;
    const auto input = [&] {
        VisualFrameInput made = bench::musicInput(time);
        made.rendering = benchSettings(tier);
        return made;
    };
    const auto frame = [&] {
        auto buffer = queue->makeCommandBuffer();
        time += 1.0 / 60.0;
        clock.advance(1.0 / 60.0);
        world->encode(input(), target, *buffer, time, 1.0 / 60.0);
        bench::finish(*buffer, state);
    };
    // A fixed count of frames first, so every run measures the same scene:
    // a process's first seconds of frames also run slower.
    for (int i = 0; i < 40; ++i) frame();

    bench::PassTimes passes(device());
    passes.start();
    constexpr int timedFrames = 12;
    for (int i = 0; i < timedFrames; ++i) frame();
    passes.stop();

    time += 1.0 / 60.0;
    clock.advance(1.0 / 60.0);
    auto recorded = queue->makeCommandBuffer();
    world->encode(input(), target, *recorded, time, 1.0 / 60.0);
    const auto draws = bench::drawsPerPass(*recorded);
    const int main = int(draws.size()) - 1;
    const auto milliseconds = [&](int drawsKept, bool onePixel = false) {
        return bench::leastReplayMilliseconds(*recorded, *queue, main, drawsKept, onePixel, state);
    };
    // The environment's three strips (sky, ground, horizon band) come after
    // the models, just before the motes; strips worked out at their vertices
    // meet at the horizon, with no band. Where the backdrop was drawn at half
    // size in a pass of its own, the main pass brings it up in one draw.
    bool reduced = false;
    for (const gpu::EncodedPass& pass : recorded->passes())
        reduced = reduced || pass.label == "Journey backdrop (half size)";
    const VisualQualityTier quality = tier == 0 ? VisualQualityTier::economy : VisualQualityTier::standard;
    const int backdrop = reduced ? 1 : NewJourneyBackend::drawsBackdropAtVertices(style, quality) ? 2 : 3;
    for (auto _ : state) {
        passes.report(state, timedFrames);
        const int n = draws[size_t(main)];
        const int sceneryTo = n - 1 - backdrop;
        const double clear = milliseconds(0), afterScenery = milliseconds(sceneryTo),
                     beforeMotes = milliseconds(n - 1), whole = milliseconds(n);
        state.counters["main.clear"] = clear;
        state.counters["main.environment"] = beforeMotes - afterScenery;
        state.counters["main.scenery"] = afterScenery - clear;
        state.counters["main.scenery (vertices)"] = milliseconds(sceneryTo, true) - milliseconds(0, true);
        state.counters["main.motes"] = whole - beforeMotes;
    }
}
BENCHMARK(BM_JourneyPassBreakdown)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 13, 1), {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_JourneyEncode(benchmark::State& state)
{
    auto world = makeJourney(int(state.range(0)), 0);
    bench::timeEncodes(*world, state);
}
BENCHMARK(BM_JourneyEncode)->DenseRange(0, 13)->Iterations(60)->Unit(benchmark::kMicrosecond);

void BM_JourneyConstruction(benchmark::State& state)
{
    const int style = int(state.range(0));
    const auto prepared =
        NewJourneyBackend::prepareSources(journeyID(style), resources::resourcesDirectory(), &device(), 1024);
    { auto warm = makeJourney(style, 0, &prepared); }
    for (auto _ : state) {
        auto world = makeJourney(style, 0, &prepared);
        state.PauseTiming();
        world.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_JourneyConstruction)->DenseRange(0, 13)->Unit(benchmark::kMillisecond);

void BM_JourneyPreparation(benchmark::State& state)
{
    const int style = int(state.range(0));
    const bool warm = state.range(1) != 0;
    NewJourneyBackend::PreparedSources held;
    if (warm) held = NewJourneyBackend::prepareSources(journeyID(style), resources::resourcesDirectory(), &device(), 1024);
    for (auto _ : state) {
        auto prepared = NewJourneyBackend::prepareSources(journeyID(style), resources::resourcesDirectory(), &device(), 1024);
        state.PauseTiming();
        prepared.clear();   // cold: nothing of this preparation stays alive
        state.ResumeTiming();
    }
}
BENCHMARK(BM_JourneyPreparation)->ArgsProduct({benchmark::CreateDenseRange(0, 13, 1), {0, 1}})->Unit(benchmark::kMillisecond);

} // namespace

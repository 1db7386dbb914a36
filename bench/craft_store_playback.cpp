// While the Craft preview plays, the store steps its playhead about 125 times
// a second, and with live listening on it takes every state the performance
// session reports into the audition, field by field. A session update with
// one observer must stay under 20 µs and a playback step under 5 µs, neither
// allocating once running.

#include "craft/store/CraftStore.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

namespace velorama {
namespace {

CraftDocument playbackDocument()
{
    CraftDocument document = CraftDocument::starter(CraftStarterTemplate::particleScene);
    document.timeline.duration = CraftTime::fromSeconds(30);
    return document;
}

void BM_CraftLiveAuditionUpdate(benchmark::State& state)
{
    MainExecutor executor;
    CraftStore store(playbackDocument(), executor);
    store.isLiveListening.set(true);
    float sink = 0;
    auto observer = store.audition.observe([&](const CraftAuditionSnapshot& a) { sink += a.bass; });
    PerformanceSessionState session;
    session.performanceArc = PerformanceArcState::groove;
    session.midiControlValues = {{"1:74", 0.5}, {"1:75", 0.25}};
    session.oscControlValues = {{"/craft/value", 0.75}};
    size_t allocations = 0, calls = 0;
    for (auto _ : state) {
        session.musicalDynamics.bandDrive.x += 0.001f;
        testing::AllocationWindow window;
        store.updateAuditionFromSession(session);
        allocations += window.count();
        ++calls;
    }
    benchmark::DoNotOptimize(sink);
    state.counters["allocations_per_call"] = double(allocations) / double(std::max<size_t>(calls, 1));
}
BENCHMARK(BM_CraftLiveAuditionUpdate)->Unit(benchmark::kMicrosecond);

void BM_CraftPlaybackStep(benchmark::State& state)
{
    ManualClock clock;
    MainExecutor executor(clock);
    CraftStore store(playbackDocument(), executor);
    store.setPlaying(true);
    executor.pump();
    size_t allocations = 0, calls = 0;
    for (auto _ : state) {
        clock.advance(0.008);
        testing::AllocationWindow window;
        executor.pump();
        allocations += window.count();
        ++calls;
    }
    state.counters["allocations_per_call"] = double(allocations) / double(std::max<size_t>(calls, 1));
}
BENCHMARK(BM_CraftPlaybackStep)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velorama

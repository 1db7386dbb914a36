// One redraw of the wordmark's portal mark at the workspace toolbar's size (a
// 29-point wordmark, so a 28.42-point mark) on a 2× display, on Mesa's software
// rasteriser. The time is the pass's own GPU time from the GPU layer's
// timestamps; the wall time around it, which adds llvmpipe's fixed cost of a
// submission and a wait, is reported as a counter.

#include "platform/Clock.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/GlDevice.h"
#include "ui/LivingPortalMark.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace velorama;

namespace {

void portalMarkPassAtToolbarSize2x(benchmark::State& state)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    auto device = gpu::GlDevice::createHeadless();
    ManualClock clock;
    ui::LivingPortalMark mark(*device, clock);
    constexpr float diameter = 0.98f * 29.0f;
    // The first pass builds the rasteriser's shader variant.
    mark.renderPass(diameter, 2.0f, 0.0, false)->waitUntilCompleted(30);
    double phase = 0, wall = 0;
    for (auto _ : state) {
        phase += 1.0 / 156.0;
        const double start = monotonicNow();
        auto buffer = mark.renderPass(diameter, 2.0f, phase - int(phase), false);
        if (!buffer->waitUntilCompleted(10)) {
            state.SkipWithError("the pass did not complete");
            break;
        }
        wall += monotonicNow() - start;
        state.SetIterationTime(buffer->gpuEndTime() - buffer->gpuStartTime());
    }
    state.counters["wall_ms"] = benchmark::Counter(wall * 1000.0 / double(state.iterations()));
}
BENCHMARK(portalMarkPassAtToolbarSize2x)->Unit(benchmark::kMillisecond)->UseManualTime();

} // namespace

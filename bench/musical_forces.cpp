// The CPU side of the high-fidelity forces each frame: a world's drifting
// actuators and the force memory's update appended to the same bus. Budget:
// at most 5 µs together and no allocation per frame.

#include "visuals/worlds/high_fidelity/MusicalForceMemory.h"

#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace velorama;

namespace {

void BM_ActuatorsAndMemory(benchmark::State& state)
{
    VisualFrameInput input;
    input.systemID = VisualSystemID(state.range(0) == 0 ? "local.tolvik.velorama.visual.worldheart"
                                                        : "local.tolvik.velorama.visual.basalt-pilgrimage");
    input.musicalDynamics.arcDrive = {0.4f, 0.1f, 0.6f, 0.2f};
    MusicalForceMemory memory;
    float time = 0.0f;
    const size_t before = velorama::testing::allocationsOnThisThread();
    for (auto _ : state) {
        time += 1.0f / 60.0f;
        const float kick = std::fmod(time, 0.5f) < 0.05f ? 0.9f : 0.1f;
        const Float4 pulse{kick, 0.5f * kick, 0.0f, 0.0f};
        auto forces = localizedMusicalForceActuators(input, {0.8f, 0.5f, 0.4f, 0.6f}, pulse, 0.5f, time);
        memory.update(pulse, 0.5f, 0.3f, kick, 0.1f, 1.0f / 60.0f, forces.bus);
        benchmark::DoNotOptimize(forces);
    }
    state.counters["allocations"] = double(velorama::testing::allocationsOnThisThread() - before);
}
BENCHMARK(BM_ActuatorsAndMemory)->Arg(0)->Arg(1);

} // namespace

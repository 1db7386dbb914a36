// The CPU cost of one display frame of one world through the framework: the
// fixed-step driver (accumulator, rhythm-event hand-out, per-step input copy,
// the retained-frame blit), the audio uniforms and the upload pool, with the
// audio-lanes world recording its pass. GPU execution is outside the timing:
// each frame is committed and completed with the timer paused, so the figure
// is what the render thread spends encoding. Budget: under 0.2 ms per frame.

#include "platform/Clock.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "visuals/framework/AudioLanesVisualBackend.h"
#include "visuals/framework/VisualAudioUniforms.h"
#include "visuals/framework/VisualWorldSeed.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace velorama;

namespace {

VisualFrameInput musicInput(const Clock& clock)
{
    VisualFrameInput input;
    input.sceneMotion = 0.4f;
    input.parameters = {{"bassSensitivity", 0.8}, {"midSensitivity", 0.5}, {"glow", 0.3}};
    input.audio.activity = AudioActivityState::active;
    input.audio.energy = 0.7f;
    input.audio.bass = 0.6f;
    input.audio.mid = 0.4f;
    input.audio.captureHostTime = clock.now();
    for (size_t i = 0; i < input.audio.waveform.size(); ++i) input.audio.waveform[i] = float(i % 17) / 17.0f - 0.5f;
    input.musicalDynamics.bandDrive = {0.7f, 0.5f, 0.3f, 0.6f};
    input.musicalDynamics.rhythmDrive = {0.8f, 0.4f, 0.2f, 0.5f};
    return input;
}

struct GlWorld {
    ManualClock clock{100.0};
    std::unique_ptr<gpu::GlDevice> device;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::unique_ptr<AudioLanesVisualBackend> world;
    std::shared_ptr<gpu::Texture> target;

    GlWorld()
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        device = gpu::GlDevice::createHeadless();
        queue = device->makeCommandQueue("bench");
        const VisualSystemID id("local.tolvik.velorama.visual.audio-lanes");
        world = std::make_unique<AudioLanesVisualBackend>(*device, id, VisualQualityTier::high, clock);
        world->reset(visualWorldSeed(id));
        // Small, so llvmpipe's rasterising between timed frames stays quick.
        target = device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, 64, 36, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead));
    }
};

GlWorld& glWorld()
{
    static GlWorld w;
    return w;
}

// One world frame at a display rate, with a new rhythm event every eighth frame.
void runFrames(benchmark::State& state, GlWorld& w, double displayDelta)
{
    VisualFrameInput input = musicInput(w.clock);
    double time = 0.0;
    uint64_t sequence = 0;
    int frame = 0;
    for (auto _ : state) {
        if (++frame % 8 == 0) {
            AudioRhythmEvent kick;
            kick.sequence = ++sequence;
            kick.strength = 0.9f;
            kick.captureHostTime = w.clock.now();
            input.audio.recentRhythmEvents.assign(1, kick);
        }
        time += displayDelta;
        auto buffer = w.queue->makeCommandBuffer("frame");
        w.world->encodeFixedStepFrame(input, w.target, *buffer, time, displayDelta);

        state.PauseTiming();
        buffer->commit();
        buffer->waitUntilCompleted(10.0);
        buffer.reset();
        state.ResumeTiming();
    }
}

void BM_WorldFrame60Hz(benchmark::State& state) { runFrames(state, glWorld(), 1.0 / 60.0); }
BENCHMARK(BM_WorldFrame60Hz)->Unit(benchmark::kMicrosecond);

// Every other frame is a copy of the retained frame.
void BM_WorldFrame120Hz(benchmark::State& state) { runFrames(state, glWorld(), 1.0 / 120.0); }
BENCHMARK(BM_WorldFrame120Hz)->Unit(benchmark::kMicrosecond);

// Two steps per frame, the first simulation-only.
void BM_WorldFrame30Hz(benchmark::State& state) { runFrames(state, glWorld(), 1.0 / 30.0); }
BENCHMARK(BM_WorldFrame30Hz)->Unit(benchmark::kMicrosecond);

// The uniform lanes alone, as every world computes them per step.
void BM_AudioUniforms(benchmark::State& state)
{
    ManualClock clock{100.0};
    const VisualFrameInput input = musicInput(clock);
    for (auto _ : state) {
        auto lanes = makeVisualAudioUniforms(input.audio, input.parameters, VisualDynamicsTuning::neutral(),
                                             Float4(input.musicalDynamics.bandDrive),
                                             Float4(input.musicalDynamics.rhythmDrive), input.sceneMotion, clock);
        lanes = applySceneMotion(input.sceneMotion, softenVisualAudioUniforms(lanes));
        benchmark::DoNotOptimize(lanes);
    }
}
BENCHMARK(BM_AudioUniforms)->Unit(benchmark::kNanosecond);

} // namespace

#pragma once

// Drives a run world the way the output does, on llvmpipe: frames through the
// fixed-step driver into an rgba16Float target, with the audio of each frame
// taken from the real analyser fed a synthesised track on a manual clock, so
// rhythm events are stamped on the clock the world reads.

#include "audio/AudioAnalyzer.h"
#include "audio/AudioPCMIngress.h"
#include "audio/PCMFloatRingBuffer.h"
#include "model/performance/VisualFrameInput.h"
#include "platform/Clock.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "support/AllocationCounter.h"
#include "support/GpuTestDevice.h"
#include "visuals/framework/GeneratedVisualBackend.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velorama::testing {

// A four-on-the-floor kick at 124 BPM (a falling 120 → 45 Hz thump) over a soft
// pad, or silence.
class SynthesisedTrack {
public:
    static constexpr double rate = 48000.0;

    explicit SynthesisedTrack(bool kicks) : kicks_(kicks) {}

    // The next `frames` mono samples.
    void render(float* out, int frames)
    {
        for (int i = 0; i < frames; ++i, ++position_) {
            if (!kicks_) {
                out[i] = 0.0f;
                continue;
            }
            const double t = double(position_) / rate;
            const double beat = 60.0 / 124.0;
            const double since = std::fmod(t, beat);
            const double phase = 2.0 * M_PI * (45.0 * since + (75.0 / 18.0) * (1.0 - std::exp(-18.0 * since)));
            const double kick = std::sin(phase) * std::exp(-since * 9.0);
            const double pad = 0.12 * std::sin(2.0 * M_PI * 220.0 * t) * (0.6 + 0.4 * std::sin(t * 0.7));
            out[i] = float(0.85 * kick + pad);
        }
    }

private:
    bool kicks_;
    int64_t position_ = 0;
};

class RunWorldRig {
public:
    RunWorldRig(uint32_t width, uint32_t height, bool kicks, double origin = 500.0)
        : clock(origin), track(kicks), origin_(origin), width_(width), height_(height)
    {
        device = makeHeadlessDevice();
        queue = device->makeCommandQueue("run world frames");
        target = device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, width, height, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead,
            "scene"));
        ring = std::make_shared<PCMFloatRingBuffer>();
        ingress = std::make_unique<AudioPCMIngress>(ring);
        analyzer = std::make_unique<AudioAnalyzer>(ring, SynthesisedTrack::rate, clock);
        analyzer->configure(SynthesisedTrack::rate, 1, AudioInputAnalysisProfile::direct);
        analyzer->runPass();
    }

    ~RunWorldRig()
    {
        if (queue) queue->waitUntilIdle(10.0);
    }

    // 1/60 s of audio through the analyser, then one frame of the world.
    void frame(GeneratedVisualBackend& world, VisualFrameInput input) { run(world, std::move(input)); }

    // One frame as `frame` runs it; answers the heap allocations of the world's
    // encode alone (the analyser and the command buffer are the frame loop's).
    size_t frameAllocations(GeneratedVisualBackend& world, VisualFrameInput input)
    {
        return run(world, std::move(input));
    }

    // Red, green, blue of every pixel, top row first.
    std::vector<float> rgb()
    {
        const auto bytes = device->readPixels(*target);
        return rgbOfHalfPixels(bytes, size_t(width_) * height_);
    }

    // Writes the picture as a binary PPM (tone-mapped) when VELORAMA_RUN_WORLD_PICTURES names a folder.
    void save(const std::string& name)
    {
        const char* folder = std::getenv("VELORAMA_RUN_WORLD_PICTURES");
        if (!folder) return;
        const auto values = rgb();
        const std::string path = (std::filesystem::path(folder) / (name + ".ppm")).string();
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f) return;
        std::fprintf(f, "P6 %u %u 255\n", width_, height_);
        for (float v : values) {
            const float mapped = std::pow(1.0f - std::exp(-1.4f * std::max(v, 0.0f)), 1.0f / 2.2f);
            std::fputc(int(std::clamp(mapped, 0.0f, 1.0f) * 255.0f + 0.5f), f);
        }
        std::fclose(f);
    }

    ManualClock clock;
    SynthesisedTrack track;
    std::unique_ptr<gpu::GlDevice> device;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::shared_ptr<gpu::Texture> target;
    std::shared_ptr<PCMFloatRingBuffer> ring;
    std::unique_ptr<AudioPCMIngress> ingress;
    std::unique_ptr<AudioAnalyzer> analyzer;

private:
    size_t run(GeneratedVisualBackend& world, VisualFrameInput input)
    {
        constexpr int block = 800;
        std::vector<float> samples(block);
        track.render(samples.data(), block);
        const double first = origin_ + double(position_) / SynthesisedTrack::rate;
        position_ += block;
        clock.set(origin_ + double(position_) / SynthesisedTrack::rate);
        ingress->writeInterleaved(samples.data(), block, 1, SynthesisedTrack::rate, {}, first);
        analyzer->runAvailable();
        input.audio = analyzer->latestSnapshot();
        time_ += 1.0 / 60.0;
        auto buffer = queue->makeCommandBuffer("frame");
        const AllocationWindow window;
        world.encodeFixedStepFrame(input, target, *buffer, time_, 1.0 / 60.0);
        const size_t allocations = window.count();
        buffer->commit();
        buffer->waitUntilCompleted(10.0);
        return allocations;
    }

    double origin_;
    uint32_t width_, height_;
    int64_t position_ = 0;
    double time_ = 0.0;
};

} // namespace velorama::testing

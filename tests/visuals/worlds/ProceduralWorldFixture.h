#pragma once

// The procedural worlds on llvmpipe: a headless device, a pipeline library over
// the shipped shaders (completed by the stand-ins of functions no world ships
// yet), frames through the fixed-step driver into an rgba16Float target, and
// audio snapshots produced by the real analyser from synthesised sound on a
// simulated clock.

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/Texture.h"
#include "support/AnalysedAudio.h"
#include "support/GpuTestDevice.h"
#include "support/PipelineShaderFolder.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/worlds/ProceduralVisualBackend.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace velorama::testing {

class ProceduralWorldFixture {
public:
    ProceduralWorldFixture()
    {
        device = makeHeadlessDevice();
        queue = device->makeCommandQueue("procedural frames");
        library = std::make_shared<GeneratedVisualPipelineLibrary>(*device, shaders.path());
    }

    ~ProceduralWorldFixture()
    {
        if (queue) queue->waitUntilIdle(10.0);
    }

    std::unique_ptr<ProceduralVisualBackend> make(const VisualSystemID& world, uint32_t width, uint32_t height,
                                                  VisualQualityTier quality = VisualQualityTier::economy)
    {
        RenderSceneSettings rendering;
        auto backend = std::make_unique<ProceduralVisualBackend>(*device, world, quality, FluidFieldDetail::low,
                                                                 library, rendering, double(width), double(height),
                                                                 clock);
        backend->reset(visualWorldSeed(world));
        return backend;
    }

    std::shared_ptr<gpu::Texture> makeTarget(uint32_t width, uint32_t height)
    {
        return device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba16Float, width, height, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead,
            "procedural test target"));
    }

    // One display frame through the fixed-step driver, waited for.
    void frame(GeneratedVisualBackend& world, const VisualFrameInput& input, const std::shared_ptr<gpu::Texture>& target,
               double time, double delta)
    {
        auto buffer = queue->makeCommandBuffer("frame");
        world.encodeFixedStepFrame(input, target, *buffer, time, delta);
        buffer->commit();
        buffer->waitUntilCompleted(20.0);
    }

    // The target as floats, RGB per pixel, row 0 at the top.
    std::vector<float> rgb(const gpu::Texture& target)
    {
        const auto bytes = device->readPixels(target);
        std::vector<float> out;
        out.reserve(size_t(target.width()) * target.height() * 3);
        for (size_t i = 0; i < size_t(target.width()) * target.height(); ++i)
            for (int c = 0; c < 3; ++c) {
                uint16_t h;
                std::memcpy(&h, bytes.data() + i * 8 + size_t(c) * 2, 2);
                out.push_back(halfToFloat(h));
            }
        return out;
    }

    ManualClock clock{1000.0};
    PipelineShaderFolder shaders;
    std::unique_ptr<gpu::GlDevice> device;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::shared_ptr<GeneratedVisualPipelineLibrary> library;
};

} // namespace velorama::testing

#pragma once

// A headless GL device, a main loop pumped by the test, the media worker and
// slot providers on a manual host clock, for the Craft media slot tests.

#include "craft/renderer/CraftGraphFrame.h"
#include "craft/renderer/CraftMediaTextureProvider.h"
#include "craft/renderer/CraftMediaWorker.h"
#include "platform/Clock.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/Texture.h"
#include "support/GpuTestDevice.h"

#include <chrono>
#include <thread>

namespace velorama::testing {

struct CraftMediaRig {
    std::unique_ptr<gpu::GlDevice> device = makeHeadlessDevice();
    MainExecutor main;
    ManualClock clock{100.0};
    std::shared_ptr<gpu::Texture> empty = craftGraphFrame::makeEmptyTexture(*device);
    std::shared_ptr<CraftMediaWorker> worker = std::make_shared<CraftMediaWorker>(*device, main);

    ~CraftMediaRig()
    {
        worker.reset();
        main.pump();
    }

    std::unique_ptr<CraftMediaTextureProvider> provider(CraftBuiltInWorldMaker maker = {})
    {
        return std::make_unique<CraftMediaTextureProvider>(*device, empty,
                                                           CraftMediaServices{worker, clock, std::move(maker)});
    }

    // Pumps the main loop until `done` holds or `seconds` of real time pass.
    template <class Done> bool pumpUntil(Done done, double seconds = 20.0)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (true) {
            main.pump();
            if (done()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Every job queued so far has run and its result was applied.
    void drain()
    {
        const uint64_t target = worker->jobCount();
        (void)target;
        bool done = false;
        worker->submit<int>([] { return 0; }, [&done](int) { done = true; });
        pumpUntil([&] { return done; });
    }
};

// An 8-bit RGBA texture read back, top row first.
struct Rgba8Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    const uint8_t* at(uint32_t x, uint32_t y) const { return rgba.data() + (size_t(y) * width + x) * 4; }
};

inline Rgba8Picture readRgba8(gpu::Device& device, const gpu::Texture& texture)
{
    return {texture.width(), texture.height(), device.readPixels(texture)};
}

} // namespace velorama::testing

/*
 * Wires a controller, a command queue, a manual clock and an executor together and hands the
 * shared parts to views through services(). A test presents a texture with presentFrame(), which
 * commits a command buffer, and then calls settle() to finish the GPU work and run what it posted
 * to the main thread. PresentationLog stands apart from this and collects log lines by taking over
 * the log sink.
 */
#pragma once

// A real output controller, a headless GPU on the test thread and real offscreen
// SDL windows, for the presentation surface and the audience window tests.

#include "OutputControllerTestSupport.h"
#include "output/MasterOutputMetalView.h"
#include "output/ProfessionalOutputController.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/Logger.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/Drawable.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/Texture.h"
#include "platform/window/HostWindowState.h"
#include "platform/window/SdlEventPump.h"
#include "support/GpuTestDevice.h"
#include "support/TempDir.h"

#include <SDL.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velorama::testing {

// Log lines of the "presentation" category while it lives.
class PresentationLog {
public:
    PresentationLog()
    {
        // The sink keeps a pointer to this object, which therefore must stay where it is until its
        // destructor removes the sink.
        setLogSink([this](LogLevel, std::string_view line) {
            // Lines may be logged from other threads while a test is counting.
            std::lock_guard lock(mutex_);
            lines_.emplace_back(line);
        });
    }
    // Clears the sink instead of restoring an earlier one, so two of these should not be alive
    // together.
    ~PresentationLog() { setLogSink(nullptr); }
    // Counts lines, not occurrences: a line that contains the text twice adds one.
    int count(std::string_view text) const
    {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (auto& line : lines_)
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The order of the members matters: the queue is made from the device, the executor takes the
// clock and the defaults file lies in the temporary folder, so each must follow what it uses.
struct PresentationFixture {
    std::unique_ptr<gpu::GlDevice> device = makeHeadlessDevice();
    std::shared_ptr<gpu::CommandQueue> queue = device->makeCommandQueue("test");
    ManualClock clock;
    MainExecutor executor{clock};
    FakeScreens screens;
    TempDir dir;
    DefaultsStore defaults{dir / "defaults.json"};
    int schedulerUpdates = 0;
    std::shared_ptr<ProfessionalOutputController> controller;
    HostWindowState host;
    SdlEventPump events;
    std::vector<SDL_Window*> windows;

    PresentationFixture()
    {
        screens.list = {fakeScreen("main", 1280, 720)};
        controller = std::make_shared<ProfessionalOutputController>(ProfessionalOutputControllerServices{
            defaults, screens, clock, RenderingResolutionProfile::apple9AndAbove, nullptr, [this] { ++schedulerUpdates; }});
    }
    ~PresentationFixture()
    {
        // Frames may still be on their way to these windows, so the queue gets up to five seconds
        // to drain before they are destroyed.
        queue->waitUntilIdle(5.0);
        for (auto* window : windows) SDL_DestroyWindow(window);
    }

    // The event pump and the device go out as raw pointers, so the fixture has to outlive whatever
    // is built from this.
    MasterOutputMetalViewServices services() { return {executor, screens, host, &events, device.get()}; }

    std::shared_ptr<MasterOutputMetalView> makeView(OutputPresentationRole role)
    {
        auto view = MasterOutputMetalView::make(controller, role, services());
        controller->registerSurface(view);
        return view;
    }

    // A shown offscreen GL window of that size.
    SDL_Window* makeWindow(int width, int height)
    {
        gpu::GlDevice::prepareWindowAttributes();
        SDL_Window* window = SDL_CreateWindow("test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
        // The fixture destroys these windows, so tests must not. A failed creation is not stored
        // and returns null for the caller to check.
        if (window) windows.push_back(window);
        return window;
    }

    std::shared_ptr<gpu::Texture> solidTexture(uint32_t width, uint32_t height, uint8_t r, uint8_t g, uint8_t b)
    {
        auto texture = device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba8Unorm, width, height, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget));
        // Four bytes per pixel, so 32x18 needs 2304 bytes in rows of 128. Widening to size_t first
        // keeps the product out of 32-bit arithmetic.
        std::vector<uint8_t> pixels(size_t(width) * height * 4);
        for (size_t i = 0; i < pixels.size(); i += 4) {
            pixels[i] = r;
            pixels[i + 1] = g;
            pixels[i + 2] = b;
            pixels[i + 3] = 255;
        }
        device->replaceRegion(*texture, gpu::Region{{0, 0, 0}, {width, height, 1}}, 0, pixels.data(), size_t(width) * 4);
        return texture;
    }

    // Presents one frame through a fresh command buffer and commits it when the view encoded something.
    bool presentFrame(MasterOutputMetalView& view, const std::shared_ptr<gpu::Texture>& frame,
                      std::shared_ptr<gpu::CommandBuffer>* committed = nullptr)
    {
        auto buffer = queue->makeCommandBuffer("frame");
        const bool encoded = view.present(frame, frame, *buffer);
        if (encoded) buffer->commit();
        // Handed back even when nothing was encoded and the buffer was not committed, so check the
        // result before waiting on it.
        if (committed) *committed = buffer;
        return encoded;
    }

    // Lets the GPU finish and the main-thread hops run.
    void settle()
    {
        // Waiting comes first because completed GPU work may post to the executor; pumping earlier
        // would leave those calls pending.
        queue->waitUntilIdle(5.0);
        executor.pump();
    }
};

} // namespace velorama::testing

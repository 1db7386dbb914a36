/*
 * Drives window output and input without a desktop. Frames are recorded and committed on the main
 * thread, executed and shown on a render thread, and their results come back as work that runs
 * when the main executor is pumped. A second test exhausts and refills one surface's drawables on
 * a headless device, with no render thread. The last one hands SDL events straight to the pump, so
 * their order is fixed and no real input is involved.
 */
#include "platform/MainExecutor.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/DefaultDevice.h"
#include "platform/gpu/Drawable.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/RenderPassDescriptor.h"
#include "platform/gpu/RenderThread.h"
#include "platform/gpu/Texture.h"
#include "platform/window/HostWindowState.h"
#include "platform/window/SdlEventPump.h"
#include "platform/window/WindowSurface.h"
#include "support/GpuTestDevice.h"
#include "support/SanitizerSlowdown.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace velorama;

namespace {

// Pumps the main executor until `done` holds, for at most five seconds.
template <class Predicate> bool pumpUntil(MainExecutor& executor, Predicate done)
{
    // The limit is stretched by the sanitizer factor, as instrumented builds run slower.
    const double deadline = monotonicNow() + 5.0 * velorama::testing::kSanitizerSlowdown;
    // The condition is tested before the clock, so one that already holds succeeds without
    // pumping. Posted work runs inside pump(), on the calling thread, so that must be the main
    // thread.
    while (!done()) {
        if (monotonicNow() > deadline) return false;
        executor.pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Returns the buffer uncommitted, so a caller can still add handlers and must commit it itself.
// The drawable must not be null.
std::shared_ptr<gpu::CommandBuffer> clearAndPresent(gpu::CommandQueue& queue, const std::shared_ptr<gpu::Drawable>& drawable,
                                                    gpu::ClearColor color)
{
    gpu::RenderPassDescriptor pass;
    pass.colorAttachments[0].texture = drawable->texture();
    pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
    pass.colorAttachments[0].clearColor = color;
    auto buffer = queue.makeCommandBuffer("clear");
    // The pass draws nothing: the clear is its load action, so beginning and ending it is enough
    // to colour the texture.
    buffer->makeRenderCommandEncoder(pass).endEncoding();
    buffer->present(drawable);
    return buffer;
}

// The window belongs to the caller, who must check it for null and destroy it. The GL attributes
// have to be set before it is created.
SDL_Window* makeWindow(int width, int height)
{
    gpu::GlDevice::prepareWindowAttributes();
    return SDL_CreateWindow("surface", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
}

} // namespace

// Buffers committed on the main thread run on the render thread, which shows
// the stage drawable in its own window, reads the swap time and hands it to the
// main thread; completed handlers hop there too.
TEST(RenderThread, ExecutesCommittedBuffersAndFeedsStageSwapTimes)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    // Declared before the render thread, which is given a reference to it, and therefore destroyed
    // after it.
    MainExecutor executor;
    gpu::RenderThread renderThread(executor);
    // The render thread's device is the default one for as long as the thread runs; after the stop
    // below there is none.
    ASSERT_EQ(gpu::defaultDevice(), &renderThread.device());
    EXPECT_FALSE(renderThread.device().isRenderThread()) << "the main thread hands the context over";

    std::vector<double> swaps;
    // The list needs no lock, because the handler appends to it on the main thread, where the test
    // also reads it.
    renderThread.setStageSwapHandler([&](double t) {
        EXPECT_TRUE(executor.isMainThread());
        swaps.push_back(t);
    });
    {
        // The inner block makes the surfaces and the queue go before the render thread and its
        // device.
        SDL_Window* stageWindow = makeWindow(96, 54);
        SDL_Window* previewWindow = makeWindow(64, 64);
        ASSERT_TRUE(stageWindow && previewWindow) << SDL_GetError();
        auto queue = renderThread.device().makeCommandQueue("main");
        WindowSurface stage(renderThread.device(), stageWindow, true);
        WindowSurface preview(renderThread.device(), previewWindow, false);
        // The flag passed to the constructor sets the pacing: the stage waits for the display's
        // refresh, while the preview swaps without waiting.
        EXPECT_EQ(stage.swapInterval(), 1);
        EXPECT_EQ(preview.swapInterval(), 0);
        // Auto-resize follows the window, which is 96 by 54, so it is switched off before another
        // size is set.
        stage.setAutoResizeDrawable(false);
        stage.setDrawableSize({160, 90});

        auto stageDrawable = stage.nextDrawable();
        ASSERT_NE(stageDrawable, nullptr);
        EXPECT_EQ(stageDrawable->texture()->width(), 160u) << "the stage keeps its own size, not the window's";
        // Kept separately because the drawable is let go right after the commit, while the pixels
        // are read much later.
        const auto stageTexture = stageDrawable->texture();
        // Taken before the commit, so it is a lower bound for both the presented time and the swap
        // time.
        const double committed = monotonicNow();
        std::atomic<bool> completedOnMain{false};
        auto stageBuffer = clearAndPresent(*queue, stageDrawable, {0, 0, 1, 1});
        // The handler itself only posts. The flag is set by the posted work, so it tells where
        // that work ran and not where the handler did.
        stageBuffer->addCompletedHandler([&](gpu::CommandBuffer&) {
            executor.post([&] { completedOnMain = executor.isMainThread(); });
        });
        stageBuffer->commit();
        // Dropped while the buffer may still be in flight: showing the frame must not depend on
        // the caller's reference.
        stageDrawable.reset();
        auto previewDrawable = preview.nextDrawable();
        auto previewBuffer = clearAndPresent(*queue, previewDrawable, {1, 0, 0, 1});
        previewBuffer->commit();

        ASSERT_TRUE(previewBuffer->waitUntilCompleted(5.0));
        EXPECT_GT(previewDrawable->presentedTime(), committed);
        // A finished buffer is not enough here. The flag and the swap time both reach the main
        // thread as separate work, so the test pumps until it has the two of them.
        ASSERT_TRUE(pumpUntil(executor, [&] { return completedOnMain.load() && !swaps.empty(); }));
        ASSERT_EQ(swaps.size(), 1u) << "only the stage's swaps pace the display";
        EXPECT_GE(swaps[0], committed);

        std::vector<uint8_t> pixels;
        // Reading pixels needs the GL context, which the render thread holds. The call blocks
        // until the work is done, so capturing the local vector by reference is sound.
        ASSERT_TRUE(renderThread.runAndWait([&] { pixels = renderThread.device().readPixels(*stageTexture); }));
        ASSERT_EQ(pixels.size(), 160u * 90u * 4u);
        // The clear was pure blue, so byte 0 is 255 and byte 2, red, is 0. Values of 0 and 1 are
        // the same with or without sRGB encoding, so the comparison can be exact.
        EXPECT_EQ(pixels[0], 255) << "blue, in BGRA order";
        EXPECT_EQ(pixels[2], 0);

        // Work committed just before the stop still runs: the drain is bounded, not skipped.
        auto last = clearAndPresent(*queue, preview.nextDrawable(), {0, 1, 0, 1});
        last->commit();
        EXPECT_TRUE(renderThread.stop(2.0));
        EXPECT_EQ(last->status(), gpu::CommandBuffer::Status::completed);
        EXPECT_TRUE(last->error().empty()) << last->error();
        EXPECT_EQ(gpu::defaultDevice(), nullptr);
        EXPECT_TRUE(renderThread.device().isRenderThread()) << "the stopping thread holds the context for the teardown";
        // These are let go while this thread holds the context and before the windows they draw to
        // are destroyed.
        queue.reset();
        previewDrawable.reset();
        SDL_DestroyWindow(stageWindow);
        SDL_DestroyWindow(previewWindow);
    }
}

// Two drawables per window: a third request fails at once instead of waiting,
// and a drawable comes back when its last holder lets go.
TEST(WindowSurface, HandsOutTwoDrawablesAtATime)
{
    auto device = velorama::testing::makeHeadlessDevice();
    SDL_Window* window = makeWindow(40, 30);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    WindowSurface surface(*device, window, false);
    EXPECT_EQ(surface.drawableSize(), (WindowSurface::Size{40, 30})) << "auto-resize follows the window";
    auto a = surface.nextDrawable();
    auto b = surface.nextDrawable();
    ASSERT_TRUE(a && b);
    EXPECT_NE(a->texture(), b->texture());
    EXPECT_EQ(a->texture()->pixelFormat(), gpu::PixelFormat::bgra8Unorm_srgb);
    EXPECT_EQ(surface.nextDrawable(), nullptr);
    // A bare address for comparison only; it does not count as a holder, so the reset below really
    // frees the slot.
    const auto* aTexture = a->texture().get();
    a.reset();
    auto c = surface.nextDrawable();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->texture().get(), aTexture) << "the freed slot is reused without a new texture";
    // Both slots are freed first, so the refusal below can only come from the zero size and not
    // from a lack of drawables.
    c.reset();
    b.reset();
    SDL_SetWindowSize(window, 50, 20);
    surface.setAutoResizeDrawable(false);
    surface.setDrawableSize({0, 0});
    EXPECT_EQ(surface.nextDrawable(), nullptr) << "a zero size has no drawable";
    SDL_DestroyWindow(window);
}

TEST(SdlEventPump, RoutesByWindowAndLetsKeyFiltersConsume)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* first = SDL_CreateWindow("first", 0, 0, 8, 8, SDL_WINDOW_HIDDEN);
    SDL_Window* second = SDL_CreateWindow("second", 0, 0, 8, 8, SDL_WINDOW_HIDDEN);
    ASSERT_TRUE(first && second) << SDL_GetError();
    SdlEventPump pump;
    std::vector<std::string> heard;
    // The returned handle keeps a handler registered and letting go of it ends that, so the
    // handles are held in locals until the end of the test.
    auto firstEvents = pump.addWindowHandler(first, [&](const SDL_WindowEvent& e) { heard.push_back("first " + std::to_string(e.event)); });
    auto secondEvents = pump.addWindowHandler(second, [&](const SDL_WindowEvent&) { heard.push_back("second"); });
    auto displays = pump.addDisplayHandler([&](const SDL_DisplayEvent& e) { heard.push_back("display " + std::to_string(e.event)); });
    auto firstKeys = pump.addKeyHandler(first, [&](const SDL_KeyboardEvent& e) { heard.push_back("key " + std::to_string(e.keysym.sym)); });
    // The lambda captures the very variable it initialises. That works because the variable is
    // used only when a key arrives, after the assignment. Returning true consumes the key, and
    // false passes it on.
    Subscription filter = pump.addKeyFilter([&](const SDL_KeyboardEvent& e) {
        if (e.keysym.sym != SDLK_ESCAPE) return false;
        heard.push_back("filtered");
        filter.reset();   // a filter may remove itself while it runs
        return true;
    });

    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = SDL_GetWindowID(first);
    event.window.event = SDL_WINDOWEVENT_MINIMIZED;
    pump.route(event);
    // The event is a union, so it is cleared before another kind is filled in and no bytes of the
    // last one remain.
    event = {};
    event.type = SDL_DISPLAYEVENT;
    event.display.event = SDL_DISPLAYEVENT_DISCONNECTED;
    pump.route(event);
    // The same key is sent twice. The filter consumes the first and removes itself, so the second
    // reaches the window's own handler.
    for (int i = 0; i < 2; ++i) {
        event = {};
        event.type = SDL_KEYDOWN;
        event.key.windowID = SDL_GetWindowID(first);
        event.key.keysym.sym = SDLK_ESCAPE;
        pump.route(event);
    }
    // Comparing the whole list also proves the order, and that the second window heard nothing.
    EXPECT_EQ(heard, (std::vector<std::string>{"first " + std::to_string(SDL_WINDOWEVENT_MINIMIZED),
                                               "display " + std::to_string(SDL_DISPLAYEVENT_DISCONNECTED), "filtered",
                                               "key " + std::to_string(SDLK_ESCAPE)}));

    setWindowIdentifier(second, "velorama.help");
    EXPECT_EQ(windowIdentifier(second), "velorama.help");
    // A window that was never given an identifier reads as an empty string, and naming one window
    // leaves the other alone.
    EXPECT_EQ(windowIdentifier(first), "");
    SDL_DestroyWindow(first);
    SDL_DestroyWindow(second);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

#pragma once

// One window of the application (main, help, about): an SDL window carrying
// its role, with its own ImGui context. The frame is built on the main thread;
// a copy of its draw lists goes to the render thread, which owns the one GL
// context, draws them into the window and swaps, while the main thread goes on.
// A window whose last frame is still on its way skips building the next one.
// Events reach the context only through handleEvent: the caller picks the
// window by the event's windowID, since the SDL backend would take every
// window's events. Main thread.

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct ImGuiContext;

namespace velorama {

namespace gpu {
class RenderThread;
}

class ShellWindow {
public:
    struct Description {
        std::string_view role;   // must outlive the window (a constant)
        std::string title;
        int width = 0;
        int height = 0;
        int minimumWidth = 0;    // 0: no minimum
        int minimumHeight = 0;
        bool resizable = true;
        // Runs with the new ImGui context current, before its font texture is
        // made: fonts and style go in here.
        std::function<void()> setUpContext;
    };

    // Throws std::runtime_error when SDL cannot make the window.
    ShellWindow(gpu::RenderThread& renderThread, const Description& description);
    ~ShellWindow();
    ShellWindow(const ShellWindow&) = delete;
    ShellWindow& operator=(const ShellWindow&) = delete;

    SDL_Window* sdlWindow() const { return window_; }
    uint32_t windowID() const { return windowID_; }
    std::string_view role() const { return role_; }
    ImGuiContext* context() const { return context_; }
    const Description& description() const { return description_; }

    // An event of this window, into its ImGui context. A resize below the
    // minimum (a window manager that ignores the hint) is undone. A key whose
    // state already changed since the last frame waits for the next one (and
    // so do the key events after it): ImGui reads key states once a frame, so
    // a press and its release within one frame would otherwise never be seen.
    void handleEvent(const SDL_Event& event);

    // Runs `content` inside a new ImGui frame of this window and shows it.
    // Nothing happens while the window is hidden or minimised.
    void frame(const std::function<void()>& content);

    // The pixels of the next frame shown, RGBA, top row first (tests and the
    // benchmark read the window back); empty until a frame has been shown.
    void captureNextFrame() { captureRequested_ = true; }
    const std::vector<uint8_t>& capturedPixels() const { return captured_; }
    int capturedWidth() const { return capturedWidth_; }
    int capturedHeight() const { return capturedHeight_; }
    uint64_t framesShown() const { return framesShown_; }
    // The last frame handed to the render thread is not drawn yet.
    bool isFrameInFlight() const { return frameInFlight_.load(std::memory_order_acquire); }

    // Makes this window's context the current one (key handling reads it).
    void makeCurrent() const;

    struct Frame;
    struct Renderer;

private:
    void render();
    // Hands queued key events to ImGui, in order, up to the first whose key
    // has already changed since the last frame.
    void feedQueuedKeys();
    // Render thread: draws the frame into the window and swaps; the pixels read back when asked.
    void drawOnRenderThread(const Frame& frame, std::vector<uint8_t>* pixels);

    gpu::RenderThread& renderThread_;
    Description description_;
    std::string_view role_;
    SDL_Window* window_ = nullptr;
    uint32_t windowID_ = 0;
    ImGuiContext* context_ = nullptr;
    // GL objects of the render thread's context; touched there only.
    std::unique_ptr<Renderer> renderer_;
    bool rendererReady_ = false;
    std::atomic<bool> frameInFlight_{false};
    bool captureRequested_ = false;
    std::vector<uint8_t> captured_;
    int capturedWidth_ = 0;
    int capturedHeight_ = 0;
    uint64_t framesShown_ = 0;
    std::deque<SDL_Event> queuedKeys_;
    std::vector<SDL_Scancode> keysChangedThisFrame_;
};

} // namespace velorama

#pragma once

// A real SDL window (the offscreen driver: EGL on Mesa llvmpipe) with our GL
// device on its context and an ImGui context drawing through the SDL2 and
// OpenGL3 backends. Each frame runs the caller's widgets in one borderless
// window covering the whole black framebuffer and reads the pixels back.

#include "platform/gpu/GlDevice.h"

#include <SDL.h>
#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace velorama::testing {

struct Rgba {
    uint8_t r, g, b, a;
};

class ImGuiTestWindow {
public:
    ImGuiTestWindow(int width, int height) : width_(width), height_(height)
    {
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) throw std::runtime_error(SDL_GetError());
        gpu::GlDevice::prepareWindowAttributes();
        window_ = SDL_CreateWindow("ui-test", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (!window_) throw std::runtime_error(SDL_GetError());
        device_ = gpu::GlDevice::createForWindow(window_);
        IMGUI_CHECKVERSION();
        context_ = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        ImGui_ImplSDL2_InitForOpenGL(window_, SDL_GL_GetCurrentContext());
        if (!ImGui_ImplOpenGL3_Init("#version 410")) throw std::runtime_error("ImGui's OpenGL backend did not start");
    }

    ~ImGuiTestWindow()
    {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(context_);
        device_.reset();
        SDL_DestroyWindow(window_);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    gpu::GlDevice& device() { return *device_; }
    SDL_Window* sdlWindow() const { return window_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Runs one frame and returns its pixels, top row first.
    std::vector<Rgba> frame(const std::function<void()>& widgets, float deltaTime = 1.0f / 60.0f)
    {
        ImGui_ImplOpenGL3_NewFrame();
        ImGui_ImplSDL2_NewFrame();
        ImGuiIO& io = ImGui::GetIO();
        if (beforeNewFrame) beforeNewFrame(io);
        io.DeltaTime = deltaTime;
        ImGui::NewFrame();
        if (!wrapsInWindow) {
            widgets();
        } else {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
        ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
        ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 255));
        ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        widgets();
        ImGui::End();
        ImGui::PopStyleColor();
        ImGui::PopStyleVar(2);
        }
        ImGui::Render();
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, width_, height_);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // Our device encodes to sRGB wherever the target allows; ImGui's colours
        // are already sRGB, so the window's framebuffer takes them as they are.
        glDisable(GL_FRAMEBUFFER_SRGB);
        ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
        std::vector<Rgba> bottomUp(size_t(width_) * height_);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
        std::vector<Rgba> pixels(bottomUp.size());
        for (int y = 0; y < height_; ++y)
            std::copy_n(bottomUp.begin() + size_t(height_ - 1 - y) * width_, width_, pixels.begin() + size_t(y) * width_);
        glEnable(GL_FRAMEBUFFER_SRGB);
        return pixels;
    }

    // Runs after the SDL backend read the pointer and before the frame starts,
    // so a test can place the pointer where the offscreen driver cannot.
    std::function<void(ImGuiIO&)> beforeNewFrame;
    // False: the widgets make their own windows (a view that fills the viewport).
    bool wrapsInWindow = true;

    Rgba at(const std::vector<Rgba>& pixels, int x, int y) const { return pixels[size_t(y) * width_ + x]; }

private:
    int width_, height_;
    SDL_Window* window_ = nullptr;
    std::unique_ptr<gpu::GlDevice> device_;
    ImGuiContext* context_ = nullptr;
};

} // namespace velorama::testing

#include "app/shell/ShellWindow.h"

#include "app/coordinator/WindowRole.h"
#include "platform/gpu/RenderThread.h"

#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>

#include <stdexcept>

namespace velorama {

namespace {

// GL state the device's executor keeps in its own cache; it must find it as it left it.
struct SavedGlState {
    GLint drawFramebuffer = 0;
    GLint readFramebuffer = 0;
    GLint viewport[4] = {};
    GLfloat clearColor[4] = {};
    GLboolean scissorTest = GL_FALSE;
    GLboolean framebufferSrgb = GL_FALSE;
    GLboolean colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLint packAlignment = 4;

    void save()
    {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
        scissorTest = glIsEnabled(GL_SCISSOR_TEST);
        framebufferSrgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
        glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
        glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    }

    void restore() const
    {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFramebuffer));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
        if (scissorTest) glEnable(GL_SCISSOR_TEST);
        else glDisable(GL_SCISSOR_TEST);
        if (framebufferSrgb) glEnable(GL_FRAMEBUFFER_SRGB);
        else glDisable(GL_FRAMEBUFFER_SRGB);
        glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
        glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    }
};

// Binds the render thread's context to `window` for the work, then gives it back.
template <class Work> void withWindowCurrent(SDL_Window* window, Work&& work)
{
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    SDL_Window* previous = SDL_GL_GetCurrentWindow();
    if (!context || SDL_GL_MakeCurrent(window, context) != 0) return;
    SavedGlState saved;
    saved.save();
    work();
    saved.restore();
    SDL_GL_MakeCurrent(previous, context);
}

} // namespace

ShellWindow::ShellWindow(gpu::RenderThread& renderThread, const Description& description)
    : renderThread_(renderThread), description_(description), role_(description.role)
{
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (description.resizable) flags |= SDL_WINDOW_RESIZABLE;
    window_ = SDL_CreateWindow(description.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               description.width, description.height, flags);
    if (!window_) throw std::runtime_error(std::string("The window could not be made: ") + SDL_GetError());
    windowID_ = SDL_GetWindowID(window_);
    setWindowRole(window_, role_);
    if (description.minimumWidth > 0 && description.minimumHeight > 0)
        SDL_SetWindowMinimumSize(window_, description.minimumWidth, description.minimumHeight);
    if (!description.resizable) {
        SDL_SetWindowMinimumSize(window_, description.width, description.height);
        SDL_SetWindowMaximumSize(window_, description.width, description.height);
    }

    ImGuiContext* previous = ImGui::GetCurrentContext();
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    ImGui::StyleColorsDark();
    if (description.setUpContext) description.setUpContext();
    // The GL context lives on the render thread and has no window here; the
    // SDL backend does not use it.
    ImGui_ImplSDL2_InitForOpenGL(window_, nullptr);
    // The main thread waits meanwhile, so the render thread may use this context.
    renderThread_.runAndWait([this] {
        withWindowCurrent(window_, [this] {
            ImGui::SetCurrentContext(context_);
            rendererReady_ = ImGui_ImplOpenGL3_Init("#version 410");
            // Makes the programs and the font texture now, on the thread that owns GL.
            if (rendererReady_) ImGui_ImplOpenGL3_NewFrame();
        });
    });
    ImGui::SetCurrentContext(previous ? previous : context_);
}

ShellWindow::~ShellWindow()
{
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    if (rendererReady_) {
        const bool ran = renderThread_.runAndWait([this] {
            withWindowCurrent(window_, [this] {
                ImGui::SetCurrentContext(context_);
                ImGui_ImplOpenGL3_Shutdown();
            });
        });
        // A stopped render thread took its context with it; the backend's GL names went too.
        if (!ran) ImGui::GetIO().BackendRendererUserData = nullptr;
    }
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(context_);
    ImGui::SetCurrentContext(previous != context_ ? previous : nullptr);
    SDL_DestroyWindow(window_);
}

void ShellWindow::makeCurrent() const { ImGui::SetCurrentContext(context_); }

void ShellWindow::handleEvent(const SDL_Event& event)
{
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_RESIZED &&
        description_.minimumWidth > 0) {
        const int width = std::max(event.window.data1, description_.minimumWidth);
        const int height = std::max(event.window.data2, description_.minimumHeight);
        if (width != event.window.data1 || height != event.window.data2) SDL_SetWindowSize(window_, width, height);
    }
    makeCurrent();
    ImGui_ImplSDL2_ProcessEvent(&event);
}

void ShellWindow::frame(const std::function<void()>& content)
{
    const Uint32 flags = SDL_GetWindowFlags(window_);
    if ((flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) || !rendererReady_) return;
    makeCurrent();
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    if (content) content();
    ImGui::Render();
    render();
}

void ShellWindow::render()
{
    ImDrawData* drawData = ImGui::GetDrawData();
    const bool capture = captureRequested_;
    captureRequested_ = false;
    int width = 0, height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    std::vector<uint8_t> pixels;
    const bool ran = renderThread_.runAndWait([&] {
        withWindowCurrent(window_, [&] {
            ImGui::SetCurrentContext(context_);
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glViewport(0, 0, width, height);
            glDisable(GL_SCISSOR_TEST);
            // The last pass may have left colour writes off.
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            // ImGui's colours are sRGB already: the window takes them as they are.
            glDisable(GL_FRAMEBUFFER_SRGB);
            ImGui_ImplOpenGL3_RenderDrawData(drawData);
            if (capture && width > 0 && height > 0) {
                std::vector<uint8_t> bottomUp(size_t(width) * size_t(height) * 4);
                glPixelStorei(GL_PACK_ALIGNMENT, 1);
                glReadBuffer(GL_BACK);
                glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
                pixels.resize(bottomUp.size());
                const size_t row = size_t(width) * 4;
                for (int y = 0; y < height; ++y)
                    std::copy_n(bottomUp.begin() + ptrdiff_t(size_t(height - 1 - y) * row), row,
                                pixels.begin() + ptrdiff_t(size_t(y) * row));
            }
            // The one context serves every window: never wait for a display here.
            SDL_GL_SetSwapInterval(0);
            SDL_GL_SwapWindow(window_);
        });
    });
    if (!ran) return;
    ++framesShown_;
    if (capture) {
        captured_ = std::move(pixels);
        capturedWidth_ = width;
        capturedHeight_ = height;
    }
}

} // namespace velorama

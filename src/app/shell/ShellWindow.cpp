/*
 * Runs one SDL window with an ImGui context of its own: the interface is built on the calling
 * thread and drawn with GL on a shared render thread. handleEvent feeds input, frame builds the
 * interface, and render copies ImGui's output into a Frame that drawOnRenderThread replays.
 * frameInFlight_ ties the two threads together: it goes up before a frame is posted and down once
 * it is drawn, and meanwhile frame does nothing unless a capture is wanted. All GL work passes
 * through withWindowCurrent, which puts the shared context's window and saved state back
 * afterwards.
 */
#include "app/shell/ShellWindow.h"

#include "app/coordinator/WindowRole.h"
#include "platform/Logger.h"
#include "platform/gpu/RenderThread.h"
#include "ui/DirectTheme.h"

#include <epoxy/gl.h>
#include <imgui.h>
#include <backends/imgui_impl_sdl.h>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace velorama {

// A copy of one ImGui frame's draw data, owned by the render thread once handed over.
struct ShellWindow::Frame {
    // Full copies of one ImGui draw list's buffers, because ImGui reuses its own at the next
    // NewFrame while the render thread may still be drawing.
    struct List {
        std::vector<ImDrawVert> vertices;
        std::vector<ImDrawIdx> indices;
        std::vector<ImDrawCmd> commands;
    };
    ImVec2 displayPosition;
    ImVec2 displaySize;
    // Framebuffer pixels per ImGui unit, used to turn clip rectangles into scissor boxes.
    ImVec2 scale;
    // The drawable's size in pixels, which on a high-DPI display can exceed the window's size.
    int width = 0;
    int height = 0;
    std::vector<List> lists;
};

// GL object names, made, used and deleted on the render thread; zero means not made, which the
// destructor checks before deleting.
struct ShellWindow::Renderer {
    GLuint program = 0;
    GLint projection = -1;
    GLuint vertexArray = 0;
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    GLuint fontTexture = 0;
};

namespace {

// Key events a window keeps for its coming frames; a burst past this goes straight in.
constexpr size_t maxQueuedKeys = 64;

// The attribute locations 0, 1 and 2 have to match the pointers set in the constructor, which
// follow the layout of ImDrawVert.
const char* const vertexShader = R"(#version 450 core
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
layout(location = 2) in vec4 colour;
uniform mat4 projection;
out vec2 fragmentUV;
out vec4 fragmentColour;
void main()
{
    fragmentUV = uv;
    fragmentColour = colour;
    gl_Position = projection * vec4(position, 0.0, 1.0);
}
)";

// Solid shapes pass through the texture as well: ImGui points their coordinates at a white texel
// of the font atlas, so the vertex colour comes out unchanged.
const char* const fragmentShader = R"(#version 450 core
in vec2 fragmentUV;
in vec4 fragmentColour;
uniform sampler2D image;
layout(location = 0) out vec4 outColour;
void main()
{
    outColour = fragmentColour * texture(image, fragmentUV);
}
)";

// Returns 0 when the source does not compile, with the shader object already deleted.
GLuint compile(GLenum stage, const char* source)
{
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// GL state the device's executor and other windows rely on: everything an
// ImGui frame changes goes back as it was.
struct SavedGlState {
    GLint drawFramebuffer = 0, readFramebuffer = 0;
    GLint viewport[4] = {}, scissorBox[4] = {};
    GLfloat clearColor[4] = {};
    GLboolean colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLint packAlignment = 4;
    GLint program = 0, vertexArray = 0, arrayBuffer = 0, activeTexture = 0, texture = 0, sampler = 0;
    // GL may report two values for this query; restore applies the first to both faces, as core GL
    // sets them together.
    GLint polygonMode[2] = {GL_FILL, GL_FILL};
    GLint blendSourceRgb = 0, blendDestinationRgb = 0, blendSourceAlpha = 0, blendDestinationAlpha = 0;
    GLint blendEquationRgb = 0, blendEquationAlpha = 0;
    GLboolean blend = GL_FALSE, cullFace = GL_FALSE, depthTest = GL_FALSE, stencilTest = GL_FALSE,
              scissorTest = GL_FALSE, primitiveRestart = GL_FALSE, framebufferSrgb = GL_FALSE;

    void save()
    {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFramebuffer);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFramebuffer);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
        glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
        glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vertexArray);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
        // Read before switching to unit 0, because texture and sampler bindings belong to a unit
        // and the two queries after the switch are meant for unit 0.
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_SAMPLER_BINDING, &sampler);
        glGetIntegerv(GL_POLYGON_MODE, polygonMode);
        glGetIntegerv(GL_BLEND_SRC_RGB, &blendSourceRgb);
        glGetIntegerv(GL_BLEND_DST_RGB, &blendDestinationRgb);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSourceAlpha);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDestinationAlpha);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &blendEquationRgb);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &blendEquationAlpha);
        blend = glIsEnabled(GL_BLEND);
        cullFace = glIsEnabled(GL_CULL_FACE);
        depthTest = glIsEnabled(GL_DEPTH_TEST);
        stencilTest = glIsEnabled(GL_STENCIL_TEST);
        scissorTest = glIsEnabled(GL_SCISSOR_TEST);
        primitiveRestart = glIsEnabled(GL_PRIMITIVE_RESTART);
        framebufferSrgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    }

    static void enable(GLenum capability, GLboolean on)
    {
        if (on) glEnable(capability);
        else glDisable(capability);
    }

    void restore() const
    {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(drawFramebuffer));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(readFramebuffer));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
        glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
        glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
        glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
        glUseProgram(GLuint(program));
        glBindVertexArray(GLuint(vertexArray));
        glBindBuffer(GL_ARRAY_BUFFER, GLuint(arrayBuffer));
        // The binding was read from unit 0, so it goes back before the active unit does; the work
        // in between has to leave unit 0 active.
        glBindTexture(GL_TEXTURE_2D, GLuint(texture));
        glBindSampler(0, GLuint(sampler));
        glActiveTexture(GLenum(activeTexture));
        glPolygonMode(GL_FRONT_AND_BACK, GLenum(polygonMode[0]));
        glBlendEquationSeparate(GLenum(blendEquationRgb), GLenum(blendEquationAlpha));
        glBlendFuncSeparate(GLenum(blendSourceRgb), GLenum(blendDestinationRgb), GLenum(blendSourceAlpha),
                            GLenum(blendDestinationAlpha));
        enable(GL_BLEND, blend);
        enable(GL_CULL_FACE, cullFace);
        enable(GL_DEPTH_TEST, depthTest);
        enable(GL_STENCIL_TEST, stencilTest);
        enable(GL_SCISSOR_TEST, scissorTest);
        enable(GL_PRIMITIVE_RESTART, primitiveRestart);
        enable(GL_FRAMEBUFFER_SRGB, framebufferSrgb);
    }
};

// Binds the render thread's context to `window` for the work, then gives it back.
template <class Work> bool withWindowCurrent(SDL_Window* window, Work&& work)
{
    SDL_GLContext context = SDL_GL_GetCurrentContext();
    SDL_Window* previous = SDL_GL_GetCurrentWindow();
    // Without a context, or when the window cannot be made current, the work is not run at all and
    // the caller gets false.
    if (!context || SDL_GL_MakeCurrent(window, context) != 0) return false;
    SavedGlState saved;
    saved.save();
    work();
    saved.restore();
    SDL_GL_MakeCurrent(previous, context);
    return true;
}

// Sets all the state ImGui's triangles need; it runs at the start of a frame's drawing and again
// when a draw list asks for a state reset.
void setUpDrawing(const ShellWindow::Renderer& renderer, const ImVec2& position, const ImVec2& size, int width,
                  int height)
{
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Colour is blended by straight alpha, while alpha itself accumulates: 0.5 drawn over 0.5
    // gives 0.5 + 0.5 * 0.5 = 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_PRIMITIVE_RESTART);
    glEnable(GL_SCISSOR_TEST);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glViewport(0, 0, width, height);
    const float left = position.x, right = position.x + size.x;
    float top = position.y, bottom = position.y + size.y;
    // The device draws with an upper-left clip origin: the rows then run the other way.
    GLint clipOrigin = GL_LOWER_LEFT;
    glGetIntegerv(GL_CLIP_ORIGIN, &clipOrigin);
    if (clipOrigin == GL_UPPER_LEFT) std::swap(top, bottom);
    // Column by column, this maps the display rectangle to clip space. For x from 0 to 800 the
    // scale is 0.0025 and the offset -1, so 0 becomes -1 and 800 becomes 1. For y from 0 to 600,
    // unswapped, 0 becomes 1 and 600 becomes -1; swapped, the signs turn round.
    const float projection[16] = {
        2.0f / (right - left), 0, 0, 0, 0, 2.0f / (top - bottom), 0, 0, 0, 0, -1.0f, 0,
        (right + left) / (left - right), (top + bottom) / (bottom - top), 0, 1.0f,
    };
    glUseProgram(renderer.program);
    glUniformMatrix4fv(renderer.projection, 1, GL_FALSE, projection);
    glActiveTexture(GL_TEXTURE0);
    // A bound sampler object would override the filtering set on the texture itself.
    glBindSampler(0, 0);
    glBindVertexArray(renderer.vertexArray);
}

} // namespace

// Throws when SDL cannot make the window. When only the GL part fails, the object still exists,
// but rendererReady_ stays false and frame draws nothing.
ShellWindow::ShellWindow(gpu::RenderThread& renderThread, const Description& description)
    : renderThread_(renderThread), description_(description), role_(description.role),
      renderer_(std::make_unique<Renderer>())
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
    // An equal minimum and maximum pin the size, replacing any minimum set just above.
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
    io.BackendRendererName = "velorama_shell";
    // Commands carry vertex offsets: drawn with a base vertex, so big lists need no splitting.
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
    ImGui::StyleColorsDark();
    // Runs after the default style, so its own changes win, and before the atlas is read below, so
    // fonts it adds are part of the texture.
    if (description.setUpContext) description.setUpContext();
    // The GL context lives on the render thread and has no window here; the
    // SDL backend does not use it.
    ImGui_ImplSDL2_InitForOpenGL(window_, nullptr);
    // The atlas owns these pixels; they only have to last until the upload below has finished.
    unsigned char* fontPixels = nullptr;
    int fontWidth = 0, fontHeight = 0;
    io.Fonts->GetTexDataAsRGBA32(&fontPixels, &fontWidth, &fontHeight);

    // Waiting for the work lets it use this function's locals by reference, and makes
    // rendererReady_ and the texture name ready to read afterwards.
    renderThread_.runAndWait([&] {
        withWindowCurrent(window_, [&] {
            Renderer& r = *renderer_;
            const GLuint vertex = compile(GL_VERTEX_SHADER, vertexShader);
            const GLuint fragment = compile(GL_FRAGMENT_SHADER, fragmentShader);
            // Leaving early here or after the link check skips the line that sets rendererReady_,
            // which is how a failed build reaches the code after the wait.
            if (!vertex || !fragment) return;
            r.program = glCreateProgram();
            glAttachShader(r.program, vertex);
            glAttachShader(r.program, fragment);
            glLinkProgram(r.program);
            // GL keeps an attached shader until its program goes, so the names can be given up at
            // once.
            glDeleteShader(vertex);
            glDeleteShader(fragment);
            GLint linked = GL_FALSE;
            glGetProgramiv(r.program, GL_LINK_STATUS, &linked);
            if (!linked) return;
            r.projection = glGetUniformLocation(r.program, "projection");
            // glUniform1i writes to the program in use, so it has to be bound before the image
            // sampler is pointed at unit 0.
            glUseProgram(r.program);
            glUniform1i(glGetUniformLocation(r.program, "image"), 0);

            glGenVertexArrays(1, &r.vertexArray);
            glGenBuffers(1, &r.vertexBuffer);
            glGenBuffers(1, &r.indexBuffer);
            glBindVertexArray(r.vertexArray);
            glBindBuffer(GL_ARRAY_BUFFER, r.vertexBuffer);
            // The vertex array records the index buffer binding itself, but takes the vertex
            // buffer only through the attribute pointers below, so both are bound first.
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, r.indexBuffer);
            glEnableVertexAttribArray(0);
            glEnableVertexAttribArray(1);
            glEnableVertexAttribArray(2);
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                                  reinterpret_cast<void*>(offsetof(ImDrawVert, pos)));
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                                  reinterpret_cast<void*>(offsetof(ImDrawVert, uv)));
            // ImGui packs a colour into four bytes; normalising turns 0 to 255 into 0.0 to 1.0 for
            // the shader.
            glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(ImDrawVert),
                                  reinterpret_cast<void*>(offsetof(ImDrawVert, col)));
            glBindVertexArray(0);

            glGenTextures(1, &r.fontTexture);
            glBindTexture(GL_TEXTURE_2D, r.fontTexture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            // Zero means rows follow each other without gaps, as the atlas stores them; another
            // value left in the context would skew the glyphs.
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, fontWidth, fontHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, fontPixels);
            // Set last, so it is true only when every step before it was reached.
            rendererReady_ = true;
        });
    });
    // The GL name travels as ImGui's opaque texture ID, and drawOnRenderThread casts it back when
    // binding.
    if (rendererReady_) io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(renderer_->fontTexture)));
    else Logger("runtime").error("The window " + description.title + " cannot draw: its GL programs did not build.");
    // Making a window leaves the caller's context current; only when there was none does the new
    // one stay.
    ImGui::SetCurrentContext(previous ? previous : context_);
}

// The GL objects go first, while the window can still be made current; the SDL backend then shuts
// down under its own ImGui context, and the window is destroyed last.
ShellWindow::~ShellWindow()
{
    // Runs after any frame still on its way, so nothing of this window is drawn later.
    renderThread_.runAndWait([this] {
        withWindowCurrent(window_, [this] {
            Renderer& r = *renderer_;
            if (r.fontTexture) glDeleteTextures(1, &r.fontTexture);
            if (r.vertexBuffer) glDeleteBuffers(1, &r.vertexBuffer);
            if (r.indexBuffer) glDeleteBuffers(1, &r.indexBuffer);
            if (r.vertexArray) glDeleteVertexArrays(1, &r.vertexArray);
            if (r.program) glDeleteProgram(r.program);
        });
    });
    ImGuiContext* previous = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context_);
    ImGui_ImplSDL2_Shutdown();
    ImGui::DestroyContext(context_);
    // If the destroyed context was the current one, none is left current, rather than a dangling
    // pointer.
    ImGui::SetCurrentContext(previous != context_ ? previous : nullptr);
    SDL_DestroyWindow(window_);
}

void ShellWindow::makeCurrent() const { ImGui::SetCurrentContext(context_); }

void ShellWindow::handleEvent(const SDL_Event& event)
{
    // Pushes a size below the minimum back up, each side by itself: 300x900 with a minimum of
    // 400x300 becomes 400x900.
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_RESIZED &&
        description_.minimumWidth > 0) {
        const int width = std::max(event.window.data1, description_.minimumWidth);
        const int height = std::max(event.window.data2, description_.minimumHeight);
        if (width != event.window.data1 || height != event.window.data2) SDL_SetWindowSize(window_, width, height);
    }
    makeCurrent();
    const bool isKey = event.type == SDL_KEYDOWN || event.type == SDL_KEYUP;
    // A repeat changes no key state: it never waits, unless keys before it do.
    if (isKey && !(event.key.repeat && queuedKeys_.empty())) {
        const SDL_Scancode key = event.key.keysym.scancode;
        // Lets a key change once per frame, so a quick press and release are not lost between two
        // frames. Once one event waits, later keys queue behind it to keep their order. With A
        // down, A up and B down in one turn, A down goes in at once, A up waits because A has
        // changed, and B down waits behind it; the next feed passes both.
        const bool changed = std::find(keysChangedThisFrame_.begin(), keysChangedThisFrame_.end(), key) !=
                             keysChangedThisFrame_.end();
        // A window that draws no frames (hidden) would let the queue grow: past a bound keys go straight in.
        if ((changed || !queuedKeys_.empty()) && queuedKeys_.size() < maxQueuedKeys) {
            queuedKeys_.push_back(event);
            return;
        }
        keysChangedThisFrame_.push_back(key);
    }
    ImGui_ImplSDL2_ProcessEvent(&event);
}

// Passes waiting keys on in order until one would change a second time. A queue of A up, A down, A
// up therefore takes three frames. The list of changed keys stays filled, so handleEvent holds
// back further changes to the same keys until the next frame.
void ShellWindow::feedQueuedKeys()
{
    keysChangedThisFrame_.clear();
    while (!queuedKeys_.empty()) {
        const SDL_Event& event = queuedKeys_.front();
        const SDL_Scancode key = event.key.keysym.scancode;
        if (!event.key.repeat) {
            if (std::find(keysChangedThisFrame_.begin(), keysChangedThisFrame_.end(), key) !=
                keysChangedThisFrame_.end())
                return;
            keysChangedThisFrame_.push_back(key);
        }
        // The event is a reference into the queue, so it is processed before being popped.
        ImGui_ImplSDL2_ProcessEvent(&event);
        queuedKeys_.pop_front();
    }
}

void ShellWindow::frame(const std::function<void()>& content)
{
    const Uint32 flags = SDL_GetWindowFlags(window_);
    // Returning before NewFrame keeps the ImGui frame calls paired and leaves queued keys waiting.
    if ((flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) || !rendererReady_) return;
    // The GPU is still busy with the last frame: this turn's input waits for the next one.
    if (frameInFlight_.load(std::memory_order_acquire) && !captureRequested_) return;
    makeCurrent();
    // The backend goes first because it gives ImGui the display size and elapsed time that
    // NewFrame reads.
    ImGui_ImplSDL2_NewFrame();
    ImGui::NewFrame();
    // The key states this frame reads are taken: what waited goes in for the next one.
    feedQueuedKeys();
    if (content) content();
    ImGui::Render();
    render();
}

// Turns the finished ImGui frame into a copy the render thread can use, then either draws it at
// once for a capture or posts it and returns.
void ShellWindow::render()
{
    const ImDrawData* data = ImGui::GetDrawData();
    // Shared with the posted work, so the copy lives until drawing ends, however soon this
    // function returns.
    auto frame = std::make_shared<Frame>();
    SDL_GL_GetDrawableSize(window_, &frame->width, &frame->height);
    if (data) {
        frame->displayPosition = data->DisplayPos;
        frame->displaySize = data->DisplaySize;
        frame->scale = data->FramebufferScale;
        frame->lists.reserve(size_t(data->CmdListsCount));
        for (int i = 0; i < data->CmdListsCount; ++i) {
            const ImDrawList* list = data->CmdLists[i];
            frame->lists.push_back({{list->VtxBuffer.begin(), list->VtxBuffer.end()},
                                    {list->IdxBuffer.begin(), list->IdxBuffer.end()},
                                    {list->CmdBuffer.begin(), list->CmdBuffer.end()}});
        }
    }

    if (captureRequested_) {
        // Tests and benchmarks read the window back: this frame is drawn while they wait.
        captureRequested_ = false;
        std::vector<uint8_t> pixels;
        // When the work cannot be run, the earlier capture and its size stay as they were.
        if (!renderThread_.runAndWait([&] { drawOnRenderThread(*frame, &pixels); })) return;
        ++framesShown_;
        captured_ = std::move(pixels);
        capturedWidth_ = frame->width;
        capturedHeight_ = frame->height;
        return;
    }
    // Raised before posting: done afterwards, the render thread could finish and lower the flag
    // first, leaving it up for good and stopping later frames.
    frameInFlight_.store(true, std::memory_order_release);
    const bool posted = renderThread_.post([this, frame] {
        drawOnRenderThread(*frame, nullptr);
        frameInFlight_.store(false, std::memory_order_release);
    });
    // Nothing will lower the flag for a frame that was refused, so it is lowered here.
    if (!posted) {
        frameInFlight_.store(false, std::memory_order_release);
        return;
    }
    // Counts frames handed over; the render thread may not have drawn this one yet.
    ++framesShown_;
}

// Clears the window, replays the copied draw lists, reads the pixels back if asked and swaps. It
// runs on the render thread, which owns the GL context.
void ShellWindow::drawOnRenderThread(const Frame& frame, std::vector<uint8_t>* pixels)
{
    const Renderer& r = *renderer_;
    withWindowCurrent(window_, [&] {
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glViewport(0, 0, frame.width, frame.height);
        // A scissor box would limit the clear as well, so it is off until the lists are drawn.
        glDisable(GL_SCISSOR_TEST);
        // The last pass may have left colour writes off.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Views leave what is this colour unpainted.
        const ImVec4& clear = ui::DirectTheme::windowClear;
        glClearColor(clear.x, clear.y, clear.z, clear.w);
        glClear(GL_COLOR_BUFFER_BIT);
        // ImGui's colours are sRGB already: the window takes them as they are.
        glDisable(GL_FRAMEBUFFER_SRGB);

        // An empty display would divide by zero in the projection; the window is then only cleared
        // and swapped.
        if (frame.displaySize.x > 0 && frame.displaySize.y > 0) {
            setUpDrawing(r, frame.displayPosition, frame.displaySize, frame.width, frame.height);
            glBindBuffer(GL_ARRAY_BUFFER, r.vertexBuffer);
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, r.indexBuffer);
            // ImDrawIdx can be built as 16 or 32 bits, and the index type has to follow it.
            const GLenum indexType = sizeof(ImDrawIdx) == 2 ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
            // Each list replaces the contents of the same two buffers; GL keeps the old storage
            // for draws still using it.
            for (const auto& list : frame.lists) {
                glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(list.vertices.size() * sizeof(ImDrawVert)),
                             list.vertices.data(), GL_STREAM_DRAW);
                glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(list.indices.size() * sizeof(ImDrawIdx)),
                             list.indices.data(), GL_STREAM_DRAW);
                for (const ImDrawCmd& command : list.commands) {
                    // The copy keeps no ImDrawList, so a callback gets null for its parent list
                    // and has only the command to work from.
                    if (command.UserCallback) {
                        // Callbacks set GL state; the reset one asks for ours again.
                        if (command.UserCallback == ImDrawCallback_ResetRenderState)
                            setUpDrawing(r, frame.displayPosition, frame.displaySize, frame.width, frame.height);
                        else command.UserCallback(nullptr, &command);
                        continue;
                    }
                    // Clip rectangles are in ImGui units from the top left, scissor boxes in
                    // pixels from the bottom left. With no offset and a scale of 2, the rectangle
                    // 10,20 to 110,70 becomes 20,40 to 220,140; in a frame 600 high the box starts
                    // at 20,460 and measures 200x100.
                    const float minX = (command.ClipRect.x - frame.displayPosition.x) * frame.scale.x;
                    const float minY = (command.ClipRect.y - frame.displayPosition.y) * frame.scale.y;
                    const float maxX = (command.ClipRect.z - frame.displayPosition.x) * frame.scale.x;
                    const float maxY = (command.ClipRect.w - frame.displayPosition.y) * frame.scale.y;
                    // Skips fully clipped commands, whose negative sizes glScissor would reject.
                    if (maxX <= minX || maxY <= minY) continue;
                    glScissor(GLint(minX), GLint(float(frame.height) - maxY), GLsizei(maxX - minX),
                              GLsizei(maxY - minY));
                    glBindTexture(GL_TEXTURE_2D, GLuint(reinterpret_cast<intptr_t>(command.GetTexID())));
                    // The index offset counts indices and is turned into bytes: 300 two-byte
                    // indices make 600. The vertex offset is added to each index by GL, which lets
                    // 16-bit indices reach beyond 65,536 vertices.
                    glDrawElementsBaseVertex(GL_TRIANGLES, GLsizei(command.ElemCount), indexType,
                                             reinterpret_cast<void*>(size_t(command.IdxOffset) * sizeof(ImDrawIdx)),
                                             GLint(command.VtxOffset));
                }
            }
            glDisable(GL_SCISSOR_TEST);
        }

        // Read before the swap, after which the back buffer's contents are undefined.
        if (pixels && frame.width > 0 && frame.height > 0) {
            std::vector<uint8_t> bottomUp(size_t(frame.width) * size_t(frame.height) * 4);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, frame.width, frame.height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
            pixels->resize(bottomUp.size());
            const size_t row = size_t(frame.width) * 4;
            // GL returns the bottom row first, so rows are copied in reverse: with a height of 3,
            // output row 0 comes from source row 2.
            for (int y = 0; y < frame.height; ++y)
                std::copy_n(bottomUp.begin() + ptrdiff_t(size_t(frame.height - 1 - y) * row), row,
                            pixels->begin() + ptrdiff_t(size_t(y) * row));
        }
        // The one context serves every window: never wait for a display here.
        SDL_GL_SetSwapInterval(0);
        SDL_GL_SwapWindow(window_);
    });
}

} // namespace velorama

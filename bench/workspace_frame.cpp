// The workspace window's own cost: one frame of the whole interface with the
// Perform panel open, CPU only (widgets and draw lists), and the same frame
// drawn on the GPU at 1120 × 800 without a world behind the preview.

#include "SessionBenchSupport.h"
#include "model/catalog/WorldCollection.h"
#include "platform/DefaultsStore.h"
#include "platform/MainExecutor.h"
#include "platform/gpu/GlDevice.h"
#include "session/LiveSetController.h"
#include "session/PerformanceSession.h"
#include "ui/DirectTheme.h"
#include "app/workspace/DirectWorkspaceView.h"

#include <SDL.h>
#include <backends/imgui_impl_opengl3.h>
#include <backends/imgui_impl_sdl.h>
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>
#include <imgui.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

using namespace velorama;
using namespace velorama::ui;

namespace {

// A workspace with the Perform panel open and a notice showing.
struct OpenPanelPort final : DirectWorkspaceWindowPort {
    // The answers are fixed and the setters do nothing, so whatever the view asks for, the panel
    // and the notice stay up from one iteration to the next.
    std::optional<DirectPanel> panel() const override { return DirectPanel::perform; }
    void setPanel(std::optional<DirectPanel>) override {}
    bool isCleanPreview() const override { return false; }
    void setCleanPreview(bool) override {}
    std::optional<std::string> transientNotice() const override { return std::string("Created Custom Visual Ember"); }
    void clearTransientNotice() override {}
    void setShowsCustomization(bool) override {}
    void cancelPreparation() override {}
    void loadCompositionForVisualSystem(const VisualSystemID&) override {}
    void scheduleCheckpoint() override {}
    void sendVisualizationSelected(const VisualSystemID&) override {}
    void saveSetup(const std::string&) override {}
    void resetEnergyTakeover() override {}
    void setSceneMotion(float) override {}
    std::string activeVisualTitle() const override { return "Tidal Bloom"; }
    std::string musicSourceTitle() const override { return "Built-in Microphone"; }
    bool isFrozen() const override { return true; }
};

// The area all triangles of a frame cover, in windows: what a software
// rasteriser shades and blends. Fills done by a clear are not counted.
double layersOfFill(const ImDrawData& data)
{
    double area = 0;
    for (int i = 0; i < data.CmdListsCount; ++i) {
        const ImDrawList& list = *data.CmdLists[i];
        for (const ImDrawCmd& command : list.CmdBuffer) {
            if (command.UserCallback) continue;
            for (unsigned e = 0; e + 2 < command.ElemCount; e += 3) {
                // Indices belong to their command: IdxOffset is where its indices start in the
                // list, and VtxOffset is added to the index read there to find the vertex.
                const ImVec2 a = list.VtxBuffer[int(command.VtxOffset + list.IdxBuffer[int(command.IdxOffset + e)])].pos;
                const ImVec2 b = list.VtxBuffer[int(command.VtxOffset + list.IdxBuffer[int(command.IdxOffset + e + 1)])].pos;
                const ImVec2 c = list.VtxBuffer[int(command.VtxOffset + list.IdxBuffer[int(command.IdxOffset + e + 2)])].pos;
                // Half the absolute cross product of two edges is the triangle's area, whichever
                // way it winds. A 100 × 50 rectangle drawn as two triangles adds 2500 twice.
                area += std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5;
            }
        }
    }
    // Dividing by the window's area turns pixels into layers: at 1120 × 800 one full-window
    // rectangle covers 896000 and gives 1.0, and a second one over it makes 2.0.
    return area / double(data.DisplaySize.x * data.DisplaySize.y);
}

// A session on a throwaway defaults file, with the objects it is handed kept beside it. The
// process id in the folder's name keeps benchmarks running at the same time out of each other's
// file.
struct SessionHarness {
    SessionHarness()
        : folder(std::filesystem::temp_directory_path() / ("velorama-bench-workspace-" + std::to_string(getpid())))
    {
        std::filesystem::create_directories(folder);
        defaults = std::make_unique<DefaultsStore>(folder / "defaults.json");
        liveSet = std::make_unique<LiveSetController>(*defaults, WorldCollection::defaultOrder());
        session = std::make_unique<PerformanceSession>(
            PerformanceSessionServices{*liveSet, *defaults, *defaults, executor, output, {}, std::nullopt});
    }
    ~SessionHarness()
    {
        // Goes down in the reverse order of building, so the session ends while the live set and
        // the store it was given still exist, and the folder is removed only once the store is
        // gone.
        session.reset();
        liveSet.reset();
        defaults.reset();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
    MainExecutor executor;
    bench::QuietOutput output;
    std::unique_ptr<DefaultsStore> defaults;
    std::unique_ptr<LiveSetController> liveSet;
    std::unique_ptr<PerformanceSession> session;
    OpenPanelPort port;
};

// Runs ImGui without a window or a backend, so this function supplies what a backend would: the
// display size, the time step and a built font atlas.
void workspaceFrameWithPanelOpen(benchmark::State& state)
{
    SessionHarness harness;
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = {1120, 800};
    io.DeltaTime = 1.0f / 60.0f;
    DirectTheme::installFonts(*io.Fonts, 1.0f);
    DirectTheme::applyStyle(ImGui::GetStyle());
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Asking for the pixels is what builds the atlas; the returned values are not used. NewFrame
    // needs a built atlas, and no renderer is here to request it.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    DirectWorkspaceView view(*harness.session, harness.port, {});
    for (auto _ : state) {
        ImGui::NewFrame();
        view.draw();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
    state.counters["layers"] = layersOfFill(*ImGui::GetDrawData());
    ImGui::DestroyContext(context);
}
BENCHMARK(workspaceFrameWithPanelOpen)->Unit(benchmark::kMicrosecond);

// With `drawsInterface` false only the clear and the wait remain: the floor
// the interface's own figure is read against.
void gpuFrame(benchmark::State& state, bool drawsInterface)
{
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    gpu::GlDevice::prepareWindowAttributes();
    SDL_Window* window = SDL_CreateWindow("Velorama", 0, 0, 1120, 800, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    {
        // The inner block makes the view, the session and the device go before the window and
        // SDL's video subsystem do.
        auto device = gpu::GlDevice::createForWindow(window);
        SessionHarness harness;
        ImGuiContext* context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        ImGui_ImplSDL2_InitForOpenGL(window, SDL_GL_GetCurrentContext());
        ImGui_ImplOpenGL3_Init("#version 410");
        DirectTheme::installFonts(*io.Fonts, 1.0f);
        DirectTheme::applyStyle(ImGui::GetStyle());
        DirectWorkspaceView view(*harness.session, harness.port, {});
        for (auto _ : state) {
            // The SDL backend fills in the display size and time step, so it must run before
            // ImGui::NewFrame. The OpenGL backend makes its shaders and font texture on its first
            // NewFrame, inside the first iteration.
            ImGui_ImplOpenGL3_NewFrame();
            ImGui_ImplSDL2_NewFrame();
            ImGui::NewFrame();
            if (drawsInterface) view.draw();
            ImGui::Render();
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            glViewport(0, 0, 1120, 800);
            const ImVec4& clear = DirectTheme::windowClear;
            glClearColor(clear.x, clear.y, clear.z, clear.w);
            glClear(GL_COLOR_BUFFER_BIT);
            // While this switch is on, GL takes written colours as linear and encodes them for an
            // sRGB target; off, the interface's colours land as given. It goes back on after the
            // draw, so the next iteration's clear runs with it on.
            glDisable(GL_FRAMEBUFFER_SRGB);
            ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
            glEnable(GL_FRAMEBUFFER_SRGB);
            // Blocks until the GPU has finished. Without it an iteration would time little more
            // than handing over the commands.
            glFinish();
        }
        // The backends keep their data in the ImGui context, so they shut down before it is
        // destroyed, and while the GL context still exists.
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        ImGui::DestroyContext(context);
    }
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
void workspaceFrameOnTheGpu(benchmark::State& state) { gpuFrame(state, true); }
void clearedFrameOnTheGpu(benchmark::State& state) { gpuFrame(state, false); }
BENCHMARK(workspaceFrameOnTheGpu)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(clearedFrameOnTheGpu)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

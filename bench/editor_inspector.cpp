// The Custom Visual editor's inspector, built as one ImGui frame each
// iteration (new frame, the view, render to draw lists), CPU time only: the
// content inspector of a video layer (budget 0.2 ms) and the Animate tab with
// 32 mapping cards (budget 0.5 ms) and the Layer tab of an animated image with
// every section shown (budget 0.5 ms). Also the value text and the clip clock's
// text, which must allocate nothing once warm.

#include "SessionBenchSupport.h"
#include "composition/editor/ClipTimeText.h"
#include "composition/editor/CompositionContentInspector.h"
#include "composition/editor/CompositionInspector.h"
#include "composition/editor/CompositionModulationInspector.h"
#include "composition/editor/EditorValueText.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

using namespace velorama;

namespace {

// Lends the bench stage's session to the inspectors and turns relinking into a no-op, so an
// inspector can draw with no application behind it. It holds a reference and owns nothing: the
// stage has to outlive the port, and each bench declares the stage first for that reason.
class BenchPort final : public editor::CompositionEditorPort {
public:
    explicit BenchPort(PerformanceSession& session) : session_(session) {}
    PerformanceSession& session() override { return session_; }
    void relinkMedia() override {}

private:
    PerformanceSession& session_;
};

void contentInspectorVideoFrame(benchmark::State& state)
{
    bench::SessionStage stage("editor-inspector");
    VisualDocument document;
    document.id = Uuid::random();
    document.name = "Bench";
    VisualLayer video;
    video.id = Uuid::random();
    video.name = "Clip";
    video.kind = VisualLayerKind::video;
    video.media = MediaReference{};
    video.media->originalFilename = "night drive.mp4";
    video.media->pixelWidth = 1920;
    video.media->pixelHeight = 1080;
    video.media->byteCount = 48200000;
    video.media->durationSeconds = 42.5;
    video.endOffsetSeconds = 30;
    // push_back copies the layer, so the local one stays intact and its id can still name the
    // layer in the calls below.
    document.layers.push_back(video);
    stage.session.compositionController().openDocument(document);
    // Addresses the layer by id, so it follows the opening of the document that holds it.
    stage.session.setMediaLayerPlaybackRate(video.id, 1);

    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    // With no ini file, ImGui neither restores window state from an earlier run nor writes to disk
    // during a timed frame.
    io.IniFilename = nullptr;
    // No platform backend runs here, so the display size and the time step that NewFrame reads are
    // filled in by hand. The fixed step keeps ImGui's own time independent of how long a frame
    // really took.
    io.DisplaySize = {340, 900};
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    // Asking for the pixels is what builds the font atlas, which must exist before the first
    // NewFrame; the pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    {
        // The inner scope destroys the inspector and then the port while the ImGui context still
        // exists; the context goes only after it closes.
        BenchPort port(stage.session);
        // The clock is read through the lambda at the time of each call, so the inspector sees
        // every advance the frame makes below.
        editor::CompositionContentInspector inspector(port, video.id, [&] { return stage.clock.now(); });
        const auto frame = [&] {
            // A sixtieth of a second a frame: the clock is re-evaluated every sixth.
            stage.clock.advance(1.0 / 60.0);
            ImGui::NewFrame();
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize(io.DisplaySize);
            ImGui::Begin("inspector", nullptr, ImGuiWindowFlags_NoDecoration);
            inspector.draw();
            ImGui::End();
            ImGui::Render();
            benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
        };
        // One frame outside the timed loop takes the first-use costs, such as ImGui creating the
        // window and growing its draw buffers.
        frame();
        for (auto _ : state) frame();
        // Taken from the last frame drawn, and read before the context that owns the draw data is
        // destroyed. A jump in this figure means the view drew something different, so its times
        // no longer compare with earlier ones.
        state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
    }
    ImGui::DestroyContext(context);
}
BENCHMARK(contentInspectorVideoFrame)->Unit(benchmark::kMicrosecond);

// The Animate tab of a layer with 32 mappings of mixed sources, one frame
// each iteration. Budget 0.5 ms per frame.
void animateTabWith32Cards(benchmark::State& state)
{
    VisualDocument document;
    document.id = Uuid::random();
    document.name = "Bench";
    VisualLayer image;
    image.id = Uuid::random();
    image.name = "Photo";
    image.kind = VisualLayerKind::image;
    document.layers.push_back(image);
    const ModulationSource sources[] = {ModulationSource::audioBand("bass"), ModulationSource::lfo(0.5, 0.25),
                                        ModulationSource::midiCC(2, 14), ModulationSource::random(99),
                                        ModulationSource::beatPulse(), ModulationSource::audioFeature("rms")};
    const char* properties[] = {"scale", "opacity", "positionX", "rotationDegrees"};
    for (int i = 0; i < 32; ++i) {
        ModulationMapping mapping;
        mapping.id = Uuid::random();
        // The indices wrap at 6 and 4, so the source and property pairs repeat after 12 mappings:
        // number 7 joins the LFO to rotationDegrees, and number 19 does so again. Each mapping has
        // its own random id, so repeats remain separate entries.
        mapping.source = sources[i % 6];
        mapping.target = ModulationTarget::layerProperty(image.id, properties[i % 4]);
        mapping.amount = 0.5;
        mapping.maximum = 1;
        mapping.isEnabled = true;
        document.modulation.push_back(mapping);
    }
    // Created after the loop so that it starts with all 32 mappings. This tab needs only a
    // controller and a layer id, hence no session stage and no clock to advance.
    CompositionController controller(document);

    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = {340, 900};
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    {
        editor::CompositionModulationInspector inspector(controller, image.id);
        const auto frame = [&] {
            ImGui::NewFrame();
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize(io.DisplaySize);
            ImGui::Begin("animate", nullptr, ImGuiWindowFlags_NoDecoration);
            inspector.draw();
            ImGui::End();
            ImGui::Render();
            benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
        };
        frame();
        for (auto _ : state) frame();
        state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
    }
    ImGui::DestroyContext(context);
}
BENCHMARK(animateTabWith32Cards)->Unit(benchmark::kMicrosecond);

// The whole inspector pane on the Layer tab of an animated image with music
// mappings: identity, GENERAL, media and playback, MUSIC RESPONSE (five rows),
// TRANSFORM, COMPOSITING and CROP. Budget 0.5 ms.
void layerTabAnimatedImageFrame(benchmark::State& state)
{
    bench::SessionStage stage("editor-layer-tab");
    VisualDocument document;
    document.id = Uuid::random();
    document.name = "Bench";
    VisualLayer gif;
    gif.id = Uuid::random();
    gif.name = "Loop";
    gif.kind = VisualLayerKind::animatedImage;
    gif.media = MediaReference{};
    gif.media->originalFilename = "loop.gif";
    gif.media->pixelWidth = 480;
    gif.media->pixelHeight = 270;
    gif.media->byteCount = 3400000;
    gif.media->durationSeconds = 2.4;
    document.layers.push_back(gif);
    CompositionController& controller = stage.session.compositionController();
    controller.openDocument(document);
    // The pane below receives no layer id, unlike the content inspector, so the layer to show is
    // set through the controller's selection.
    controller.setSelectedLayerID(gif.id);
    controller.setMusicResponseStrength(gif.id, "scale", std::nullopt, 0.6);
    controller.setMusicResponseStrength(gif.id, "playbackRate", std::nullopt, 0.3);
    stage.session.setMediaLayerPlaybackRate(gif.id, 1);

    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    // Much taller than the 900 of the other two benches, because ImGui skips most drawing work for
    // items outside the visible area and the lower sections would then cost too little.
    io.DisplaySize = {340, 2400};
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    {
        BenchPort port(stage.session);
        editor::CompositionInspector inspector(port, [&] { return stage.clock.now(); });
        const auto frame = [&] {
            stage.clock.advance(1.0 / 60.0);
            ImGui::NewFrame();
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize(io.DisplaySize);
            ImGui::Begin("inspector", nullptr, ImGuiWindowFlags_NoDecoration);
            inspector.draw();
            ImGui::End();
            ImGui::Render();
            benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
        };
        frame();
        for (auto _ : state) frame();
        state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
    }
    ImGui::DestroyContext(context);
}
BENCHMARK(layerTabAnimatedImageFrame)->Unit(benchmark::kMicrosecond);

// The value text of a slider row and the clip clock's two times, warm.
void valueAndClockTexts(benchmark::State& state)
{
    // Both objects live outside the loop, so whatever storage they keep carries over from one pass
    // to the next.
    editor::EditorValueText value;
    editor::ClipTimeText time;
    benchmark::DoNotOptimize(value(0.333 * 100, "%"));
    double v = 0.1;
    size_t allocations = 0;
    for (auto _ : state) {
        const testing::AllocationWindow window;
        // Moves the input every pass, so no pass repeats the one before. From 0.1 it climbs in
        // steps of 0.0137 until it reaches 4, ending near 4.005, then restarts; the percentage
        // thus runs from 10 to about 400 and the clock's input from 1.7 to about 68.
        v = v < 4 ? v + 0.0137 : 0.1;
        benchmark::DoNotOptimize(value(v, "\u00D7").size());
        benchmark::DoNotOptimize(value(v * 100, "%").size());
        benchmark::DoNotOptimize(time(v * 17).size());
        // Read while this pass's window is still open, and summed over the passes.
        allocations += window.count();
    }
    state.counters["allocations"] = double(allocations);
    // The counter is a total, not an average, so a single allocation in any pass marks the whole
    // run as failed.
    if (allocations != 0) state.SkipWithError("the value text or the clip clock allocated once warm");
}
BENCHMARK(valueAndClockTexts);

} // namespace

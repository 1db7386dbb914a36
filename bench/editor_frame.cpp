// The whole Custom Visual editor, built as one ImGui frame each iteration
// (new frame, the view, render to draw lists), CPU time only, at 1280 × 800:
// five image layers and a text layer, one image selected with its selection
// box, on the Layer tab, and on the Animate tab with 32 mapping cards; budget
// 1 ms a frame each. And a 600-event canvas drag, one pointer event a frame
// through the canvas and the controller, ending in one undo step: budget
// 50 µs an event (the frame around the canvas is not counted).

#include "SessionBenchSupport.h"
#include "composition/editor/SavedLookLayerEditorView.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cmath>

using namespace velorama;

namespace {

class BenchPort final : public editor::CustomVisualEditorPort {
public:
    explicit BenchPort(PerformanceSession& session) : session_(session) {}
    PerformanceSession& session() override { return session_; }
    void relinkMedia() override {}
    bool isSavedLook(const Uuid&) const override { return true; }
    void presentAddMediaPanel() override {}
    void presentSaveCustomVisualDialog() override {}
    void saveVisual() override {}
    void closeEditor() override {}
    void addMediaFiles(std::vector<std::filesystem::path>, double, double) override {}
    void importMediaLayer(std::vector<std::filesystem::path>, double, double) override {}

private:
    PerformanceSession& session_;
};

VisualDocument benchDocument(bool mappings)
{
    VisualDocument document;
    document.id = Uuid::random();
    document.name = "Bench";
    document.layers.push_back(VisualLayer::makeGenerated(VisualSystemID("bench.world"), "Production"));
    for (int i = 0; i < 5; ++i) {
        VisualLayer image;
        image.id = Uuid::random();
        image.name = "Photo " + std::to_string(i + 1);
        image.kind = i % 2 ? VisualLayerKind::animatedImage : VisualLayerKind::image;
        image.zIndex = i + 1;
        image.media = MediaReference{};
        image.media->originalFilename = "photo-" + std::to_string(i + 1) + ".png";
        image.media->pixelWidth = 1600;
        image.media->pixelHeight = 1200;
        image.media->byteCount = 2400000;
        image.transform.scaleX = image.transform.scaleY = 0.5;
        image.transform.rotationDegrees = 12.0 * i;
        document.layers.push_back(image);
    }
    VisualLayer text;
    text.id = Uuid::random();
    text.name = "Title";
    text.kind = VisualLayerKind::text;
    text.text = TextLayerContent{};
    text.text->text = "Night Drive";
    document.layers.push_back(text);
    if (mappings) {
        const ModulationSource sources[] = {ModulationSource::audioBand("bass"), ModulationSource::lfo(0.5, 0.25),
                                            ModulationSource::midiCC(2, 14), ModulationSource::random(99),
                                            ModulationSource::beatPulse(), ModulationSource::audioFeature("rms")};
        const char* properties[] = {"scale", "opacity", "positionX", "rotationDegrees"};
        for (int i = 0; i < 32; ++i) {
            ModulationMapping mapping;
            mapping.id = Uuid::random();
            mapping.source = sources[i % 6];
            mapping.target = ModulationTarget::layerProperty(document.layers[3].id, properties[i % 4]);
            mapping.amount = 0.5;
            mapping.maximum = 1;
            mapping.isEnabled = true;
            document.modulation.push_back(mapping);
        }
    }
    return document;
}

struct EditorStage {
    explicit EditorStage(bool mappings) : stage("editor-frame")
    {
        stage.session.compositionController().openDocument(benchDocument(mappings));
        selected = stage.session.compositionController().document().layers[3].id;
        stage.session.compositionController().setSelectedLayerID(selected);
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = {1280, 800};
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        port = std::make_unique<BenchPort>(stage.session);
        editor = std::make_unique<editor::SavedLookLayerEditorView>(*port, [this] { return stage.clock.now(); });
    }
    ~EditorStage()
    {
        editor.reset();
        ImGui::DestroyContext(context);
    }

    void frame()
    {
        stage.clock.advance(1.0 / 60.0);
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
        ImGui::Begin("editor", nullptr, ImGuiWindowFlags_NoDecoration);
        editor->draw();
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }

    bench::SessionStage stage;
    Uuid selected;
    ImGuiContext* context = nullptr;
    std::unique_ptr<BenchPort> port;
    std::unique_ptr<editor::SavedLookLayerEditorView> editor;
};

void editorFrameLayerTab(benchmark::State& state)
{
    EditorStage editor(false);
    editor.frame();
    for (auto _ : state) editor.frame();
    state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
}
BENCHMARK(editorFrameLayerTab)->Unit(benchmark::kMicrosecond);

void editorFrameAnimateTab(benchmark::State& state)
{
    EditorStage editor(true);
    editor.editor->inspector().setTab(editor::CompositionInspectorTab::animate);
    editor.frame();
    for (auto _ : state) editor.frame();
    state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
}
BENCHMARK(editorFrameAnimateTab)->Unit(benchmark::kMicrosecond);

// One drag of 600 pointer events over the canvas alone (drawn in its own
// window each event), timed per event; each iteration is one whole drag and
// must leave exactly one more undo step.
void canvasDrag600Events(benchmark::State& state)
{
    EditorStage editor(false);
    editor::CompositionCanvas canvas(*editor.port, false);
    CompositionController& controller = editor.stage.session.compositionController();
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 size{1000, 562.5f};
    const auto event = [&](ImVec2 pointer, bool down) {
        io.MousePos = {20 + pointer.x, 20 + pointer.y};
        io.MouseDown[0] = down;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("canvas", nullptr, ImGuiWindowFlags_NoDecoration);
        ImGui::SetCursorScreenPos({20, 20});
        canvas.draw(size);
        ImGui::End();
        ImGui::EndFrame();
    };
    // A new ImGui window is hidden in its first frame and takes no press in the next.
    event({-100, -100}, false);
    event({-100, -100}, false);
    size_t steps = controller.undoCount();
    int64_t events = 0;
    for (auto _ : state) {
        const ImVec2 start{500, 281};
        event(start, false);
        event(start, true);
        for (int i = 1; i <= 600; ++i) {
            const float t = float(i) / 600;
            // A loop that comes back to where it began, so every drag starts on the box.
            event({start.x + 150 * std::sin(t * 6.2831853f), start.y + 80 * std::sin(t * 3.1415927f)}, true);
        }
        event(start, false);
        events += 600;
        if (controller.undoCount() != std::min(steps + 1, CompositionController::historyLimit)) {
            state.SkipWithError("a drag must add exactly one undo step");
            break;
        }
        steps = controller.undoCount();
    }
    state.counters["seconds_per_event"] =
        benchmark::Counter(double(events), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(canvasDrag600Events)->Unit(benchmark::kMillisecond);

} // namespace

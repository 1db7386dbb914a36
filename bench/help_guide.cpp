// The help guide's CPU cost: one whole frame of the guide at 940 × 720 with a
// query that did not change (the results are kept, so no search runs), and one
// topic search plus world search of a two-word query, which runs whenever the
// user types. No GPU involved: the frame is built, not drawn.

#include "ui/DirectTheme.h"
#include "ui/help/HelpGuideView.h"
#include "ui/help/HelpTopic.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

using namespace velorama::ui;

namespace {

void guideFrameWithUnchangedQuery(benchmark::State& state)
{
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = {940, 720};
    io.DeltaTime = 1.0f / 60.0f;
    DirectTheme::installFonts(*io.Fonts, 1.0f);
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    HelpGuideView view(HelpTopic::worlds, [] {}, true);
    view.model().query = "storm light";
    const auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("help", nullptr, ImGuiWindowFlags_NoDecoration);
        view.draw();
        ImGui::End();
        ImGui::Render();
    };
    frame();
    const int searches = view.model().searchesRun();
    for (auto _ : state) frame();
    if (view.model().searchesRun() != searches) state.SkipWithError("a frame searched again");
    ImGui::DestroyContext(context);
}
BENCHMARK(guideFrameWithUnchangedQuery)->Unit(benchmark::kMicrosecond);

void topicAndWorldSearchOfTwoWords(benchmark::State& state)
{
    benchmark::DoNotOptimize(matchingTopics("warm up"));
    for (auto _ : state) {
        benchmark::DoNotOptimize(matchingTopics("storm light"));
        benchmark::DoNotOptimize(matchingWorlds("storm light"));
    }
}
BENCHMARK(topicAndWorldSearchOfTwoWords)->Unit(benchmark::kMicrosecond);

} // namespace

// The guided introduction's CPU cost: one whole frame of its response step
// (header, calibration panel in its side-by-side arrangement, footer) at
// 980 × 780, without the output's picture (no output attached, so the preview
// costs nothing). Budget: under 1 ms. No GPU involved: the frame is built, not drawn.

#include "SessionBenchSupport.h"
#include "ui/DirectTheme.h"
#include "ui/help/VeloramaOnboardingView.h"

#include <benchmark/benchmark.h>
#include <imgui.h>


namespace velorama {
namespace {

void responseStepFrame(benchmark::State& state)
{
    AudioSourceManager::Environment environment;
    environment.listInputDevices = [] { return std::vector<AudioSourceDescriptor>{}; };
    bench::SessionStage stage("introduction", std::move(environment));
    auto& session = stage.session;
    auto& executor = stage.executor;

    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = {980, 780};
    io.DeltaTime = 1.0f / 60.0f;
    ui::DirectTheme::installFonts(*io.Fonts, 1.0f);
    ui::DirectTheme::applyStyle(ImGui::GetStyle());
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    {
        ui::VeloramaOnboardingModel::Services services{session};
        services.systemReduceMotion = true;
        ui::VeloramaOnboardingView view(services, {}, [] {}, false);
        view.model().continueWithoutLiveAudio();
        executor.pump();
        const auto frame = [&] {
            ImGui::NewFrame();
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize(io.DisplaySize);
            ImGui::Begin("introduction", nullptr, ImGuiWindowFlags_NoDecoration);
            view.draw(view.size());
            ImGui::End();
            ImGui::Render();
        };
        frame();
        if (view.model().step() != ui::OnboardingStep::response) state.SkipWithError("not on the response step");
        for (auto _ : state) frame();
        // What a frame builds, so a frame that drew nothing shows.
        state.counters["vertices"] = double(ImGui::GetDrawData()->TotalVtxCount);
    }
    executor.pump();
    ImGui::DestroyContext(context);
}
BENCHMARK(responseStepFrame)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace velorama

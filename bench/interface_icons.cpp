// Drawing every icon of the vocabulary at 20 points into an ImGui draw list, the
// way a busy panel does each frame: CPU time only, no GPU involved.

#include "ui/VIconPaths.h"

#include <benchmark/benchmark.h>
#include <imgui.h>

using namespace velorama::ui;

namespace {

void drawAllIconsAt20Points(benchmark::State& state)
{
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = {1280, 720};
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // A frame sets up the shared data (the smoothed-line texture) every draw list uses.
    ImGui::NewFrame();
    ImDrawList list(ImGui::GetDrawListSharedData());
    const auto& symbols = allVIconSymbols();
    for (const VIconSymbol symbol : symbols) benchmark::DoNotOptimize(iconPath(iconName(symbol)));

    for (auto _ : state) {
        list._ResetForNewFrame();
        list.Flags = ImDrawListFlags_AntiAliasedLines | ImDrawListFlags_AntiAliasedLinesUseTex |
                     ImDrawListFlags_AntiAliasedFill | ImDrawListFlags_AllowVtxOffset;
        list.PushClipRectFullScreen();
        list.PushTextureID(io.Fonts->TexID);
        for (size_t i = 0; i < symbols.size(); ++i)
            drawIcon(list, symbols[i], {float(i % 40) * 28.0f, float(i / 40) * 28.0f}, 20.0f, IM_COL32_WHITE);
        benchmark::DoNotOptimize(list.VtxBuffer.Data);
    }
    state.counters["vertices"] = double(list.VtxBuffer.Size);
    ImGui::EndFrame();
    ImGui::DestroyContext(context);
}
BENCHMARK(drawAllIconsAt20Points)->Unit(benchmark::kMicrosecond);

} // namespace

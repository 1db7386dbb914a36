// The preview picture of a visual, drawn and written as HEIC: a library's
// first opening writes one per world on its worker, before the show listens.

#include "composition/VisualThumbnail.h"
#include "model/catalog/VisualDocument.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

namespace velorama {
namespace {

void BM_DrawThumbnail(benchmark::State& state)
{
    const auto document = VisualDocument::makeGenerated(VisualSystemID::tidalHorizon(), "Tidal");
    for (auto _ : state) benchmark::DoNotOptimize(drawVisualThumbnail(document));
}
BENCHMARK(BM_DrawThumbnail)->Unit(benchmark::kMillisecond);

void BM_WriteThumbnail(benchmark::State& state)
{
    const auto document = VisualDocument::makeGenerated(VisualSystemID::tidalHorizon(), "Tidal");
    const auto file = std::filesystem::temp_directory_path() /
                      ("velorama-bench-" + std::to_string(::getpid()) + "-thumbnail.heic");
    for (auto _ : state) writeVisualThumbnail(document, file);
    std::filesystem::remove(file);
}
BENCHMARK(BM_WriteThumbnail)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

} // namespace
} // namespace velorama

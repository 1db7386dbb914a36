// The composition controller on a 256-layer document: a live edit (every frame
// while a control moves; under 20 µs, no whole-document copy), a recorded
// change (under 200 µs), and the memory of a full 100-step history in which
// each step changes one layer.

#include "session/CompositionController.h"
#include "support/AllocationCounter.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

namespace velorama {
namespace {

// Builds the document that the three benchmarks below each hand to a fresh controller. Its layers
// carry text and a large parameter map, so a copy of the whole document costs far more than a
// change to one layer.
VisualDocument largeDocument()
{
    VisualDocument document = VisualDocument::makeGenerated(VisualSystemID::tidalHorizon(), "Large");
    document.origin = VisualDocumentOrigin::user;
    for (int i = 1; i < 256; ++i) {
        VisualLayer layer;
        layer.id = Uuid::random();
        layer.name = "Layer " + std::to_string(i);
        layer.kind = VisualLayerKind::text;
        layer.zIndex = i;
        layer.text = TextLayerContent::defaultContent();
        layer.text->text = "Text of layer " + std::to_string(i);
        // Sixty-four entries per layer, with values from 0 to 63/64, give each layer many separate
        // map nodes to copy.
        for (int p = 0; p < 64; ++p) layer.visualParameters["parameter" + std::to_string(p)] = p / 64.0;
        document.layers.push_back(layer);
    }
    return document;
}

void BM_LiveEdit(benchmark::State& state)
{
    CompositionController controller(largeDocument());
    const Uuid layer = controller.document().layers[128].id;
    // Opened once, outside the loop, so the timing covers only the live edits.
    controller.beginEditTransaction();
    double value = 0;
    size_t allocations = 0;
    for (auto _ : state) {
        testing::AllocationWindow window;
        // The value climbs by 0.01 until it passes 0.5, then returns to 0, so each edit differs
        // from the one before.
        controller.setLayerValueLive(layer, &VisualLayer::cropLeft, value = value > 0.5 ? 0 : value + 0.01);
        allocations += window.count();
    }
    state.counters["allocations/edit"] = double(allocations) / double(state.iterations());
}

void BM_RecordedChange(benchmark::State& state)
{
    CompositionController controller(largeDocument());
    size_t i = 0;
    for (auto _ : state) {
        // The index runs from 1 to 255 and wraps: i = 254 gives layer 255, i = 255 gives layer 1
        // again. Layer 0 is left alone.
        controller.updateLayerAtIndex("Fade", 1 + (i++ % 255), [](VisualLayer& l) { l.transform.opacity = 0.5; });
    }
}

void BM_HistoryMemory(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // Heap bytes in use before the controller exists; both figures below are differences from
        // this baseline.
        const size_t before = mallinfo2().uordblks;
        auto controller = std::make_unique<CompositionController>(largeDocument());
        const size_t oneDocument = mallinfo2().uordblks - before;
        state.ResumeTiming();
        // Steps 0 to 99 change layers 1 to 100, a different one each time.
        for (size_t step = 0; step < 100; ++step)
            controller->updateLayerAtIndex("Fade", 1 + step, [&](VisualLayer& l) { l.transform.opacity = step / 100.0; });
        state.PauseTiming();
        const size_t withHistory = mallinfo2().uordblks - before;
        state.counters["document MB"] = double(oneDocument) / 1e6;
        state.counters["with history MB"] = double(withHistory) / 1e6;
        // Freed while timing is paused, and before the next iteration takes its baseline.
        controller.reset();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_LiveEdit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecordedChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HistoryMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
} // namespace velorama

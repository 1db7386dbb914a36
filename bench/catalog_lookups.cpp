// Per-frame catalogue lookups: renderers ask for their world's descriptor,
// tuning, parameters and chapters every frame, so each must be cheap and must
// not allocate. Each benchmark reports allocations per lookup and fails if
// there are any.

#include "model/catalog/MusicalJourneyChapter.h"
#include "model/catalog/NewJourneyCatalog.h"
#include "model/catalog/ProceduralWorldCatalog.h"
#include "model/catalog/VisualSystemCatalog.h"

#include <benchmark/benchmark.h>

#include "support/AllocationCounter.h"

namespace velorama {
namespace {

// The last world in catalogue order and an unknown one: the longest scans.
const VisualSystemID& lateWorld() { return ProceduralWorldCatalog::summitfall(); }
const VisualSystemID& unknownWorld()
{
    static const VisualSystemID id{"local.tolvik.velorama.visual.no-such-world"};
    return id;
}

template <class Lookup> void runLookup(benchmark::State& state, Lookup lookup)
{
    lookup(); // builds the catalogues outside the measurement
    const long before = static_cast<long>(velorama::testing::allocationsOnThisThread());
    for (auto _ : state) benchmark::DoNotOptimize(lookup());
    const long made = static_cast<long>(velorama::testing::allocationsOnThisThread()) - before;
    state.counters["allocations"] = benchmark::Counter(static_cast<double>(made), benchmark::Counter::kAvgIterations);
    if (made != 0) state.SkipWithError("a per-frame lookup allocated");
}

void BM_Descriptor(benchmark::State& state)
{
    runLookup(state, [] { return VisualSystemCatalog::descriptor(lateWorld()); });
}
void BM_DescriptorUnknown(benchmark::State& state)
{
    runLookup(state, [] { return VisualSystemCatalog::descriptor(unknownWorld()); });
}
void BM_DynamicsTuning(benchmark::State& state)
{
    runLookup(state, [] { return &VisualSystemCatalog::dynamicsTuning(lateWorld()); });
}
void BM_JourneyTuning(benchmark::State& state)
{
    runLookup(state, [] { return NewJourneyCatalog::dynamicsTuning(NewJourneyCatalog::resonantAtrium()); });
}
void BM_ProceduralIndex(benchmark::State& state)
{
    runLookup(state, [] { return ProceduralWorldCatalog::index(ProceduralWorldCatalog::supernovaChoir()); });
}
void BM_ParameterDescriptors(benchmark::State& state)
{
    runLookup(state, [] { return &VisualSystemCatalog::parameterDescriptors(VisualSystemID::dataAscension()); });
}
void BM_DefaultParameters(benchmark::State& state)
{
    runLookup(state, [] { return &VisualSystemCatalog::defaultParameters(unknownWorld()); });
}
void BM_JourneyChapters(benchmark::State& state)
{
    runLookup(state, [] { return &musicalJourneyChapters(unknownWorld()); });
}
void BM_FinaleBarRange(benchmark::State& state)
{
    runLookup(state, [] { return VisualSystemCatalog::finaleBarRange(VisualSystemID::eclipseReservoir()); });
}

BENCHMARK(BM_Descriptor);
BENCHMARK(BM_DescriptorUnknown);
BENCHMARK(BM_DynamicsTuning);
BENCHMARK(BM_JourneyTuning);
BENCHMARK(BM_ProceduralIndex);
BENCHMARK(BM_ParameterDescriptors);
BENCHMARK(BM_DefaultParameters);
BENCHMARK(BM_JourneyChapters);
BENCHMARK(BM_FinaleBarRange);

} // namespace
} // namespace velorama

// A tuning update as a slider drag makes it, measured on the calling (main)
// thread, with the defaults kept in a real file: the change reaches the
// analyser's controls and the defaults document at once, and the save to disk
// happens behind, on the store's own queue. Budget: under 50 µs per update.
//   gain     updateAnalysisGain with a selected-source-free manager (two global keys)
//   impact   updateImpact (one key)
//   set      one DefaultsStore::set of a double
// A final flush is outside the timing: it shows that everything reached the file.

#include "audio/AudioSourceManager.h"
#include "platform/DefaultsStore.h"
#include "platform/MainExecutor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

namespace {

using namespace velorama;

std::filesystem::path freshFolder()
{
    char pattern[] = "/tmp/velorama-bench-defaults-XXXXXX";
    return mkdtemp(pattern);
}

// A realistic document: the tuning keys among a few hundred others.
void fill(DefaultsStore& defaults)
{
    for (int i = 0; i < 300; ++i) defaults.set("feature." + std::to_string(i) + ".setting", double(i) * 0.5);
    defaults.flush();
}

// Runs `update` once per iteration on a manager over a file-backed store.
template <typename Update>
void runTuningUpdates(benchmark::State& state, Update update)
{
    const auto folder = freshFolder();
    {
        DefaultsStore defaults(folder / "defaults.json");
        fill(defaults);
        MainExecutor executor;
        AudioSourceManager manager(defaults, executor, AudioSourceManager::Environment{{}, {}, {}});
        int i = 0;
        for (auto _ : state) update(manager, i++);
        if (!defaults.flush()) state.SkipWithError("the defaults were not saved");
    }
    std::filesystem::remove_all(folder);
}

void BM_TuningUpdate_Gain(benchmark::State& state)
{
    runTuningUpdates(state, [](AudioSourceManager& m, int i) { m.updateAnalysisGain(-10.0 + (i % 120) * 0.25); });
}
BENCHMARK(BM_TuningUpdate_Gain)->Unit(benchmark::kMicrosecond);

void BM_TuningUpdate_Impact(benchmark::State& state)
{
    runTuningUpdates(state, [](AudioSourceManager& m, int i) { m.tuning().updateImpact((i % 100) * 0.01); });
}
BENCHMARK(BM_TuningUpdate_Impact)->Unit(benchmark::kMicrosecond);

void BM_DefaultsStore_Set(benchmark::State& state)
{
    const auto folder = freshFolder();
    {
        DefaultsStore defaults(folder / "defaults.json");
        fill(defaults);
        double v = 0;
        for (auto _ : state) defaults.set("analysisGainDecibels", v += 0.1);
        if (!defaults.flush()) state.SkipWithError("the defaults were not saved");
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DefaultsStore_Set)->Unit(benchmark::kMicrosecond);

} // namespace

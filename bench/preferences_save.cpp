// Every change of the preferences rewrites the whole document on the main
// thread, so a large one (100 setups, each with a 40-world rotation, presets
// and parameters) must encode well under 2 ms and encode plus save atomically
// within one 16 ms frame. Each benchmark reports the document's size.

#include "preferences/DirectPreferences.h"
#include "model/catalog/WorldCollection.h"
#include "platform/MainExecutor.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace velorama {
namespace {

DirectPreferenceDocument largeDocument()
{
    DirectPreferenceDocument document;
    for (int i = 0; i < 100; ++i) {
        DirectSetup setup;
        setup.id = Uuid::random();
        setup.name = "Setup " + std::to_string(i);
        setup.sourceID = "system-audio";
        setup.station = RadioStation::customStation("https://radio.example/stream-" + std::to_string(i) + ".mp3");
        setup.visualID = WorldCollection::defaultOrder()[size_t(i % 40)].rawValue();
        setup.savedLookID = Uuid::random();
        for (int p = 0; p < 12; ++p) setup.parameters["parameter" + std::to_string(p)] = 0.1 * p + 0.013 * i;
        for (const auto& world : WorldCollection::defaultOrder()) {
            setup.rotation.push_back(world.rawValue());
            setup.presets[world.rawValue()] = Uuid::random();
        }
        setup.excluded = {setup.rotation[3], setup.rotation[17]};
        setup.energy = 0.63f;
        setup.midiProfileID = Uuid::random();
        document.setups.push_back(std::move(setup));
    }
    document.lastSetup = document.setups.front();
    return document;
}

void BM_EncodePreferences(benchmark::State& state)
{
    const DirectPreferenceDocument document = largeDocument();
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = encodePreferenceDocument(document);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_EncodePreferences)->Unit(benchmark::kMillisecond);

void BM_EncodeAndSavePreferences(benchmark::State& state)
{
    std::string folder = (std::filesystem::temp_directory_path() / "velorama-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        DirectPreferences preferences{std::filesystem::path(folder)};
        preferences.storeValueAndSave(largeDocument());
        int change = 0;
        for (auto _ : state) preferences.updateValue([&](DirectPreferenceDocument& d) { d.oscPort = uint16_t(8000 + ++change % 100); });
        if (preferences.issue()) state.SkipWithError(preferences.issue()->c_str());
        state.counters["bytes"] = double(std::filesystem::file_size(preferences.fileURL()));
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_EncodeAndSavePreferences)->Unit(benchmark::kMillisecond);

// What a click costs the main thread when the store writes behind it: the
// encoding and the hand-over to the writer. CPU time of this thread only; the
// writer's disk time is not in it. Budget 2 ms.
void BM_SaveBehindMainThreadPart(benchmark::State& state)
{
    std::string folder = (std::filesystem::temp_directory_path() / "velorama-bench-XXXXXX").string();
    if (!mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    {
        MainExecutor executor;
        DirectPreferences preferences{std::filesystem::path(folder), &executor};
        preferences.storeValueAndSave(largeDocument());
        preferences.flush();
        int change = 0;
        for (auto _ : state) preferences.updateValue([&](DirectPreferenceDocument& d) { d.oscPort = uint16_t(8000 + ++change % 100); });
        preferences.flush();
        executor.pump();
        if (preferences.issue()) state.SkipWithError(preferences.issue()->c_str());
        state.counters["writes"] = double(preferences.writeCount());
    }
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_SaveBehindMainThreadPart)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velorama

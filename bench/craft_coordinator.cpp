// The coordinator's Craft commands keep the main loop free: saving a 50-node
// document with its thumbnail (the save, the draft clean-up, the versions and
// the library reload with its compile and publication) and importing a
// package of 100 MB of media. The counter is the longest single turn of the
// main loop during the command, in milliseconds. The thumbnail renderer is a
// stand-in handing back ready 960×540 HEIC bytes: drawing the picture is the
// renderer's own cost, measured with it.

#include "SessionBenchSupport.h"
#include "app/coordinator/AppCoordinator.h"
#include "composition/VisualThumbnail.h"
#include "craft/persistence/CraftMediaLibrary.h"
#include "craft/persistence/CraftPackageRepository.h"
#include "craft/store/CraftStore.h"
#include "output/CraftLiveRuntime.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

using namespace velorama;
namespace fs = std::filesystem;

namespace {

using Steady = std::chrono::steady_clock;

struct CraftStage {
    bench::SessionStage stage{"craft-coordinator"};
    std::string thumbnail = encodeThumbnailHeic(std::vector<uint8_t>(960 * 540 * 3, 120), 960, 540, 82);
    CraftLiveRuntime runtime;
    std::unique_ptr<AppCoordinator> coordinator;
    double longestTurn = 0;

    CraftStage()
    {
        // The Craft folders live under the data folder.
        setenv("XDG_DATA_HOME", (stage.folder.path / "data").c_str(), 1);
        AppCoordinatorServices services;
        services.isRunningUnitTests = true;
        services.preferencesFolder = stage.folder.path / "preferences";
        services.craftRuntime = &runtime;
        services.renderCraftThumbnail = [this](const CraftDocument&, const std::map<Uuid, std::string>&, int, int,
                                               auto done) { done(thumbnail); };
        coordinator = std::make_unique<AppCoordinator>(stage.session, nullptr, stage.standard, std::move(services));
    }

    void runUntil(const std::function<bool()>& done)
    {
        longestTurn = 0;
        const auto deadline = Steady::now() + std::chrono::minutes(5);
        while (!done() && Steady::now() < deadline) {
            const auto start = Steady::now();
            const int ran = stage.executor.pump();
            const double ms = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
            longestTurn = std::max(longestTurn, ms);
            if (ran == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
};

void BM_SaveFiftyNodeDocument(benchmark::State& state)
{
    CraftStage craft;
    CraftStore& store = craft.coordinator->craftStore();
    store.send(craftIntent::ApplyStarter{CraftStarterTemplate::blank});
    // Kinds without a media or text source: a document may have only four of those.
    const CraftNodeKind kinds[] = {CraftNodeKind::sdfGeometry, CraftNodeKind::forceField, CraftNodeKind::colorGrade,
                                   CraftNodeKind::bloom, CraftNodeKind::chromaticSplit};
    for (int i = 0; int(store.document.get().nodes.size()) < 50 && i < 200; ++i)
        store.send(craftIntent::AddNode{kinds[i % 5]});
    state.counters["nodes"] = double(store.document.get().nodes.size());
    double longest = 0;
    for (auto _ : state) {
        store.send(craftIntent::Rename{"Bench " + std::to_string(state.iterations())});
        bool saved = false;
        const auto start = Steady::now();
        // The command itself runs on the main loop too.
        craft.coordinator->saveCraftDocument([&] { saved = true; });
        const double command = std::chrono::duration<double, std::milli>(Steady::now() - start).count();
        craft.runUntil([&] { return saved; });
        longest = std::max({longest, craft.longestTurn, command});
        if (!saved || store.saveState.get().kind != CraftSaveState::Kind::saved) {
            state.SkipWithError(("not saved: " + store.saveState.get().message).c_str());
            break;
        }
    }
    state.counters["longest_main_turn_ms"] = longest;
}
BENCHMARK(BM_SaveFiftyNodeDocument)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// A PNG header the inspection reads (640×360 RGB), then seeded noise up to `size` bytes.
void writeLargePng(const fs::path& file, size_t size)
{
    const auto crc = [](const std::string& bytes) {
        uint32_t c = 0xffffffffu;
        for (unsigned char byte : bytes) {
            c ^= byte;
            for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1u)));
        }
        return c ^ 0xffffffffu;
    };
    std::string out = "\x89PNG\r\n\x1a\n";
    const auto chunk = [&](const char* type, const std::string& data) {
        const auto be32 = [&](uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((v >> shift) & 0xff));
        };
        be32(uint32_t(data.size()));
        const std::string body = std::string(type, 4) + data;
        out += body;
        be32(crc(body));
    };
    chunk("IHDR", std::string{0, 0, 2, char(0x80), 0, 0, 1, 0x68, 8, 2, 0, 0, 0});
    chunk("IDAT", "");
    chunk("IEND", "");
    std::ofstream file_(file, std::ios::binary);
    file_ << out;
    std::mt19937_64 random(7);
    std::string block(1 << 20, '\0');
    for (size_t written = out.size(); written < size; written += block.size()) {
        for (size_t i = 0; i + 8 <= block.size(); i += 8) {
            const uint64_t value = random();
            std::memcpy(block.data() + i, &value, 8);
        }
        file_.write(block.data(), std::streamsize(std::min(block.size(), size - written)));
    }
}

void BM_ImportHundredMegabytePackage(benchmark::State& state)
{
    CraftStage craft;
    // Made by a library of its own, as a package from elsewhere would be.
    const fs::path elsewhere = craft.stage.folder.path / "elsewhere";
    MainExecutor main;
    CraftMediaLibrary media(main, elsewhere / "Media");
    CraftPackageRepository repository(main, media, elsewhere / "Documents");
    CraftDocument document = CraftDocument::starter(CraftStarterTemplate::particleScene);
    document.name = "Imported";
    for (int i = 0; i < 10; ++i) {
        const fs::path source = elsewhere / ("noise" + std::to_string(i) + ".png");
        writeLargePng(source, 10'000'000);
        document.media.push_back(media.importMediaAndWait(source, document.id).asset);
        fs::remove(source);
    }
    const fs::path package = elsewhere / "bench.vrama";
    repository.exportPackageAndWait(document, package, std::nullopt);

    double longest = 0;
    for (auto _ : state) {
        craft.coordinator->transientNotice.set(std::nullopt);
        bool imported = false;
        craft.coordinator->importCraftPackage(package, [&] { imported = true; });
        craft.runUntil([&] { return imported; });
        longest = std::max(longest, craft.longestTurn);
        if (craft.coordinator->transientNotice.get() != "Imported Imported") state.SkipWithError("not imported");
    }
    state.counters["longest_main_turn_ms"] = longest;
}
BENCHMARK(BM_ImportHundredMegabytePackage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

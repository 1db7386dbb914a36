// The coordinator's main-thread share of taking a listing of 1,000 one-layer
// visuals: publishing `libraryDocuments`, the banks, reconciling the live
// presets and opening the active world's look. The repository here is in
// memory and hands over a list made outside the timing, so what is timed is
// only what the main loop does with it. Budget 10 ms.

#include "SessionBenchSupport.h"
#include "app/coordinator/AppCoordinator.h"
#include "composition/VisualRepository.h"

#include <benchmark/benchmark.h>

namespace velorama {
namespace {

// Completions are posted to the main loop, as the real repository's are.
class ListedLibrary final : public VisualRepository {
public:
    explicit ListedLibrary(MainExecutor& executor) : executor_(executor) {}

    std::vector<VisualDocument> stored;
    std::vector<VisualDocument> nextListing;  // what the next loadVisuals hands over

    std::filesystem::path root() const override { return "/nonexistent/Velorama"; }
    void loadVisuals(std::function<void(std::vector<VisualDocument>, Failure)> done) override
    {
        executor_.post([this, done] { done(std::move(nextListing), std::nullopt); });
    }
    void loadBanks(std::function<void(std::vector<VisualBank>, Failure)> done) override
    {
        executor_.post([done] { done({}, std::nullopt); });
    }
    void saveVisual(VisualDocument document, std::function<void(Failure)> done) override
    {
        stored.push_back(std::move(document));
        executor_.post([done] { done(std::nullopt); });
    }
    void deleteVisual(VisualDocument, std::function<void(Failure)> done) override
    {
        executor_.post([done] { done(std::nullopt); });
    }
    void clearRecoverySession(std::function<void(Failure)> done) override
    {
        executor_.post([done] { done(std::nullopt); });
    }
    void importMedia(std::filesystem::path, MediaInspection,
                     std::function<void(std::optional<MediaReference>, Failure)> done) override
    {
        executor_.post([done] { done(std::nullopt, "not here"); });
    }

private:
    MainExecutor& executor_;
};

void BM_PublishThousandVisuals(benchmark::State& state)
{
    bench::SessionStage stage("library-publishing");
    ListedLibrary* library = nullptr;
    AppCoordinatorServices services;
    services.isRunningUnitTests = true;
    services.openVisualRepository = [&](std::function<void(VisualRepositoryOpening)> done) {
        auto repository = std::make_unique<ListedLibrary>(stage.executor);
        library = repository.get();
        done(VisualRepositoryOpening{std::move(repository), {}});
    };
    AppCoordinator coordinator(stage.session, nullptr, stage.defaults, std::move(services));
    for (int n = 0; n < 1000; ++n) {
        VisualDocument look = VisualDocument::makeGenerated(VisualSystemID::tidalHorizon(), "Look " + std::to_string(n));
        look.origin = VisualDocumentOrigin::user;
        look.modifiedAt = 1000 + n;
        library->stored.push_back(std::move(look));
    }
    const auto loadOnce = [&] {
        bool loaded = false;
        coordinator.loadLibrary([&] { loaded = true; });
        for (int i = 0; i < 10000 && !loaded; ++i) stage.executor.pump();
        return loaded;
    };
    // The first load saves a built-in for every world the looks do not show.
    library->nextListing = library->stored;
    if (!loadOnce()) return state.SkipWithError("the load did not finish");
    for (auto _ : state) {
        state.PauseTiming();
        library->nextListing = library->stored;
        state.ResumeTiming();
        if (!loadOnce()) return state.SkipWithError("the load did not finish");
    }
    if (coordinator.libraryError.get()) return state.SkipWithError(coordinator.libraryError.get()->c_str());
    state.counters["documents"] = double(coordinator.libraryDocuments.get().size());
}
BENCHMARK(BM_PublishThousandVisuals)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace velorama

#pragma once

// What the benchmarks that build a real performance session share: an output
// that takes every call and does nothing, and a session over defaults files in
// a private folder on a manual clock.

#include "model/catalog/WorldCollection.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/MainExecutor.h"
#include "session/LiveSetController.h"
#include "session/PerformanceSession.h"
#include "session/SessionOutput.h"

#include <unistd.h>

#include <filesystem>
#include <string>

namespace velorama::bench {

class QuietOutput final : public SessionOutput {
public:
    void attachSession(std::weak_ptr<PerformanceSession>) override {}
    void prepare() override {}
    void stop() override {}
    bool isSessionPaused() const override { return false; }
    void pauseSession(double) override {}
    void resumeSession(double) override {}
    void prewarmVisualSystem(const VisualSystemID&) override {}
    std::optional<HighFidelityJourneyState> journeyState(const VisualSystemID&) const override { return std::nullopt; }
};

// A performance session over the default live set, its defaults in a folder of
// its own (named after `name`) removed when the stage goes; the clock starts at 100 s.
struct SessionStage {
    explicit SessionStage(const std::string& name, AudioSourceManager::Environment environment = {})
        : folder{std::filesystem::temp_directory_path() / ("velorama-" + name + "-" + std::to_string(getpid()))},
          defaults(folder.path / "session.json"), standard(folder.path / "standard.json"),
          liveSet(defaults, WorldCollection::defaultOrder()),
          session({liveSet, defaults, standard, executor, output, std::move(environment), TraceConfiguration{}})
    {
    }

    // Declared first, so the folder is made before the stores and removed after them.
    struct Folder {
        explicit Folder(std::filesystem::path p) : path(std::move(p)) { std::filesystem::create_directories(path); }
        ~Folder()
        {
            std::error_code ec;
            std::filesystem::remove_all(path, ec);
        }
        std::filesystem::path path;
    } folder;
    DefaultsStore defaults;
    DefaultsStore standard;
    LiveSetController liveSet;
    ManualClock clock{100.0};
    MainExecutor executor{clock};
    QuietOutput output;
    PerformanceSession session;
};

} // namespace velorama::bench

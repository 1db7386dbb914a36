#pragma once

// The performance controller over a real output controller without a
// renderer, on fake screens (none unless a test adds them), with the real
// preferences file in a temporary folder and a live set of three worlds.
// Every run of the output's frame scheduler update is counted, and the
// workload level it saw is kept, so tests can tell the order of the reset.

#include "preferences/DirectPreferences.h"
#include "model/catalog/VisualSystemID.h"
#include "output/ProfessionalOutputController.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "session/DirectPerformanceController.h"
#include "session/LiveSetController.h"
#include "support/FakeScreens.h"
#include "support/TempDir.h"

#include <memory>
#include <vector>

namespace velorama::testing {

inline VisualSystemID rigWorld(const char* slug) { return VisualSystemID(std::string("local.tolvik.velorama.visual.") + slug); }

struct PerformanceRig {
    explicit PerformanceRig(RenderingResolutionProfile profile = RenderingResolutionProfile::apple9AndAbove)
    {
        output = std::make_unique<ProfessionalOutputController>(ProfessionalOutputControllerServices{
            defaults, screens, clock, profile, nullptr, [this] { levelsAtSchedulerUpdate.push_back(output->workloadLevel()); }});
        preferences = std::make_unique<DirectPreferences>(dir / "preferences");
        performance = std::make_unique<DirectPerformanceController>(*output, *preferences);
    }
    ~PerformanceRig()
    {
        performance.reset();
        output.reset();
    }

    Json storedDocument() const { return Json::parse(readFile(preferences->fileURL())); }

    TempDir dir;
    DefaultsStore defaults{dir / "output.json"};
    DefaultsStore liveSetDefaults{dir / "liveset.json"};
    FakeScreens screens;
    ManualClock clock{10.0};
    std::vector<int> levelsAtSchedulerUpdate;
    std::unique_ptr<ProfessionalOutputController> output;
    std::unique_ptr<DirectPreferences> preferences;
    std::unique_ptr<DirectPerformanceController> performance;
    LiveSetController liveSet{liveSetDefaults, {rigWorld("a"), rigWorld("b"), rigWorld("c")}};
};

} // namespace velorama::testing

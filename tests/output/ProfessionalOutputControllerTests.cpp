#include "output/ProfessionalOutputController.h"

#include "output/SavedRendering.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "rendering/RenderingPresets.h"
#include "support/TempDir.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include <fstream>

using namespace velorama;
using velorama::testing::TempDir;

namespace {

class FakeScreens final : public ScreenProvider {
public:
    std::vector<Screen> screens() const override { return list; }
    std::vector<Screen> list;
};

// Every screen made here has the identity "stage", so a test can tell that a screen came from its
// own list whatever its size or refresh rate.
Screen screenOf(int width, int height, double refresh = 60)
{
    Screen s;
    s.identity = "stage";
    s.name = "Stage";
    s.width = width;
    s.height = height;
    s.refreshRate = refresh;
    return s;
}

// A real defaults.json in a temporary folder, read back from disk.
struct Defaults {
    // Members are built in this order and destroyed in reverse: the folder must exist before the
    // file path is formed from it, and the store must be gone before the folder is.
    TempDir dir;
    std::filesystem::path file = dir / "defaults.json";
    std::unique_ptr<DefaultsStore> store = std::make_unique<DefaultsStore>(file);

    // Flushes first, because a set value may still be only in memory. A file that was never
    // written reads as an empty object, so a test can still ask it for keys.
    Json onDisk()
    {
        store->flush();
        std::ifstream in(file);
        if (!in) return Json::object();
        return Json::parse(in);
    }
    void relaunch()
    {
        // Destroys the old store before the new one opens the same file. Assigning directly would
        // build the new store while the old one still lived, and it could read the file too early.
        // Controllers made before this call were handed the old store, so tests make a new Output
        // afterwards.
        store.reset();
        store = std::make_unique<DefaultsStore>(file);
    }
};

// Holds a controller together with the services it is handed. The screens and clock are declared
// before the controller and so outlive it. The scheduler callback captures this object's address,
// so an Output must stay where it was constructed.
struct Output {
    Defaults& defaults;
    FakeScreens screens;
    ManualClock clock;
    // Goes up once per scheduler callback. Tests read it first and compare differences, so calls
    // made during construction do not matter.
    int schedulerUpdates = 0;
    std::unique_ptr<ProfessionalOutputController> controller;

    explicit Output(Defaults& d, RenderingResolutionProfile device = RenderingResolutionProfile::apple9AndAbove,
                    std::vector<Screen> list = {screenOf(1920, 1080)})
        : defaults(d)
    {
        // Must come before the controller is made, so that the screens are in place if its
        // constructor asks for them.
        screens.list = std::move(list);
        controller = std::make_unique<ProfessionalOutputController>(ProfessionalOutputControllerServices{
            *defaults.store, screens, clock, device, nullptr, [this] { ++schedulerUpdates; }});
    }
    // An arrow on an Output reaches the controller, while a dot reaches the harness:
    // output->targetFrameRate() against output.schedulerUpdates.
    ProfessionalOutputController* operator->() { return controller.get(); }
};

// The scene is the high preset and the rate is 30 whatever profile is asked for, so the table test
// can expect fps30 from each record made here. The return converts the struct to JSON.
Json savedRecord(RenderingProfile profile)
{
    return SavedRendering{profile, renderScenePreset(RenderingProfile::high), RenderingFrameRate::fps30, {}};
}

} // namespace

TEST(ProfessionalOutputControllerSettings, FirstLaunchWritesOnlyTheProfileOutputKeysAndTheNextLaunchIsCustom)
{
    Defaults defaults;
    {
        Output output(defaults);
        EXPECT_EQ(output->renderingProfile(), RenderingProfile::automatic);
        EXPECT_EQ(output->sceneSettings(), renderScenePreset(RenderingProfile::ultra));
        EXPECT_EQ(output->reconstructionPreference(), OutputReconstructionPreference::automatic);
        EXPECT_EQ(output->framingPreference(), VisualizationFramingPreference::automatic);
        EXPECT_TRUE(output->isFlashSafetyEnabled());
        EXPECT_FALSE(output->applyingProfile());
        // The fake screen is 1080 lines high, so the 2160 here shows that the adaptive height does
        // not start from the output's size.
        EXPECT_EQ(output->adaptiveResolution().currentHeight.get(), 2160);
    }
    // Compares the whole object, so an extra key, such as a saved record or a framing preference,
    // fails as surely as a missing one.
    EXPECT_EQ(defaults.onDisk(), (Json{{"internalRenderResolution", "p2160"},
                                       {"fluidDetailPreference", "extreme"},
                                       {"outputRenderStrategy", "fixed"}}));

    // The first launch stored an internal resolution but no record: the user's own settings.
    defaults.relaunch();
    Output second(defaults);
    EXPECT_EQ(second->renderingProfile(), RenderingProfile::custom);
    EXPECT_EQ(second->internalRenderResolution(), InternalRenderResolutionPreference::p2160);
}

TEST(ProfessionalOutputControllerSettings, StoredRecordAndPreferencesAtLaunch)
{
    using I = InternalRenderResolutionPreference;
    using R = OutputReconstructionPreference;
    // One launch: what the store holds beforehand and what the controller must report. An empty
    // record means that the record key is not stored at all, which differs from a stored record
    // that does not decode.
    struct Case {
        const char* name;
        std::optional<Json> record;
        Json preferences;
        RenderingProfile profile;
        I internal;
        FluidDetailPreference fluid;
        R reconstruction;
        OutputRenderStrategy strategy;
    };
    // Chosen to show what a profile replaces. Under low, p1080 becomes p720 and hybrid30to60
    // becomes fixed; under medium, fluid detail low becomes performance. The sharpSpatial
    // reconstruction survives both.
    const Json ownChoices = {{"internalRenderResolution", "p1080"},
                             {"fluidDetailPreference", "low"},
                             {"outputReconstructionPreference", "sharpSpatial"},
                             {"outputRenderStrategy", "hybrid30to60"}};
    // A contradictory pair, since no reconstruction goes with native resolution. Under custom the
    // resolution gives way and ends native; under the high profile it ends at p1296 and the
    // reconstruction becomes metalFXSpatial.
    const Json noReconstruction = {{"internalRenderResolution", "p1296"}, {"outputReconstructionPreference", "none"}};
    const Case cases[] = {
        {"custom keeps its values", savedRecord(RenderingProfile::custom), ownChoices, RenderingProfile::custom, I::p1080,
         FluidDetailPreference::low, R::sharpSpatial, OutputRenderStrategy::hybrid30to60},
        {"a profile overwrites them", savedRecord(RenderingProfile::medium), ownChoices, RenderingProfile::medium,
         I::p1080, FluidDetailPreference::performance, R::sharpSpatial, OutputRenderStrategy::fixed},
        {"low profile", savedRecord(RenderingProfile::low), ownChoices, RenderingProfile::low, I::p720,
         FluidDetailPreference::low, R::sharpSpatial, OutputRenderStrategy::fixed},
        {"none under custom ends native", savedRecord(RenderingProfile::custom), noReconstruction,
         RenderingProfile::custom, I::native, FluidDetailPreference::automatic, R::none,
         OutputRenderStrategy::adaptive60},
        {"none under a profile ends reconstructed", savedRecord(RenderingProfile::high), noReconstruction,
         RenderingProfile::high, I::p1296, FluidDetailPreference::high, R::metalFXSpatial, OutputRenderStrategy::fixed},
        {"undecodable record, stored resolution: custom", Json{{"profile", "custom"}}, ownChoices,
         RenderingProfile::custom, I::p1080, FluidDetailPreference::low, R::sharpSpatial,
         OutputRenderStrategy::hybrid30to60},
        {"invalid raw values are ignored", std::nullopt,
         Json{{"internalRenderResolution", "1080"}, {"fluidDetailPreference", "Extreme"},
              {"outputReconstructionPreference", 3}},
         RenderingProfile::custom, I::automatic, FluidDetailPreference::automatic, R::automatic,
         OutputRenderStrategy::adaptive60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder and store for each case, so that no key from the case before is left over.
        // The values are stored before the Output is built because this test is about what is read
        // at launch.
        Defaults defaults;
        if (c.record) defaults.store->set(SavedRendering::defaultsKey, *c.record);
        for (auto& [key, value] : c.preferences.items()) defaults.store->set(key, value);
        Output output(defaults);
        EXPECT_EQ(output->renderingProfile(), c.profile);
        EXPECT_EQ(output->internalRenderResolution(), c.internal);
        EXPECT_EQ(output->fluidDetail(), c.fluid);
        EXPECT_EQ(output->reconstructionPreference(), c.reconstruction);
        EXPECT_EQ(output->renderStrategy(), c.strategy);
        // Leaves out the record that holds only a profile: it does not decode, so it has no frame
        // rate to restore.
        if (c.record && c.record->is_object() && c.record->contains("scene")) {
            EXPECT_EQ(output->frameRatePreference(), RenderingFrameRate::fps30);
        }
        // Construction never writes the record; the stored one stays as it was.
        if (c.record) {
            EXPECT_EQ(defaults.onDisk()[std::string(SavedRendering::defaultsKey)], *c.record);
        }
    }
}

TEST(ProfessionalOutputControllerSettings, InterlocksAndPersistenceAfterLaunch)
{
    Defaults defaults;
    Output output(defaults);
    // Each call flushes and reads the file again, so the checks see what the next launch would
    // find and not the controller's own memory.
    const auto record = [&] {
        return defaults.onDisk()[std::string(SavedRendering::defaultsKey)].get<SavedRendering>();
    };

    // The frame-rate preference is written but keeps the profile.
    output->setFrameRatePreference(RenderingFrameRate::fps30);
    EXPECT_EQ(output->renderingProfile(), RenderingProfile::automatic);
    EXPECT_EQ(record().profile, RenderingProfile::automatic);
    EXPECT_EQ(record().frameRate, RenderingFrameRate::fps30);

    // No reconstruction forces native; a reduced resolution brings reconstruction back.
    output->setReconstructionPreference(OutputReconstructionPreference::none);
    EXPECT_EQ(output->internalRenderResolution(), InternalRenderResolutionPreference::native);
    EXPECT_EQ(output->renderingProfile(), RenderingProfile::custom);
    output->setInternalRenderResolution(InternalRenderResolutionPreference::p1080);
    // The preference was automatic before it was set to none, yet it comes back as metalFXSpatial:
    // the earlier choice is not remembered.
    EXPECT_EQ(output->reconstructionPreference(), OutputReconstructionPreference::metalFXSpatial);
    EXPECT_EQ(output->adaptiveResolution().currentHeight.get(), 1080);
    auto disk = defaults.onDisk();
    EXPECT_EQ(disk["internalRenderResolution"], "p1080");
    EXPECT_EQ(disk["outputReconstructionPreference"], "metalFXSpatial");
    EXPECT_EQ(record().profile, RenderingProfile::custom);

    // An equal set notifies nobody but its handler still writes.
    int notified = 0;
    // The count staying at zero also shows that subscribing does not itself call the observer.
    auto subscription = output->observeInternalRenderResolution([&](auto&) { ++notified; });
    // Takes away the p1080 written earlier. Otherwise the old value would still be on disk and the
    // check below would pass even if the setter wrote nothing.
    defaults.store->remove("internalRenderResolution");
    output->setInternalRenderResolution(InternalRenderResolutionPreference::p1080);
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(defaults.onDisk()["internalRenderResolution"], "p1080");

    // Framing is written only when it changes.
    output->setFramingPreference(VisualizationFramingPreference::automatic);
    EXPECT_FALSE(defaults.onDisk().contains("visualizationFramingPreference"));
    output->setFramingPreference(VisualizationFramingPreference::fourByThree);
    EXPECT_EQ(defaults.onDisk()["visualizationFramingPreference"], "fourByThree");

    output->setFlashSafetyEnabled(false);
    // No onDisk call comes between the setter and this, so the flag has to reach the file without
    // a flush by the test, at the latest when the old store is destroyed.
    defaults.relaunch();
    Output again(defaults);
    EXPECT_FALSE(again->isFlashSafetyEnabled());
    EXPECT_EQ(again->framingPreference(), VisualizationFramingPreference::fourByThree);
    EXPECT_EQ(again->renderingProfile(), RenderingProfile::custom);
    EXPECT_EQ(again->internalRenderResolution(), InternalRenderResolutionPreference::p1080);
}

TEST(ProfessionalOutputControllerWorkload, TargetFrameRateTakesTheLowestCap)
{
    Defaults defaults;
    // A 120 Hz screen keeps the refresh rate from being the lowest cap, so the 30 and 60 below
    // come from elsewhere.
    Output output(defaults, RenderingResolutionProfile::apple9AndAbove, {screenOf(1920, 1080, 120)});
    DisplayRenderingSettings settings;
    settings.motion = DisplayMotionRendering::fps30;
    output->setDisplayRenderingSettings(settings);
    EXPECT_EQ(output->targetFrameRate(), 30);
    settings.motion = DisplayMotionRendering::fps60;
    output->setDisplayRenderingSettings(settings);
    EXPECT_EQ(output->targetFrameRate(), 60) << "never above 60";
    EXPECT_EQ(output->frameRateTargetLabel(), "60 FPS target");

    output->applyWorkloadMode(RenderingWorkloadMode::sharedLaptop);
    EXPECT_EQ(output->workloadLevel(), 0);
    EXPECT_EQ(output->targetFrameRate(), 30);
    // Each call raises the workload level by one, here from 0 to 3, and the target falls from 30
    // to 15.
    for (int i = 0; i < 3; ++i) output->restoreSharedLaptopDefaults();
    EXPECT_EQ(output->workloadLevel(), 3);
    EXPECT_EQ(output->targetFrameRate(), 15);

    // The user's own shared settings lift the budget's caps.
    output->setSharedRenderingSettings(settings);
    EXPECT_EQ(output->workloadFPSLimit(), 60);
    EXPECT_EQ(output->targetFrameRate(), 60);

    // With a 50 Hz screen the refresh rate becomes the lowest cap. With no screen there is no
    // refresh rate or size to go by, and the controller falls back to 60 and 1920 by 1080.
    Output slowScreen(defaults, RenderingResolutionProfile::apple9AndAbove, {screenOf(1920, 1080, 50)});
    EXPECT_EQ(slowScreen->targetFrameRate(), 50);
    Output noScreen(defaults, RenderingResolutionProfile::apple9AndAbove, {});
    EXPECT_EQ(noScreen->targetFrameRate(), 60);
    EXPECT_EQ(noScreen->outputSize(), (ProfessionalOutputController::OutputSize{1920, 1080}));
}

TEST(ProfessionalOutputControllerWorkload, InternalHeightAndLabels)
{
    Defaults defaults;
    Output onUhd(defaults, RenderingResolutionProfile::apple8, {screenOf(3840, 2160)});
    // The automatic height for this device profile is 1080, held to the output: 1080 on a
    // 2160-line screen, but 720 on a 720-line one, which the label then calls native.
    EXPECT_EQ(onUhd->resolvedInternalHeight(), 1080);
    Output on720(defaults, RenderingResolutionProfile::apple8, {screenOf(1280, 720)});
    EXPECT_EQ(on720->resolvedInternalHeight(), 720);
    EXPECT_EQ(on720->internalResolutionLabel(), "NATIVE 720p");

    Output output(defaults, RenderingResolutionProfile::apple9AndAbove, {screenOf(1920, 1080)});
    DisplayRenderingSettings settings;
    settings.renderResolution = DisplayRenderResolution::p2160;
    output->setDisplayRenderingSettings(settings);
    EXPECT_EQ(output->outputSize().height, 1080);
    EXPECT_EQ(output->resolvedInternalHeight(), 2160) << "a chosen resolution is not held to the output";
    // The label does not show the extra height: rendering at 2160 for a 1080 output still reads as
    // native 1080p.
    EXPECT_EQ(output->internalResolutionLabel(), "NATIVE 1080p");

    settings.renderResolution = DisplayRenderResolution::p720;
    output->setDisplayRenderingSettings(settings);
    // The word in the label follows this preference, FIXED for p720 and AUTO for automatic. The
    // 720 stays the same in both, because the display settings above already chose it.
    output->setInternalRenderResolution(InternalRenderResolutionPreference::p720);
    EXPECT_EQ(output->internalResolutionLabel(), "FIXED 720p → 1080p");
    output->setInternalRenderResolution(InternalRenderResolutionPreference::automatic);
    EXPECT_EQ(output->internalResolutionLabel(), "AUTO 720p → 1080p");

    // A workload cap does hold a chosen resolution.
    settings.renderResolution = DisplayRenderResolution::p2160;
    output->setDisplayRenderingSettings(settings);
    // Two calls bring the workload to level 2, whose height limit is 720, so the chosen 2160
    // resolves to 720.
    output->restoreSharedLaptopDefaults();
    output->restoreSharedLaptopDefaults();
    EXPECT_EQ(output->workloadInternalHeightLimit(), 720);
    EXPECT_EQ(output->resolvedInternalHeight(), 720);

    // The dedicated settings are saved where the settings store keeps them.
    EXPECT_TRUE(defaults.onDisk().contains("displayRendering.shared.v3"));
}

TEST(ProfessionalOutputControllerWorkload, SharedLaptopModeAndThermalProtection)
{
    Defaults defaults;
    Output output(defaults);
    DisplayRenderingSettings settings;
    settings.motion = DisplayMotionRendering::hybrid;
    settings.hdrEnabled = true;
    output->setDisplayRenderingSettings(settings);
    EXPECT_EQ(output->effectiveSceneSettings().frameInterpolation, true);
    EXPECT_FALSE(output->effectiveSceneSettings().liveTransitions);
    EXPECT_TRUE(output->effectiveSceneSettings().prewarming);

    ThermalRenderingProtection hot;
    hot.level = 1;
    // Heat level 1 alone stops prewarming. The same level with preparationRestored set allows it
    // again, so the flag decides and not just the level.
    output->setThermalProtection(hot);
    EXPECT_FALSE(output->effectiveSceneSettings().prewarming);
    hot.preparationRestored = true;
    output->setThermalProtection(hot);
    EXPECT_TRUE(output->effectiveSceneSettings().prewarming);

    const int updatesBefore = output.schedulerUpdates;
    output->applyWorkloadMode(RenderingWorkloadMode::sharedLaptop);
    EXPECT_EQ(output.schedulerUpdates, updatesBefore + 1);
    // The shared mode brings its own settings: the hybrid motion and HDR set above belong to the
    // dedicated mode and do not carry over. Prewarming goes off too, even though the thermal
    // protection still allows it.
    auto active = output->activeRenderingSettings();
    EXPECT_EQ(active.motion, DisplayMotionRendering::fps30);
    EXPECT_FALSE(active.hdrEnabled);
    EXPECT_EQ(output->effectiveSceneSettings().frameInterpolation, false);
    EXPECT_FALSE(output->effectiveSceneSettings().prewarming);
    EXPECT_EQ(output->workloadReason(), RenderingWorkloadBudget::Reason::shared);

    // The same mode again changes nothing, not even the scheduler.
    output->applyWorkloadMode(RenderingWorkloadMode::sharedLaptop);
    EXPECT_EQ(output.schedulerUpdates, updatesBefore + 1);

    Output fresh(defaults);
    int levelChanges = 0;
    auto subscription = fresh->observeWorkloadLevel([&](const int&) { ++levelChanges; });
    // Switches to the shared mode by itself, with no applyWorkloadMode call. Two calls give level
    // 2, a manual floor of 2 and two notices, and the reason is now manual where the plain mode
    // switch above gave shared.
    fresh->restoreSharedLaptopDefaults();
    fresh->restoreSharedLaptopDefaults();
    EXPECT_EQ(fresh->workloadMode(), RenderingWorkloadMode::sharedLaptop);
    EXPECT_EQ(fresh->workloadBudget().level, 2);
    EXPECT_EQ(fresh->workloadBudget().manualFloor, 2);
    EXPECT_EQ(fresh->workloadReason(), RenderingWorkloadBudget::Reason::manual);
    EXPECT_EQ(fresh->workloadLevel(), 2);
    EXPECT_EQ(levelChanges, 2);
}

namespace {

// A stage surface that accepts frames, is not hidden and reports success without drawing. That
// leaves its window as the one thing a test varies to make the stage visible or not.
class StageSurface final : public OutputPresentationSurface {
public:
    OutputPresentationRole role() const override { return OutputPresentationRole::stage; }
    bool isAcceptingFrames() const override { return true; }
    SDL_Window* hostWindow() const override { return window; }
    bool isHidden() const override { return false; }
    bool present(const std::shared_ptr<gpu::Texture>&, const std::shared_ptr<gpu::Texture>&, gpu::CommandBuffer&) override
    {
        return true;
    }
    // Null stands for a surface outside any window. The surface does not own the window; the test
    // that creates it also destroys it.
    SDL_Window* window = nullptr;
};

} // namespace

TEST(ProfessionalOutputControllerSurfaces, RegisterAndUnregisterRetuneTheSchedulerPruningDoesNot)
{
    Defaults defaults;
    Output output(defaults);
    auto a = std::make_shared<StageSurface>();
    auto b = std::make_shared<StageSurface>();
    auto c = std::make_shared<StageSurface>();
    const int before = output.schedulerUpdates;

    output->registerSurface(a);
    output->registerSurface(a);
    EXPECT_EQ(output.schedulerUpdates, before + 1) << "a second registration is no news";
    output->registerSurface(b);
    output->registerSurface(c);
    output->unregisterSurface(b.get());
    // Four callbacks: one each for registering a, b and c, and one for removing b. The surfaces
    // left keep their order of registration.
    EXPECT_EQ(output.schedulerUpdates, before + 4);
    auto listed = output->presentationSurfaces().surfaces();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0], a);
    EXPECT_EQ(listed[1], c);

    // The list holds shared pointers, so it would keep c alive after the reset below. Both must
    // let go before pruning has a released surface to drop, which leaves one entry, a.
    listed.clear();
    c.reset();
    output->pruneReleasedSurfaces();
    EXPECT_EQ(output->presentationSurfaces().entries().size(), 1u);
    EXPECT_EQ(output.schedulerUpdates, before + 4);

    // A stage surface outside any window is not visible: the stage is the main screen.
    EXPECT_FALSE(output->hasVisibleStageSurface());
    EXPECT_EQ(output->stageScreen()->identity, "stage");
}

TEST(ProfessionalOutputControllerSurfaces, OnlyTheVisibleStageIsMeasuredWhileItShows)
{
    // Must come before SDL starts, since the video driver is picked then. The last argument, 0,
    // keeps a driver already set in the environment.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // Created hidden, so the test begins with a registered stage surface that has a window but
    // does not show.
    SDL_Window* window = SDL_CreateWindow("stage", 0, 0, 160, 90, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();

    Defaults defaults;
    Output output(defaults);
    auto stage = std::make_shared<StageSurface>();
    stage->window = window;
    output->registerSurface(stage);

    // No stage showing: the preview is what the audience would see.
    EXPECT_FALSE(output->hasVisibleStageSurface());
    // The first argument tells a stage frame (true) from a preview frame (false). Of these two,
    // only the preview frame counts; once the window shows, it is the other way round, and the
    // total goes from 1 to 2.
    output->recordPresentation(false, 10.0, 9.99);
    output->recordPresentation(true, 10.1, 10.09);
    EXPECT_EQ(output->frameTrace().presented(), 1);

    SDL_ShowWindow(window);
    EXPECT_TRUE(output->hasVisibleStageSurface());
    output->recordPresentation(false, 10.2, 10.19);
    EXPECT_EQ(output->frameTrace().presented(), 1) << "a preview frame while the stage shows is not counted";
    output->recordPresentation(true, 10.3, 10.29);
    EXPECT_EQ(output->frameTrace().presented(), 2);

    // A shared laptop may pause its preview only while the stage shows.
    output->setLaptopPreviewRefresh(LaptopPreviewRefresh::paused);
    EXPECT_FALSE(output->isLaptopPreviewPaused()) << "dedicated mode never pauses the preview";
    output->applyWorkloadMode(RenderingWorkloadMode::sharedLaptop);
    EXPECT_TRUE(output->isLaptopPreviewPaused());
    SDL_HideWindow(window);
    // Nothing told the controller that the window was hidden, so the answer has to follow the
    // window's present state and not a stored flag.
    EXPECT_FALSE(output->isLaptopPreviewPaused());

    // The order matters: the surface leaves the controller while its window still exists, so the
    // controller is not left asking about a destroyed window, and the window goes before the video
    // subsystem.
    output->unregisterSurface(stage.get());
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

/*
 * Keeps the output settings and derives from them the figures a renderer runs with: frame rate,
 * output size, internal height, scene and fluid detail. Construction restores the stored choices
 * through the ordinary setters while applyingProfile_ is raised, which stops them from turning the
 * profile custom. Workload changes go to workloadBudget_ first, then publishWorkloadBudget, then
 * updateFrameScheduler, because the frame rate and internal height read the published limits. The
 * queries cache nothing and mostly start from activeRenderingSettings, so they follow a change at
 * once.
 */
#include "output/ProfessionalOutputController.h"

#include "output/SavedRendering.h"
#include "output/VisualSystemsPreparation.h"
#include "platform/Clock.h"
#include "platform/DefaultsStore.h"
#include "platform/Localization.h"
#include "platform/window/WindowPresence.h"
#include "rendering/DisplayRenderingSettingsStore.h"
#include "rendering/RenderSize.h"
#include "rendering/RenderingPresets.h"
#include "rendering/ThermalStateReader.h"

#include <algorithm>
#include <cmath>

namespace velorama {

namespace {

// An empty member means that the profile leaves that setting as it is.
struct ProfileOutputSettings {
    std::optional<InternalRenderResolutionPreference> internal;
    std::optional<FluidDetailPreference> fluid;
};

ProfileOutputSettings outputSettingsOf(RenderingProfile profile)
{
    using I = InternalRenderResolutionPreference;
    using F = FluidDetailPreference;
    switch (profile) {
    case RenderingProfile::low: return {I::p720, F::low};
    case RenderingProfile::medium: return {I::p1080, F::performance};
    case RenderingProfile::high: return {I::p1296, F::high};
    case RenderingProfile::superQuality: return {I::p1440, F::high};
    case RenderingProfile::ultra: return {I::p2160, F::extreme};
    // These two have no row of their own: they ask for the automatic internal height and leave the
    // fluid preference alone.
    case RenderingProfile::automatic:
    case RenderingProfile::custom: break;
    }
    return {I::automatic, std::nullopt};
}

} // namespace

// The later initialisers read services_, not the moved-from parameter, so services_ must stay
// declared before resolutionProfile_ and frameTrace_ in the class.
ProfessionalOutputController::ProfessionalOutputController(ProfessionalOutputControllerServices services)
    : services_(std::move(services)), resolutionProfile_(services_.resolutionProfile), frameTrace_(services_.clock)
{
    renderingSettings_.set(DisplayRenderingSettingsStore(services_.defaults).load());

    // While this is raised persistRenderingProfile returns at once, so restoring neither marks the
    // profile custom nor rewrites its record. The setters still write their own separate keys.
    applyingProfile_.set(true);
    restoreProfileRecord();
    restoreOutputPreferences();
    // Runs after the stored preferences so that a named profile's values win over them; a custom
    // profile keeps what was restored.
    if (renderingProfile() != RenderingProfile::custom) applyProfile();

    rebuildRenderer();
    // No thermal notifications exist here: the frame loop re-reads the state every tick.
    updateThermalProtection();
    if (services_.defaults.contains(flashSafetyKey)) {
        if (auto stored = services_.defaults.boolValue(flashSafetyKey)) setFlashSafetyEnabled(*stored);
    }
    applyingProfile_.set(false);
    constructed_ = true;
}

ProfessionalOutputController::~ProfessionalOutputController()
{
    // Frames completing while the renderer goes find no controller.
    self_.reset();
    frameScheduler_.reset();
    memoryMonitor_.reset();
    // The preparations are held weakly and may outlive the controller in their callers' hands, so
    // those still alive are cancelled.
    for (auto& weak : visualSystemsPreparations_)
        if (auto preparation = weak.lock()) preparation->cancel();
}

void ProfessionalOutputController::restoreProfileRecord()
{
    std::optional<SavedRendering> record;
    if (auto stored = services_.defaults.value(SavedRendering::defaultsKey)) {
        try {
            record = stored->get<SavedRendering>();
        } catch (const std::exception&) {
            // An unreadable record is as good as none: the legacy check below decides.
        }
    }
    if (record) {
        renderingProfile_.set(record->profile);
        // For a profile other than custom this scene is replaced when applyProfile runs; the frame
        // rate and protection below are not part of a preset and stay as restored.
        setSceneSettings(record->scene);
        setFrameRatePreference(record->frameRate);
        setPerformanceProtection(record->protection);
    } else if (services_.defaults.contains(internalRenderResolutionKey)) {
        // Settings from before profiles existed were the user's own choice.
        renderingProfile_.set(RenderingProfile::custom);
    }
}

// A missing or unrecognised value leaves the current setting in place. The order matters through
// the interlock: a stored p1080 with reconstruction none is first set to p1080, then the
// reconstruction setter moves it to native.
void ProfessionalOutputController::restoreOutputPreferences()
{
    auto& defaults = services_.defaults;
    auto stored = [&](std::string_view key) { return defaults.stringValue(key).value_or(std::string()); };
    if (auto v = internalRenderResolutionPreferenceFromRawValue(stored(internalRenderResolutionKey)))
        setInternalRenderResolution(*v);
    if (auto v = fluidDetailPreferenceFromRawValue(stored(fluidDetailKey))) setFluidDetail(*v);
    if (auto v = outputReconstructionPreferenceFromRawValue(stored(reconstructionKey))) setReconstructionPreference(*v);
    if (auto v = outputRenderStrategyFromRawValue(stored(renderStrategyKey))) setRenderStrategy(*v);
    if (auto v = visualizationFramingPreferenceFromRawValue(stored(framingKey))) setFramingPreference(*v);
}

// Automatic takes the preset of the device baseline, which starts as ultra, and so sets p2160 and
// extreme fluid detail. Reconstruction has no preset value, but setting a reduced height can still
// change it from none to spatial. The strategy always becomes fixed, so a stored one lasts only
// with a custom profile.
void ProfessionalOutputController::applyProfile()
{
    const RenderingProfile effective =
        renderingProfile() == RenderingProfile::automatic ? deviceBaselineProfile() : renderingProfile();
    setSceneSettings(renderScenePreset(effective));
    const auto output = outputSettingsOf(effective);
    if (output.internal) setInternalRenderResolution(*output.internal);
    if (output.fluid) setFluidDetail(*output.fluid);
    setRenderStrategy(OutputRenderStrategy::fixed);
}

// markCustom is true for settings that a preset covers or that count as the user's own tuning; the
// frame rate passes false and leaves a named profile named. The switch to custom comes before the
// record is built, so the saved record already carries it.
void ProfessionalOutputController::persistRenderingProfile(bool markCustom)
{
    if (applyingProfile()) return;
    if (markCustom && renderingProfile() != RenderingProfile::custom) renderingProfile_.set(RenderingProfile::custom);
    SavedRendering record{renderingProfile(), sceneSettings(), frameRatePreference(), performanceProtection()};
    Json json;
    try {
        json = record;
    } catch (const std::exception&) {
        // The record saved earlier stays in the defaults, while the values in memory keep the
        // change.
        return;   // nothing half-written
    }
    services_.defaults.set(SavedRendering::defaultsKey, std::move(json));
}

void ProfessionalOutputController::setRenderingProfile(RenderingProfile profile) { renderingProfile_.set(profile); }

void ProfessionalOutputController::setSceneSettings(RenderSceneSettings settings)
{
    sceneSettings_.set(std::move(settings));
    persistRenderingProfile(true);
}

void ProfessionalOutputController::setFrameRatePreference(RenderingFrameRate preference)
{
    frameRatePreference_.set(preference);
    persistRenderingProfile(false);
}

void ProfessionalOutputController::setPerformanceProtection(RenderingProtection protection)
{
    performanceProtection_.set(protection);
    persistRenderingProfile(true);
}

void ProfessionalOutputController::setInternalRenderResolution(InternalRenderResolutionPreference preference)
{
    // Stored before the interlock below, which calls the other setter, and that one reads this
    // value. Choosing p1080 with reconstruction none sets spatial, which is not none, so the
    // exchange ends after one nested call.
    internalRenderResolution_.set(preference);
    persistRenderingProfile(true);
    services_.defaults.set(internalRenderResolutionKey, rawValue(preference));
    adaptiveResolution_.setPreference(preference);
    // A reduced internal resolution always goes with reconstruction.
    if (preference != InternalRenderResolutionPreference::native &&
        reconstructionPreference() == OutputReconstructionPreference::none)
        setReconstructionPreference(OutputReconstructionPreference::metalFXSpatial);
}

void ProfessionalOutputController::setReconstructionPreference(OutputReconstructionPreference preference)
{
    // Must be set before the nested call: setInternalRenderResolution reads it, and native is the
    // one value that does not push reconstruction back on. With p1080 in force, none therefore
    // ends as native and none.
    reconstructionPreference_.set(preference);
    // Without reconstruction only native rendering fills the output.
    if (preference == OutputReconstructionPreference::none &&
        internalRenderResolution() != InternalRenderResolutionPreference::native)
        setInternalRenderResolution(InternalRenderResolutionPreference::native);
    persistRenderingProfile(true);
    services_.defaults.set(reconstructionKey, rawValue(preference));
}

void ProfessionalOutputController::setRenderStrategy(OutputRenderStrategy strategy)
{
    renderStrategy_.set(strategy);
    persistRenderingProfile(true);
    services_.defaults.set(renderStrategyKey, rawValue(strategy));
    adaptiveResolution_.setPreference(internalRenderResolution());
    resetHybridState(false);
}

void ProfessionalOutputController::setFluidDetail(FluidDetailPreference preference)
{
    fluidDetail_.set(preference);
    services_.defaults.set(fluidDetailKey, rawValue(preference));
    persistRenderingProfile(true);
}

void ProfessionalOutputController::setFramingPreference(VisualizationFramingPreference preference)
{
    // A false result ends the call before the save and the rebuild, since building a renderer is
    // too much work for a setting that did not change.
    if (!framingPreference_.set(preference)) return;
    services_.defaults.set(framingKey, rawValue(preference));
    // At construction the renderer is built once the settings are complete.
    if (constructed_) rebuildRenderer();
}

void ProfessionalOutputController::setFlashSafetyEnabled(bool enabled)
{
    isFlashSafetyEnabled_.set(enabled);
    services_.defaults.set(flashSafetyKey, enabled);
}

// Settings and workload

void ProfessionalOutputController::setDisplayRenderingSettings(DisplayRenderingSettings settings)
{
    renderingSettings_.set(std::move(settings));
    DisplayRenderingSettingsStore(services_.defaults).save(renderingSettings());
    updateFrameScheduler();
}

// Writes nothing to the defaults, unlike setDisplayRenderingSettings, so custom shared settings
// are not restored at the next start.
void ProfessionalOutputController::setSharedRenderingSettings(std::optional<DisplayRenderingSettings> settings)
{
    sharedRenderingSettings_.set(std::move(settings));
    sharedRenderingSettingsDidChange();
}

void ProfessionalOutputController::sharedRenderingSettingsDidChange()
{
    // Comes before publishing because a change of this flag resets the budget, and the published
    // limits must show the reset state.
    setUsesCustomRendering(sharedRenderingSettings().has_value());
    publishWorkloadBudget();
    updateFrameScheduler();
}

void ProfessionalOutputController::setUsesCustomRendering(bool uses)
{
    // The reset must happen only on a real change; otherwise every edit of the custom settings
    // would wipe the load level reached so far.
    if (workloadBudget_.usesCustomRendering == uses) return;
    workloadBudget_.usesCustomRendering = uses;
    workloadBudget_.reset();
}

// Custom shared settings survive a switch to dedicated mode and take effect again when sharing
// resumes. Asking for the mode already in force does nothing.
void ProfessionalOutputController::applyWorkloadMode(RenderingWorkloadMode mode)
{
    if (mode == workloadMode()) return;
    workloadBudget_.setMode(mode);
    setUsesCustomRendering(sharedRenderingSettings().has_value());
    workloadMode_.set(mode);
    if (mode == RenderingWorkloadMode::sharedLaptop) discardPreparedAndRelease();
    publishWorkloadBudget();
    updateFrameScheduler();
}

void ProfessionalOutputController::restoreSharedLaptopDefaults()
{
    // Clearing custom settings resets the budget when they were in use, so the step below then
    // counts from 0 rather than from the earlier level.
    if (sharedRenderingSettings()) setSharedRenderingSettings(std::nullopt);
    workloadBudget_.setMode(RenderingWorkloadMode::sharedLaptop);
    workloadBudget_.usesCustomRendering = false;
    // A level of 1 becomes 2, and 3 stays at 3. Copying the result to the manual floor keeps the
    // budget from recovering below the level just asked for.
    workloadBudget_.level = std::min(workloadBudget_.level + 1, 3);
    workloadBudget_.manualFloor = workloadBudget_.level;
    workloadBudget_.reason = RenderingWorkloadBudget::Reason::manual;
    workloadBudget_.overloadSeconds = 0;
    workloadBudget_.recoverySeconds = 0;
    workloadBudget_.holdSeconds = 5;
    workloadMode_.set(RenderingWorkloadMode::sharedLaptop);
    discardPreparedAndRelease();
    publishWorkloadBudget();
    updateFrameScheduler();
}

void ProfessionalOutputController::publishWorkloadBudget()
{
    workloadLevel_.set(workloadBudget_.level);
    workloadReason_.set(workloadBudget_.reason);
    const int64_t height = workloadBudget_.maximumRenderHeight();
    // The budget's height is 64-bit, so it is compared before the narrowing cast. Anything at or
    // above the int maximum becomes exactly unlimitedHeight, the value resolvedInternalHeight
    // tests for.
    workloadInternalHeightLimit_.set(height >= int64_t(unlimitedHeight) ? unlimitedHeight : int(height));
    workloadFPSLimit_.set(workloadBudget_.frameRateLimit());
}

// Queries

DisplayRenderingSettings ProfessionalOutputController::activeRenderingSettings() const
{
    if (workloadMode() == RenderingWorkloadMode::dedicated) return renderingSettings();
    if (sharedRenderingSettings()) return *sharedRenderingSettings();
    return adjustedForSharedLaptop(renderingSettings(), resolutionProfile_);
}

std::shared_ptr<OutputPresentationSurface> ProfessionalOutputController::firstVisibleStageSurface() const
{
    for (auto& surface : presentationSurfaces_.surfaces())
        if (surface->role() == OutputPresentationRole::stage && isPresentationSurfaceVisible(*surface)) return surface;
    return nullptr;
}

bool ProfessionalOutputController::hasVisibleStageSurface() const { return firstVisibleStageSurface() != nullptr; }

std::optional<Screen> ProfessionalOutputController::stageScreen() const
{
    if (auto stage = firstVisibleStageSurface()) {
        const auto placement = windowPresence(stage->hostWindow());
        const auto screens = services_.screens.screens();
        // The index is checked against the screens listed now: index 1 with a single screen left
        // falls through to the main screen, as does having no visible stage.
        if (placement.displayIndex && *placement.displayIndex < int(screens.size()))
            return screens[size_t(*placement.displayIndex)];
    }
    return services_.screens.mainScreen();
}

// The lowest of the three limits wins. A 59.94 Hz screen rounds to 60, a reported 0 counts as 1,
// and hybrid motion counts as 60 because it presents generated frames between the real ones.
int ProfessionalOutputController::targetFrameRate() const
{
    const auto screen = stageScreen();
    const int screenRate = screen ? std::max(1, int(std::lround(screen->refreshRate))) : 60;
    const int motionRate = activeRenderingSettings().motion == DisplayMotionRendering::fps30 ? 30 : 60;
    return std::min({workloadFPSLimit(), screenRate, motionRate});
}

RenderSize ProfessionalOutputController::stagePixelSize() const
{
    const auto screen = stageScreen();
    if (!screen) return noScreenDrawableSize;
    return sanitizedDrawableSize(screen->width * screen->scale, screen->height * screen->scale);
}

ProfessionalOutputController::OutputSize ProfessionalOutputController::outputSize() const
{
    // The settings choose a size for the stage first, and the workload budget then fits that
    // result, so the budget has the last word.
    const RenderSize stage = stagePixelSize();
    const auto target = renderSize(activeRenderingSettings(), resolutionProfile_, stage.width, stage.height);
    const auto fitted = workloadBudget_.fittedRenderSize(target.width, target.height);
    return {int(fitted.width), int(fitted.height)};
}

// Without a workload limit a fixed height may exceed the output: 2160 on a 1080 output stays 2160.
// With a limit of 1440 the same choice gives 1080, and with a limit of 720 it gives 720. An
// automatic height never exceeds the output.
int ProfessionalOutputController::resolvedInternalHeight() const
{
    const int outputHeight = outputSize().height;
    const int chosen = fixedRenderHeight(activeRenderingSettings().renderResolution)
                           .value_or(std::min(internalHeightCap(resolutionProfile_), outputHeight));
    if (workloadInternalHeightLimit() == unlimitedHeight) return chosen;
    return std::min(workloadInternalHeightLimit(), std::min(chosen, outputHeight));
}

bool ProfessionalOutputController::startsAtEconomy(const DisplayRenderingSettings& settings) const
{
    // Setting any one of the three counts as the user's own choice and ends the economy start.
    return resolutionProfile_ == RenderingResolutionProfile::belowApple7 && !settings.qualityLevel &&
           !settings.richness && !settings.fineTuning;
}

RenderSceneSettings ProfessionalOutputController::effectiveSceneSettings() const
{
    const auto active = activeRenderingSettings();
    RenderSceneSettings scene = velorama::sceneSettings(active);
    // A software rasteriser or the smallest GPUs cannot hold the full detail:
    // they start at economy until the user picks a quality.
    if (startsAtEconomy(active))
        scene.simulation = scene.particles = scene.geometry = scene.atmosphere = RenderDetail::low;
    // Applied after the economy start, so the protection works from the reduced detail and not
    // from the chosen one.
    if (active.protectPerformance) {
        scene.simulation = detailProtection_.applied(scene.simulation);
        scene.particles = detailProtection_.applied(scene.particles);
        scene.geometry = detailProtection_.applied(scene.geometry);
        scene.atmosphere = detailProtection_.applied(scene.atmosphere);
    }
    scene.liveTransitions = false;
    // Heat stops prewarming from level 1 on, unless the protection reports that preparation has
    // been restored.
    const bool prewarmingAllowed = thermalProtection().level < 1 || thermalProtection().preparationRestored;
    const bool hybrid = active.motion == DisplayMotionRendering::hybrid;
    if (workloadMode() == RenderingWorkloadMode::dedicated) {
        scene.prewarming = scene.prewarming && prewarmingAllowed;
        scene.frameInterpolation = hybrid;
    } else {
        const auto& shared = sharedRenderingSettings();
        // On a shared laptop prewarming is off unless the custom fine tuning names it. Naming it
        // is not enough: the resulting scene value must be on and the heat check must pass as
        // well.
        const bool explicitPrewarming = shared && shared->fineTuning && shared->fineTuning->prewarming.has_value();
        scene.prewarming = explicitPrewarming && scene.prewarming && prewarmingAllowed;
        scene.frameInterpolation = hybrid && workloadBudget_.usesCustomRendering;
    }
    return scene;
}

FluidFieldDetail ProfessionalOutputController::effectiveFluidDetail() const
{
    const auto active = activeRenderingSettings();
    if (startsAtEconomy(active)) return FluidFieldDetail::low;
    const FluidFieldDetail chosen = velorama::fluidDetail(active);
    if (!active.protectPerformance) return chosen;
    // Takes one enumerator off per protection level and stops at 0: value 3 at level 2 gives 1,
    // and value 1 at level 2 gives 0. This needs the enumerators to run from the lightest upwards
    // without gaps.
    return FluidFieldDetail(std::max(0, int(chosen) - detailProtection_.level));
}

bool ProfessionalOutputController::isLaptopPreviewPaused() const
{
    // A paused preview counts only beside a visible stage; without one the preview may be the sole
    // view of the show.
    return workloadMode() == RenderingWorkloadMode::sharedLaptop && laptopPreviewRefresh() == LaptopPreviewRefresh::paused &&
           hasVisibleStageSurface();
}

std::string ProfessionalOutputController::frameRateTargetLabel() const
{
    // The hybrid label promises generated frames, so it shows only while our
    // interpolator can make them on this renderer.
    if (activeRenderingSettings().motion == DisplayMotionRendering::hybrid && renderer_ &&
        !renderer_->frameInterpolationFailed() && renderer_->supportsFrameInterpolation())
        return localized("Frame interpolation · 30 real / ") + std::to_string(targetFrameRate()) +
               localized(" presented target");
    return std::to_string(targetFrameRate()) + localized(" FPS target");
}

std::string ProfessionalOutputController::internalResolutionLabel() const
{
    const int internal = resolvedInternalHeight();
    const int output = outputSize().height;
    // An internal height equal to or above the output takes the native label, which names the
    // output height. A smaller one shows both, such as 1080p → 2160p.
    if (internal < output) {
        const std::string word = internalRenderResolution() != InternalRenderResolutionPreference::automatic
                                     ? localized("FIXED")
                                     : localized("AUTO");
        return word + " " + std::to_string(internal) + "p → " + std::to_string(output) + "p";
    }
    return localizedWith("NATIVE %@p", std::to_string(output));
}

void ProfessionalOutputController::recordPresentation(bool isStage, double presentedTime, double submissionTime)
{
    if (isStage != hasVisibleStageSurface()) return;
    frameTrace_.recordPresentation(presentedTime, submissionTime);
    measuredPresentedFPS_.set(frameTrace_.presentedFPS());
    measuredRealFPS_.set(frameTrace_.realFPS());
}

// Surfaces

void ProfessionalOutputController::registerSurface(const std::shared_ptr<OutputPresentationSurface>& surface)
{
    // Retunes only when add reports true, whereas unregisterSurface retunes even if the surface
    // was not in the list.
    if (presentationSurfaces_.add(surface)) updateFrameScheduler();
}

void ProfessionalOutputController::unregisterSurface(const OutputPresentationSurface* surface)
{
    presentationSurfaces_.remove(surface);
    updateFrameScheduler();
}

} // namespace velorama

/*
 * Turns the settings window's reads and edits into calls on the preference document, the session's
 * audio manager, the performance controller and the injected services. Getters ask those owners at
 * call time, apart from the reduce-motion flag and the radio output list, which are kept as
 * members. Edits to the radio's output and delay take two steps: the preference is stored first,
 * then a task posted to the session's executor tells the radio to apply it. Those tasks hold a
 * weak reference to lifetime_, so they do nothing once the model is gone. The performance
 * controller may be absent, and the Display functions then fall back to default values or do
 * nothing.
 */
#include "app/settings/DirectSettingsViewModel.h"

#include "app/coordinator/AppCoordinator.h"
#include "ui/LocalizedWholeNumber.h"
#include "audio/AudioSourceManager.h"
#include "output/ProfessionalOutputController.h"
#include "platform/DefaultsStore.h"
#include "platform/Localization.h"
#include "services/DirectAnalytics.h"
#include "services/DirectRadioController.h"
#include "services/DirectUpdates.h"
#include "session/DirectPerformanceController.h"
#include "session/PerformanceSession.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace velorama::ui {

namespace {

// Both the constructor's read and setReduceMotion()'s write resolve the store here, so they agree
// on which one holds the key.
DefaultsStore& defaultsOf(const DirectSettingsServices& services)
{
    return services.defaults ? *services.defaults : DefaultsStore::standard();
}

} // namespace

// The initialisers read services_, not the parameter, which has been moved from by then. This
// relies on the declaration order in the class: services_ comes before reduceMotion_ and refresh_,
// and outputs_ before the refresh whose callback assigns it. An unset reduce-motion key counts as
// off.
DirectSettingsViewModel::DirectSettingsViewModel(DirectWorkspace& workspace, DirectSettingsServices services)
    : workspace_(workspace), services_(std::move(services)),
      reduceMotion_(defaultsOf(services_).boolValue(reduceMotionKey).value_or(false)),
      refresh_(workspace.coordinator().session().executor(),
               services_.outputReader ? services_.outputReader : RadioOutputRefresh::soundServerReader(),
               [this](std::vector<RadioOutputDevice> devices) { outputs_ = std::move(devices); })
{
    // Leaving Audio passes false and entering it passes true, so the refresh follows the selected
    // tab.
    tabSubscription_ = workspace_.settingsTab.observe([this](const Tab& tab) { refresh_.restart(tab == Tab::audio); });
    // Covers a window that opens with Audio already selected, when no tab change is there to start
    // the refresh.
    refresh_.restart(tab() == Tab::audio);
}

// The cancel runs before any member is destroyed, while outputs_ still exists for the refresh
// callback. Members then go in reverse order of declaration: lifetime_ first, then the tab
// subscription, then the refresh_ that its observer uses.
DirectSettingsViewModel::~DirectSettingsViewModel() { refresh_.cancel(); }

std::string DirectSettingsViewModel::title(Tab tab)
{
    switch (tab) {
    case Tab::general: return localized("General");
    case Tab::audio: return localized("Audio");
    case Tab::display: return localized("Display");
    }
    // Reached just for a value outside the enumeration. With no default case above, compilers can
    // warn when a new tab lacks a title.
    return {};
}

const char* DirectSettingsViewModel::symbol(Tab tab)
{
    switch (tab) {
    case Tab::general: return "gearshape";
    case Tab::audio: return "waveform";
    case Tab::display: return "display";
    }
    // Falls back to the General symbol, so callers get a usable string rather than a null pointer.
    return "gearshape";
}

// --- General -------------------------------------------------------------------

bool DirectSettingsViewModel::autoplay() const { return workspace_.preferences().value().autoplay; }

void DirectSettingsViewModel::setAutoplay(bool on)
{
    // The edit changes one field in place and leaves the rest of the document as it stands.
    workspace_.preferences().updateValue([on](DirectPreferenceDocument& document) { document.autoplay = on; });
}

// The member is updated along with the store because reduceMotion() returns the member without
// reading the store again. A change made to the key elsewhere shows up when the next model is
// built.
void DirectSettingsViewModel::setReduceMotion(bool on)
{
    reduceMotion_ = on;
    defaultsOf(services_).set(reduceMotionKey, on);
}

bool DirectSettingsViewModel::flashSafety() const
{
    // A missing output also reads as off; hasFlashSafety() tells the two cases apart.
    return services_.output && services_.output->isFlashSafetyEnabled();
}

void DirectSettingsViewModel::setFlashSafety(bool on)
{
    if (services_.output) services_.output->setFlashSafetyEnabled(on);
}

bool DirectSettingsViewModel::updatesConfigured() const
{
    return (services_.updates ? *services_.updates : DirectUpdates::shared()).isConfigured();
}

void DirectSettingsViewModel::checkForUpdates()
{
    // The callback is tested too, since calling an empty std::function throws.
    if (updatesConfigured() && services_.checkForUpdates) services_.checkForUpdates();
}

bool DirectSettingsViewModel::sharesUsage() const
{
    return (services_.analytics ? *services_.analytics : DirectAnalytics::shared()).isEnabled.get();
}

void DirectSettingsViewModel::setSharesUsage(bool on)
{
    (services_.analytics ? *services_.analytics : DirectAnalytics::shared()).setSharingEnabled(on);
}

bool DirectSettingsViewModel::hasPrivacyPolicy() const
{
    // Searching backwards from position 0 can match just at the start, so this is a prefix test,
    // and it is case-sensitive. The prefix is 8 characters long, so the bare scheme fails and at
    // least one more character is needed. An empty openPage also counts as no policy.
    return services_.privacyPolicyURL.rfind("https://", 0) == 0 && services_.privacyPolicyURL.size() > 8 &&
           services_.openPage;
}

void DirectSettingsViewModel::openPrivacyPolicy()
{
    if (hasPrivacyPolicy()) services_.openPage(services_.privacyPolicyURL);
}

// --- Audio -----------------------------------------------------------------------

bool DirectSettingsViewModel::automaticRecovery() const { return workspace_.preferences().value().automaticRecovery; }

void DirectSettingsViewModel::setAutomaticRecovery(bool on)
{
    workspace_.preferences().updateValue(
        [on](DirectPreferenceDocument& document) { document.automaticRecovery = on; });
}

std::vector<DirectSettingsViewModel::OutputRow> DirectSettingsViewModel::outputRows() const
{
    // The two extra places are for the default row and a possible disconnected row: with two
    // devices and a stored UID that matches neither, the result has four rows.
    std::vector<OutputRow> rows;
    rows.reserve(outputs_.size() + 2);
    rows.push_back({defaultOutputTitle(), ""});
    for (const auto& device : outputs_) rows.push_back({device.name, device.uid});
    const auto& stored = workspace_.preferences().value().radioOutputUID;
    // The extra row carries the stored UID as its value, so selectedOutput() still matches a row.
    // An empty device list matches nothing, so a stored choice is listed this way until the first
    // refresh delivers.
    if (stored && std::none_of(outputs_.begin(), outputs_.end(),
                               [&](const RadioOutputDevice& device) { return device.uid == *stored; }))
        rows.push_back({disconnectedOutputTitle(), *stored});
    return rows;
}

std::string DirectSettingsViewModel::selectedOutput() const
{
    return workspace_.preferences().value().radioOutputUID.value_or("");
}

void DirectSettingsViewModel::chooseOutput(const std::string& value)
{
    workspace_.preferences().updateValue([&](DirectPreferenceDocument& document) {
        // The default is stored as no value rather than as an empty string, the reverse of the
        // mapping in selectedOutput().
        document.radioOutputUID = value.empty() ? std::nullopt : std::optional<std::string>(value);
    });
    // The picker does not wait for the stream to move.
    MainExecutor& executor = workspace_.coordinator().session().executor();
    DirectRadioController* radio = &workspace_.radio();
    // The task captures the radio and a weak reference instead of this. The workspace outlives the
    // model, so an unexpired reference means the radio can still be reached. If the window closes
    // first, the call is skipped, but the choice is already stored.
    std::weak_ptr<int> alive = lifetime_;
    executor.post([radio, alive] {
        if (!alive.expired()) radio->applyPlaybackOptions();
    });
}

const std::optional<std::string>& DirectSettingsViewModel::playbackIssue() const
{
    return workspace_.radio().playbackIssue.get();
}

bool DirectSettingsViewModel::autoLevel() const
{
    return workspace_.coordinator().session().audioSourceManager().tuning().autoLevelEnabled();
}

void DirectSettingsViewModel::setAutoLevel(bool on)
{
    workspace_.coordinator().session().audioSourceManager().tuning().updateAutoLevelEnabled(on);
}

double DirectSettingsViewModel::gain() const
{
    return workspace_.coordinator().session().audioSourceManager().tuning().analysisGainDecibels();
}

void DirectSettingsViewModel::setGain(double decibels)
{
    // The value goes on as given; minimumGain and maximumGain are not applied here.
    workspace_.coordinator().session().audioSourceManager().updateAnalysisGain(decibels);
}

std::string DirectSettingsViewModel::gainText() const { return localizedWholeNumber(gain()); }

void DirectSettingsViewModel::useRecommendedAnalysis()
{
    workspace_.coordinator().session().audioSourceManager().resetToDefaults();
}

// --- Display -------------------------------------------------------------------

double DirectSettingsViewModel::radioDelay() const
{
    return workspace_.preferences().value().radioDelayMilliseconds;
}

// setRadioDelay() tests this first, so with another source chosen the stored delay stays as it is.
bool DirectSettingsViewModel::radioDelayEnabled() const
{
    return workspace_.preferences().value().sourceID == std::string(DirectPreferenceDocument::radioSourceID);
}

void DirectSettingsViewModel::setRadioDelay(double milliseconds)
{
    // NaN must be stopped here because it would pass through both the rounding and the clamp.
    if (!radioDelayEnabled() || !std::isfinite(milliseconds)) return;
    // Rounds to the nearest step, then clamps: 123 gives 24.6, then 25, then 125; 262 gives 260,
    // then 250; -3 gives -5, then 0. Both limits are multiples of the step, so clamping cannot
    // leave the grid.
    const double value =
        std::clamp(std::round(milliseconds / radioDelayStep) * radioDelayStep, 0.0, maximumRadioDelay);
    // Slider movement within one step ends here: with 120 stored, 121 and 122 both round to 120,
    // so nothing is saved or posted.
    if (value == radioDelay()) return;
    workspace_.preferences().updateValue([value](DirectPreferenceDocument& d) { d.radioDelayMilliseconds = value; });
    // The slider does not wait for the stream to take the new delay.
    MainExecutor& executor = workspace_.coordinator().session().executor();
    DirectRadioController* radio = &workspace_.radio();
    // Same guard as in chooseOutput(): the task is dropped if the model has gone.
    std::weak_ptr<int> alive = lifetime_;
    executor.post([radio, alive] {
        if (!alive.expired()) radio->applyPlaybackOptions();
    });
}

std::string DirectSettingsViewModel::radioDelayText() const
{
    const double delay = radioDelay();
    char text[32];
    // Converting NaN or infinity to an integer is undefined, so those show as 0. Fractions are
    // cut, not rounded: 12.9 reads as 12. The buffer has room for any 64-bit integer.
    std::snprintf(text, sizeof text, "%lld", std::isfinite(delay) ? (long long)std::trunc(delay) : 0LL);
    return text + localized(" ms");
}

bool DirectSettingsViewModel::sharing() const
{
    DirectPerformanceController* performance = workspace_.performance();
    return performance && performance->output().workloadMode() == RenderingWorkloadMode::sharedLaptop;
}

void DirectSettingsViewModel::useRecommendedRendering()
{
    if (DirectPerformanceController* performance = workspace_.performance()) performance->resetSharingRenderingSettings();
}

DisplayRenderingSettings DirectSettingsViewModel::renderingSettings() const
{
    DirectPerformanceController* performance = workspace_.performance();
    // Without a controller this returns default settings; a setter that edits them has no effect,
    // because applyRenderingSettings() tests for the controller as well.
    return performance ? performance->output().activeRenderingSettings() : DisplayRenderingSettings{};
}

void DirectSettingsViewModel::applyRenderingSettings(const DisplayRenderingSettings& settings)
{
    if (DirectPerformanceController* performance = workspace_.performance())
        performance->applyRenderingSettings(settings);
}

// Copies the settings in force, changes one field and writes the whole set back, because a write
// replaces everything. Starting from a fresh DisplayRenderingSettings would reset the other
// choices. The two setters below work the same way.
void DirectSettingsViewModel::setMotion(DisplayMotionRendering motion)
{
    auto settings = renderingSettings();
    settings.motion = motion;
    applyRenderingSettings(settings);
}

void DirectSettingsViewModel::setHdrEnabled(bool on)
{
    auto settings = renderingSettings();
    settings.hdrEnabled = on;
    applyRenderingSettings(settings);
}

void DirectSettingsViewModel::setProtectPerformance(bool on)
{
    auto settings = renderingSettings();
    settings.protectPerformance = on;
    applyRenderingSettings(settings);
}

std::string DirectSettingsViewModel::renderingSummary() const
{
    DirectPerformanceController* performance = workspace_.performance();
    return performance ? performance->output().renderingSummary() : localized("Preparing renderer");
}

// The callbacks capture this and a raw output pointer, so the result must not be used after the
// model or the performance controller has gone. Without a controller the inputs come back
// default-constructed, with no callbacks assigned here.
DisplayRenderingControlsInputs DirectSettingsViewModel::renderingControlsInputs()
{
    DisplayRenderingControlsInputs inputs;
    DirectPerformanceController* performance = workspace_.performance();
    if (!performance) return inputs;
    ProfessionalOutputController* output = &performance->output();
    inputs.settings.get = [this] { return renderingSettings(); };
    inputs.settings.set = [this](const DisplayRenderingSettings& settings) { applyRenderingSettings(settings); };
    // Screens are in pixels already; without one the output assumes 1080 lines.
    const auto screen = output->stageScreen();
    inputs.detectedOutputHeight = screen ? screen->height : 1080;
    inputs.resolutionProfile = output->resolutionProfile();
    inputs.activeScene = output->effectiveSceneSettings();
    // Reads the protection state when invoked, not when built, then sets one flag and writes it
    // back. Using this and adjustPreparation in turn therefore keeps both flags set.
    inputs.adjustParticles = [output] {
        auto protection = output->thermalProtection();
        protection.particlesRestored = true;
        output->setThermalProtection(protection);
    };
    inputs.adjustPreparation = [output] {
        auto protection = output->thermalProtection();
        protection.preparationRestored = true;
        output->setThermalProtection(protection);
    };
    inputs.showsRestoreSuggestedSettings = !sharing();
    return inputs;
}

std::string DirectSettingsViewModel::motionTitle(DisplayMotionRendering motion)
{
    switch (motion) {
    case DisplayMotionRendering::suggested: return localized("Suggested default · 60 FPS");
    case DisplayMotionRendering::fps30: return localized("30 FPS");
    case DisplayMotionRendering::hybrid: return localized("Hybrid · Experimental");
    case DisplayMotionRendering::fps60: return localized("60 FPS");
    }
    // Reached just for a value outside the enumeration.
    return {};
}

// --- Texts -----------------------------------------------------------------------

std::string DirectSettingsViewModel::playbackCaption()
{
    return localized("Your music and look selections are remembered. Radio waits for Play unless you enable "
                     "automatic playback.");
}

std::string DirectSettingsViewModel::reduceMotionCaption()
{
    return localized("Also follows this computer’s Reduce Motion setting. This changes interface transitions, not "
                     "the selected visualization.");
}

// The wording states exactly what is sent and when the session number changes, so a change to the
// analytics signals needs a matching change here.
std::string DirectSettingsViewModel::usageCaption()
{
    return localized("When on, Velorama sends two anonymous signals: that the workspace is ready, and the name of "
                     "each visualization you select. Each carries this build’s identifier, a session number that "
                     "changes every time sharing is turned on, and the time. Nothing identifies you.");
}

std::string DirectSettingsViewModel::updatesCaption()
{
    return localized("Automatic updates aren’t configured for this build.");
}

std::string DirectSettingsViewModel::outputCaption()
{
    return localized("Changes only Velorama’s radio playback. Other apps keep their output settings.");
}

// Matches setGain(), which goes to the audio source manager and leaves the radio alone.
std::string DirectSettingsViewModel::gainCaption()
{
    return localized("Analysis gain changes how the visuals hear music. Radio volume controls what you hear.");
}

std::string DirectSettingsViewModel::defaultOutputTitle() { return localized("This computer’s default output"); }

std::string DirectSettingsViewModel::disconnectedOutputTitle() { return localized("Selected output disconnected"); }

std::string DirectSettingsViewModel::radioDelayCaption()
{
    return localized("Delay radio sound to match a slower TV or projector. Zero adds no delay. Applies only to radio "
                     "playback.");
}

// Passes an explicit key beside the English text, whereas localized() is given the text alone.
// Keep the key unchanged when rewording the sentence.
std::string DirectSettingsViewModel::sharingRecommendation()
{
    return localizedKey("direct.rendering.sharingRecommendation",
                        "While this laptop is shared, the suggested rendering keeps the show smooth and leaves room "
                        "for your other apps.");
}

std::string DirectSettingsViewModel::useRecommendedRenderingTitle()
{
    return localizedKey("direct.rendering.useRecommended", "Use Suggested Rendering");
}

} // namespace velorama::ui

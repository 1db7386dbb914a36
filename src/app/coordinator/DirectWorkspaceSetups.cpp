// Performance setups: capture from the running show, apply back onto it, the
// user's named setups and the debounced "Last session" checkpoint.

#include "app/coordinator/DirectWorkspace.h"

#include "app/coordinator/AppCoordinator.h"
#include "services/DirectRadioController.h"
#include "control/DirectControlBridge.h"
#include "model/catalog/VisualSystemCatalog.h"
#include "output/OutputDisplayPreference.h"
#include "platform/UnicodeText.h"
#include "session/PerformanceSession.h"
#include "session/VisualSystemControlName.h"


#include <cmath>
#include <unordered_set>

namespace velorama {

namespace {

// Worlds a setup's texts name, in order, resolved loosely and kept only when
// the catalogue knows them.
std::optional<VisualSystemID> catalogueWorld(std::string_view text)
{
    auto world = visualSystemIDForControlName(text);
    // A name that resolves to an ID without a catalogue descriptor is dropped like an unknown one,
    // so callers only get worlds they can look up.
    if (!world || !VisualSystemCatalog::descriptor(*world)) return std::nullopt;
    return world;
}

// Gives applySetup and applyPresets the whole catalogue to walk, so worlds a setup does not
// mention are set too.
std::vector<VisualSystemID> catalogueOrder()
{
    std::vector<VisualSystemID> worlds;
    for (const auto& descriptor : VisualSystemCatalog::orderedDescriptors()) worlds.push_back(descriptor.id);
    return worlds;
}

} // namespace

std::string DirectWorkspace::trimmedSetupName(std::string_view name)
{
    // Trimming comes first, so leading blanks do not use up the limit, and cutting by graphemes
    // keeps a combined character whole. A name of blanks alone becomes empty.
    return firstGraphemes(trimmedWhitespace(name), setupNameLimit);
}

// Reads the running show without changing it, for named setups and the last session alike. Each
// capture gets its own random ID, even under a repeated name.
DirectSetup DirectWorkspace::captureSetup(const std::string& name) const
{
    auto& session = coordinator_.session();
    auto& interface = session.interface();
    const auto& liveSet = session.liveSet();
    const auto& document = preferences_.value();
    const VisualSystemID active = interface.activeVisualSystemID.get();

    DirectSetup setup;
    setup.id = Uuid::random();
    setup.name = name;
    setup.sourceID = document.sourceID;
    setup.station = document.station;
    setup.visualID = active.rawValue();
    if (const auto look = coordinator_.livePresetDocument(active)) setup.savedLookID = look->id;

    const auto& manual = session.manualVisualParameters();
    for (const auto& descriptor : VisualSystemCatalog::parameterDescriptors(active)) {
        const auto value = manual.find(descriptor.id);
        // A parameter without a manual value is stored at its default, so the setup holds a value
        // for each parameter of the active world.
        setup.parameters[descriptor.id] = value != manual.end() ? value->second : descriptor.defaultValue;
    }

    const auto& enabled = liveSet.enabledVisualSystemIDs.get();
    // The rotation keeps disabled worlds too, so their places survive: the order A, B, C with B
    // off gives rotation A, B, C and excluded B.
    for (const auto& world : liveSet.orderedVisualSystemIDs.get()) {
        setup.rotation.push_back(world.rawValue());
        if (!enabled.count(world)) setup.excluded.push_back(world.rawValue());
    }
    for (const auto& [world, look] : liveSet.selectedPresetIDs.get()) setup.presets[world.rawValue()] = look;

    setup.energy = interface.sceneMotion.get();
    setup.automatic = interface.autoModeEnabled.get();
    setup.interval = session.autoChangeIntervalSeconds();
    setup.autoStyle = interface.autoStyle.get();
    setup.display = coordinator_.audienceDisplay()
                        ? coordinator_.audienceDisplay()->outputDisplayPreference.get().storedValue()
                        : OutputDisplayPreference::automatic().storedValue();
    setup.midiSource = document.midiSourceID;
    setup.midiProfileID = controls_->mappings().profileID;
    return setup;
}

// Applies the show at once but only records the source and station in the preferences; the callers
// switch the music. Presets go before the world, because applyWorld lays the saved look and
// parameters over what applyPresets has set.
void DirectWorkspace::applySetup(const DirectSetup& setup)
{
    auto& session = coordinator_.session();
    applyRotation(setup);

    const std::unordered_set<std::string> excluded(setup.excluded.begin(), setup.excluded.end());
    const auto worlds = catalogueOrder();
    // Worlds are switched on before others go off. With only A on and a setup that keeps only B,
    // turning A off first would leave no world enabled in between.
    for (const auto& world : worlds)
        if (!excluded.count(world.rawValue())) session.setVisualSystemEnabled(world, true);
    for (const auto& world : worlds)
        if (excluded.count(world.rawValue())) session.setVisualSystemEnabled(world, false);

    applyPresets(setup);
    applyWorld(setup);

    controls_->setIntensity(setup.energy, false);
    session.applyAutoChangeInterval(setup.interval);
    session.setAutoStyle(setup.autoStyle);
    session.setAutoModeEnabled(setup.automatic);
    if (auto* display = coordinator_.audienceDisplay())
        display->chooseOutputDisplay(OutputDisplayPreference::fromStoredValue(setup.display));
    controls_->selectMIDISource(setup.midiSource);
    preferences_.updateValue([&](DirectPreferenceDocument& document) { document.sourceID = setup.sourceID; });
    preferences_.updateValue([&](DirectPreferenceDocument& document) { document.station = setup.station; });
}

void DirectWorkspace::applyRotation(const DirectSetup& setup)
{
    auto& liveSet = coordinator_.session().liveSet();
    std::vector<VisualSystemID> listed;
    for (const auto& text : setup.rotation)
        if (auto world = catalogueWorld(text)) listed.push_back(*world);
    // Each world in turn, from the last, goes before whatever heads the order
    // now, so the listed worlds end up first in the listed order.
    for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
        const auto& order = liveSet.orderedVisualSystemIDs.get();
        if (order.empty()) break;
        const VisualSystemID first = order.front();
        // With the live order A, B, C, D and C, B listed, B moves before A, giving B, A, C, D,
        // then C moves before B, giving C, B, A, D. Unlisted worlds keep their relative order
        // behind.
        liveSet.move(*it, first);
    }
}

void DirectWorkspace::applyPresets(const DirectSetup& setup)
{
    auto& session = coordinator_.session();
    const auto looks = coordinator_.savedLooks();
    for (const auto& world : catalogueOrder()) {
        std::optional<Uuid> lookID;
        std::optional<VisualParameterValues> parameters;
        if (const auto preset = setup.presets.find(world.rawValue()); preset != setup.presets.end()) {
            for (const auto& look : looks) {
                // The ID alone is not enough: a look whose primary world is another one is passed
                // over. Without a match both optionals stay empty, and the session is still called
                // for this world.
                if (look.id != preset->second || AppCoordinator::primaryVisualSystemID(look) != world) continue;
                lookID = look.id;
                parameters = AppCoordinator::worldLayerParameters(look, world);
                break;
            }
        }
        session.applyPreset(lookID, parameters, world, false);
    }
}

void DirectWorkspace::applyWorld(const DirectSetup& setup)
{
    const auto world = catalogueWorld(setup.visualID);
    // An unknown world ends the step here, so the setup's saved look and parameters are not put
    // onto whatever world is showing.
    if (!world) return;
    auto& session = coordinator_.session();
    coordinator_.selectWorld(*world);

    // If the look is no longer among the saved ones, nothing is applied here and the parameters
    // below still follow.
    if (setup.savedLookID) {
        for (const auto& look : coordinator_.savedLooks()) {
            if (look.id != *setup.savedLookID) continue;
            coordinator_.applySavedLookAsPreset(look, *world);
            break;
        }
    }

    // The session takes a parameter only while the composition is editable.
    for (const auto& descriptor : VisualSystemCatalog::parameterDescriptors(*world)) {
        const auto stored = setup.parameters.find(descriptor.id);
        // A parameter that is missing from the setup, or stored as NaN or infinity, keeps its
        // present value.
        if (stored == setup.parameters.end() || !std::isfinite(stored->second)) continue;
        const auto& manual = session.manualVisualParameters();
        const auto current = manual.find(descriptor.id);
        const double now = current != manual.end() ? current->second : descriptor.defaultValue;
        // Values already in place are skipped, so a setup that matches the current picture never
        // reaches createCustomVisual and leaves a built-in composition as it is.
        if (std::abs(stored->second - now) <= parameterTolerance) continue;
        // Only the first call makes a variation of a built-in composition.
        coordinator_.createCustomVisual();
        session.setVisualParameter(descriptor.id, stored->second);
    }
}

void DirectWorkspace::saveSetup(const std::string& name)
{
    const std::string trimmed = trimmedSetupName(name);
    // A name that trims to nothing stores no setup. Equal names are not merged; each save appends
    // another entry.
    if (trimmed.empty()) return;
    DirectSetup setup = captureSetup(trimmed);
    preferences_.updateValue([&](DirectPreferenceDocument& document) { document.setups.push_back(std::move(setup)); });
}

void DirectWorkspace::loadSetup(const DirectSetup& given, Done done)
{
    // The setup is applied only once the radio has stopped. It is captured by copy, because the
    // caller's reference may not last until that completion runs.
    radio_->stop(guarded([this, setup = given, done] {
        applySetup(setup);
        // Each way out below ends in this completion, so a load schedules a checkpoint and reports
        // back whichever source it ends with.
        auto finishLoad = guarded([this, done] {
            scheduleCheckpoint();
            if (done) done();
        });
        if (setup.sourceID && *setup.sourceID != DirectPreferenceDocument::radioSourceID) {
            const auto& available = coordinator_.session().audioSourceManager().sources();
            const auto found = std::find_if(available.begin(), available.end(), [&](const AudioSourceDescriptor& s) {
                return s.id == *setup.sourceID;
            });
            // A source that is not available now does not fail the load: the show is already
            // applied and the music stays stopped.
            if (found == available.end()) return finishLoad();
            return radio_->selectAudioSource(*found, finishLoad);
        }
        radio_->selectStation(setup.station);
        finishLoad();
    }));
}

void DirectWorkspace::scheduleCheckpoint()
{
    // Outside the span between start and finishShutdown no checkpoint is scheduled, so a
    // half-prepared show cannot replace the stored last session.
    if (!prepared_.get()) return;
    // The new task takes the place of the one held before, which is what debounces the checkpoint.
    // shutdown cancels it and stores the session directly.
    checkpointTask_ = executor().schedule(checkpointDelaySeconds, guarded([this] { storeLastSession(); }));
}

} // namespace velorama

// The performer's parameter values of the active world, live-set presets and
// the restart of one media layer.

#include "session/PerformanceSession.h"

#include "model/catalog/VisualSystemCatalog.h"

#include <algorithm>
#include <cmath>

namespace velorama {

// Only a user's own document may be edited; the built-in ones stay as shipped.
std::optional<VisualParameterValues> PerformanceSession::editedParameters(const std::string& key, double value)
{
    // Checked before the clamp because std::clamp hands a NaN straight back. Infinities are
    // refused here too, rather than becoming 0 or 1.
    if (!std::isfinite(value)) return std::nullopt;
    if (compositionController_.document().origin != VisualDocumentOrigin::user) {
        logSemantic("STANDARD VISUAL EDIT REJECTED " + state_.activeVisualSystemID.rawValue());
        return std::nullopt;
    }
    VisualParameterValues parameters = manualVisualParameters_.get();
    const double clamped = std::clamp(value, 0.0, 1.0);
    parameters[key] = clamped;
    // The manual map keeps the whole edited set, while the state below receives just the one key.
    // Its other keys may hold modulated values from the last evaluateModulation, and copying the
    // whole manual map over them would drop those until the next evaluation.
    setManualVisualParameters(parameters);
    mutateState([&](PerformanceSessionState& s) { s.modulation.visualParameters[key] = clamped; });
    return parameters;
}

// Replaces both the manual values and the values in the state as a whole, so keys absent from the
// new map disappear, unlike the single-key edit in editedParameters.
void PerformanceSession::applyManualParameters(VisualParameterValues parameters)
{
    setManualVisualParameters(parameters);
    mutateState([&](PerformanceSessionState& s) { s.modulation.visualParameters = std::move(parameters); });
}

void PerformanceSession::setVisualParameter(const std::string& key, double value)
{
    if (const auto parameters = editedParameters(key, value)) recordActiveVisualLayerChange("Adjust Visual", *parameters);
}

// Takes the same checked edit as setVisualParameter, but when a generated layer already shows the
// active world the values go to that layer directly instead of through a named "Adjust Visual"
// change.
void PerformanceSession::setVisualParameterLive(const std::string& key, double value)
{
    const auto edited = editedParameters(key, value);
    if (!edited) return;
    const VisualParameterValues& parameters = *edited;
    const auto& layers = compositionController_.document().layers;
    const bool shown = std::any_of(layers.begin(), layers.end(), [&](const VisualLayer& l) {
        return l.kind == VisualLayerKind::generated && l.visualSystemID == state_.activeVisualSystemID;
    });
    // A true shown means activeVisualLayerID finds that same kind of match, so the optional holds
    // a value. Otherwise the recorded path is needed, as it can create a layer or point an
    // existing one at the active world.
    if (shown) compositionController_.applySessionVisualToLayer(*activeVisualLayerID(), *this, parameters);
    else recordActiveVisualLayerChange("Adjust Visual", parameters);
}

void PerformanceSession::resetVisualParameters(bool recordChange)
{
    const VisualParameterValues defaults = VisualSystemCatalog::defaultParameters(state_.activeVisualSystemID);
    applyManualParameters(defaults);
    modulationEngine_.reset();
    if (recordChange) recordActiveVisualLayerChange("Reset Visual", defaults);
    logSemantic("VISUAL PARAMETERS RESET " + state_.activeVisualSystemID.rawValue());
}

// Stores the preset's values per world, completed by the catalog. Passing no values removes the
// entry, and the world then falls back to its layer's values or the defaults. For a world that is
// not active, the stored values wait until activateVisualSystem switches to it.
void PerformanceSession::applyPreset(const std::optional<Uuid>& preset,
                                     const std::optional<VisualParameterValues>& parameters, const VisualSystemID& id,
                                     bool applyToActive)
{
    liveSet_.selectPreset(preset, id);
    if (parameters) liveSetPresetParameters_[id] = VisualSystemCatalog::resolvedParameters(id, *parameters);
    else liveSetPresetParameters_.erase(id);

    if (!applyToActive || id != state_.activeVisualSystemID) return;
    const auto stored = liveSetPresetParameters_.find(id);
    applyManualParameters(stored != liveSetPresetParameters_.end() ? stored->second
                                                                    : VisualSystemCatalog::defaultParameters(id));
    publishInterface(true);
}

void PerformanceSession::retainExistingPresets(const std::unordered_set<Uuid>& existing)
{
    liveSet_.retainPresets(existing);
    // Runs after liveSet_ has dropped its vanished presets, because a world's values are kept
    // exactly when it still has a selected preset there.
    std::erase_if(liveSetPresetParameters_, [&](const auto& entry) { return !liveSet_.selectedPresetID(entry.first); });
}

void PerformanceSession::restartMediaLayerPlayback(const Uuid& layer, double rate)
{
    const double t = now();
    mutateState([&](PerformanceSessionState& s) { s.mediaPlaybackControls[layer] = MediaPlaybackControlState::fresh(t, rate); });
}

} // namespace velorama

// The active world, its parameters, the composition layer that shows it,
// modulation and the media playback controls.

#include "session/PerformanceSession.h"

#include "model/catalog/VisualSystemCatalog.h"

#include <algorithm>
#include <cmath>

namespace velorama {

// Makes a world the active one and picks its parameter values. It may be called with the world
// already active: the values are then chosen again, but no transition starts and the queue and the
// deadline stay as they are. An id the catalog does not know changes nothing.
void PerformanceSession::activateVisualSystem(const VisualSystemID& id, VisualTransitionKind kind, double duration,
                                              float revealPoint)
{
    if (!VisualSystemCatalog::descriptor(id)) return;
    const bool changing = id != state_.activeVisualSystemID;
    if (changing && queuedNextVisualID_.get()) clearQueuedNextVisual();

    const auto& layers = compositionController_.document().layers;
    const auto generated = std::find_if(layers.begin(), layers.end(),
                                        [](const VisualLayer& l) { return l.kind == VisualLayerKind::generated; });
    // The values come from the first source that applies: the live-set preset, the first generated
    // layer if it shows this world, then the defaults. The preset counts just on a real change, so
    // activating the current world again goes back to the layer's values.
    if (const auto preset = liveSetPresetParameters_.find(id); changing && preset != liveSetPresetParameters_.end()) {
        setManualVisualParameters(preset->second);
    } else if (generated != layers.end() && generated->visualSystemID == id) {
        setManualVisualParameters(VisualSystemCatalog::resolvedParameters(id, generated->visualParameters));
    } else {
        setManualVisualParameters(VisualSystemCatalog::defaultParameters(id));
    }

    // The id, plan and sequence change in one mutation, so the new world is not published with the
    // previous transition's plan.
    mutateState([&](PerformanceSessionState& s) {
        s.activeVisualSystemID = id;
        if (changing) {
            s.transitionPlan = VisualTransitionPlan{kind, duration, revealPoint};
            s.transitionSequence += 1;
        }
    });
    // The interval starts over after any change of world, whether chosen by hand or by the
    // director, so an automatic change does not follow right on a manual one.
    if (changing) rearmAutomaticChange();
    mutateState([&](PerformanceSessionState& s) { s.modulation.visualParameters = manualVisualParameters_.get(); });
    publishInterface(true);
}

void PerformanceSession::resetMediaPlayback(const VisualDocument& document)
{
    const double t = now();
    // Built from nothing, so the controls of layers that are no longer in the document disappear.
    // One shared start time keeps the animated images and videos in step.
    std::map<Uuid, MediaPlaybackControlState> controls;
    for (const auto& layer : document.layers) {
        if (layer.kind != VisualLayerKind::animatedImage && layer.kind != VisualLayerKind::video) continue;
        controls[layer.id] = MediaPlaybackControlState::fresh(t, layer.playbackRate);
    }
    mutateState([&](PerformanceSessionState& s) { s.mediaPlaybackControls = std::move(controls); });
}

// --- Modulation -------------------------------------------------------------------

double PerformanceSession::modulationTimeStep(double from, double to)
{
    // Limits the step when timestamps jump. Equal or backward times give 1/240 s, and a pause of 3
    // s counts as 0.25 s, so modulation does not leap after a gap.
    return std::clamp(to - from, 1.0 / 240.0, 0.25);
}

// Lays the engine's values over the manual ones, so a parameter without modulation keeps its
// manual value. Manual values of 0.2 and 0.5 with an output of 0.8 for the second give 0.2 and
// 0.8.
ModulationOutput PerformanceSession::mergedModulation(const VisualParameterValues& manual, ModulationOutput output)
{
    VisualParameterValues parameters = manual;
    for (auto& [key, value] : output.visualParameters) parameters[key] = value;
    output.visualParameters = std::move(parameters);
    return output;
}

void PerformanceSession::evaluateModulation(double timestamp)
{
    const double deltaTime = modulationTimeStep(lastModulationInstant_, timestamp);
    const auto baseLayers = baseLayerProperties();
    // The base is the performer's own values, not state_.modulation. Starting from the merged
    // result would feed the modulation back into itself frame after frame.
    const VisualParameterValues& manual = manualVisualParameters_.get();
    const ModulationEvaluationContext context{
        .audio = state_.audio,
        .clock = state_.clock,
        .semanticEvent = pendingSemanticEvent_,
        .midiValues = state_.midiControlValues,
        .oscValues = state_.oscControlValues,
        .baseGlobalIntensity = double(state_.intensity),
        .baseVisualParameters = manual,
        .baseLayerProperties = baseLayers,
        .deltaTime = deltaTime,
        .time = timestamp - modulationOrigin_,
    };
    ModulationOutput output = modulationEngine_.evaluate(compositionController_.document().modulation, context);

    mutateState([&](PerformanceSessionState& s) { s.modulation = mergedModulation(manual, std::move(output)); });
    // Cleared after the evaluation, so one event acts on one frame of modulation.
    pendingSemanticEvent_.reset();
    lastModulationInstant_ = timestamp;
}

// Gives the unmodulated value for each property name a modulation may address. Some names overlap:
// "rotation" and "rotationDegrees" carry the same number, and "scale" is the mean of both axes, so
// scales of 1 and 2 give 1.5.
std::map<std::string, double> PerformanceSession::layerModulationBase(const VisualLayer& layer)
{
    const LayerTransform& t = layer.transform;
    return {
        {"positionX", t.positionX},
        {"positionY", t.positionY},
        {"scale", (t.scaleX + t.scaleY) / 2.0},
        {"scaleX", t.scaleX},
        {"scaleY", t.scaleY},
        {"rotation", t.rotationDegrees},
        {"rotationDegrees", t.rotationDegrees},
        {"opacity", t.opacity},
        {"playbackRate", layer.playbackRate},
    };
}

std::map<Uuid, std::map<std::string, double>> PerformanceSession::baseLayerProperties() const
{
    std::map<Uuid, std::map<std::string, double>> bases;
    for (const auto& layer : compositionController_.document().layers) bases[layer.id] = layerModulationBase(layer);
    return bases;
}

// --- The composition layer of the active world ---------------------------------------

std::optional<Uuid> PerformanceSession::activeVisualLayerID() const
{
    // Remembered as a fallback for when no generated layer shows the active world. The caller may
    // then get a layer that shows another world, which applyActiveVisualToLayer repoints.
    std::optional<Uuid> firstGenerated;
    for (const auto& layer : compositionController_.document().layers) {
        if (layer.kind != VisualLayerKind::generated) continue;
        if (layer.visualSystemID == state_.activeVisualSystemID) return layer.id;
        if (!firstGenerated) firstGenerated = layer.id;
    }
    return firstGenerated;
}

// Writes the active world and the given values into its layer as one named change. If the document
// has no generated layer, one is set up first. A locked layer is left as it is, yet its id is
// still returned, so the id does not prove that anything was written.
Uuid PerformanceSession::recordActiveVisualLayerChange(const std::string& name, const VisualParameterValues& parameters)
{
    const std::optional<Uuid> found = activeVisualLayerID();
    const Uuid id = found ? *found : compositionController_.setGeneratedVisualSystem(state_.activeVisualSystemID);
    // Looked up after the call that may create the layer, so the search and the index below refer
    // to the document as it now stands.
    const auto& layers = compositionController_.document().layers;
    const auto it = std::find_if(layers.begin(), layers.end(), [&](const VisualLayer& l) { return l.id == id; });
    if (it != layers.end() && !it->isLocked) {
        compositionController_.updateLayerAtIndex(name, size_t(it - layers.begin()), [&](VisualLayer& layer) {
            applyActiveVisualToLayer(layer, parameters);
        });
    }
    return id;
}

void PerformanceSession::applyActiveVisualToLayer(VisualLayer& layer, const VisualParameterValues& parameters) const
{
    // Media belongs to the world it was set for, so it is dropped when the layer moves to another
    // world and kept when just the parameters change. The parameters are replaced as a whole in
    // both cases.
    if (layer.visualSystemID != state_.activeVisualSystemID) {
        layer.visualSystemID = state_.activeVisualSystemID;
        layer.media.reset();
    }
    layer.visualParameters = parameters;
}

} // namespace velorama

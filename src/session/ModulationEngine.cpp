/*
 * Turns modulation mappings into one frame's output values. Each enabled mapping goes through the
 * same steps: a raw value is read from the context, shaped into a goal, approached by smoothing,
 * then combined into the output entry of its target. Smoothed values and random states live in
 * maps keyed by mapping id, and the slots cache pointers into those maps by list position. Output
 * entries travel as map nodes between the caller's output and the engine's spares, so recycling
 * has to come before the first new value is written.
 */
#include "session/ModulationEngine.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace velorama {

namespace {

// The weighted sum of the bands and the flux that "energy" and "music" never fall below.
double weightedBandSum(const AudioFeaturesSnapshot& a)
{
    // The weights add up to 1, so inputs within 0 to 1 give a sum in the same range.
    double w = 0.12 * double(a.sub);
    w += 0.18 * double(a.bass);
    w += 0.18 * double(a.lowMid);
    w += 0.18 * double(a.mid);
    w += 0.16 * double(a.highMid);
    w += 0.12 * double(a.treble);
    w += 0.06 * double(a.spectralFlux);
    return w;
}

double bandValue(const AudioFeaturesSnapshot& a, const std::string& name)
{
    if (name == "sub") return double(a.sub);
    if (name == "bass") return double(a.bass);
    if (name == "lowMid") return double(a.lowMid);
    if (name == "mid") return double(a.mid);
    if (name == "highMid") return double(a.highMid);
    if (name == "treble") return double(a.treble);
    return 0.0;
}

double featureValue(const AudioFeaturesSnapshot& a, const std::string& name)
{
    if (name == "rms") return double(a.rms);
    if (name == "peak") return double(a.peak);
    // The cap comes after the maximum, so a stored energy above 1 is held to 1 as well.
    if (name == "energy") return std::min(1.0, std::max(weightedBandSum(a), double(a.energy)));
    if (name == "music") return std::min(1.0, std::max(weightedBandSum(a), 0.72 * double(a.rms)));
    if (name == "transient") return double(a.transient);
    if (name == "kick") return double(a.kickLikelihood);
    if (name == "flux") return double(a.spectralFlux);
    return 0.0;
}

// "<channel>:<controller>", "*" for any channel. At most 7 characters, so the
// key lives in the string's own buffer.
std::string midiKey(const ModulationSource::MidiCC& cc)
{
    // Channel 3 with controller 74 gives "3:74". A mapping without a channel gives "*:74" and
    // reads only the value stored under that literal key; no search over channels takes place.
    char buffer[8];
    char* end = buffer;
    if (cc.channel) end = std::to_chars(end, buffer + sizeof buffer, unsigned(*cc.channel)).ptr;
    else *end++ = '*';
    *end++ = ':';
    end = std::to_chars(end, buffer + sizeof buffer, unsigned(cc.controller)).ptr;
    return std::string(buffer, end);
}

double valueAt(const std::map<std::string, double>& values, const std::string& key)
{
    const auto found = values.find(key);
    return found == values.end() ? 0.0 : found->second;
}

double combined(ModulationCombineMode mode, double value, double base)
{
    switch (mode) {
    case ModulationCombineMode::override: return value;
    case ModulationCombineMode::additive: return value + base;
    case ModulationCombineMode::multiplicative: return value * base;
    }
    // Reached only for a mode outside the three cases, which then acts like override.
    return value;
}

double limited(double value, double upper)
{
    if (value <= 0.0) return 0.0;
    if (value > upper) return upper;
    return value;
}

} // namespace

double defaultLayerPropertyValue(std::string_view property)
{
    if (property == "positionX" || property == "positionY") return 0.5;
    if (property == "scale" || property == "scaleX" || property == "scaleY" || property == "opacity" ||
        property == "playbackRate")
        return 1.0;
    return 0.0;
}

ModulationOutput ModulationEngine::evaluate(std::span<const ModulationMapping> mappings,
                                            const ModulationEvaluationContext& context)
{
    ModulationOutput output;
    evaluate(mappings, context, output);
    return output;
}

void ModulationEngine::evaluate(std::span<const ModulationMapping> mappings, const ModulationEvaluationContext& context,
                                ModulationOutput& output)
{
    recycle(output);
    // Grown before the loop, since a resize inside it would invalidate the slot reference. The
    // vector never shrinks; a leftover slot does no harm because its id is compared before use.
    if (slots_.size() < mappings.size()) slots_.resize(mappings.size());
    for (size_t i = 0; i < mappings.size(); ++i) {
        const ModulationMapping& mapping = mappings[i];
        // A skipped mapping keeps its stored state: once enabled again it continues from its old
        // smoothed value, and its random sequence has not advanced meanwhile.
        if (!mapping.isEnabled) continue;
        StateSlot& slot = slots_[i];
        const double goal = mapping.shapedValue(rawValue(mapping, context, slot));
        double& smoothed = smoothedEntry(mapping, goal, slot);
        const double previous = smoothed;
        // Rising or falling is judged against the last smoothed value, not the last goal. A time
        // that is negative or not finite counts as 0, which makes the value jump.
        double tau = previous < goal ? mapping.attackSeconds : mapping.releaseSeconds;
        if (!std::isfinite(tau) || tau < 0.0) tau = 0.0;
        double k = 1.0;
        if (tau > 0.0) {
            const double dt = std::isfinite(context.deltaTime) && context.deltaTime >= 0.0 ? context.deltaTime : 0.0;
            // The exponential form makes the result independent of the frame rate. With dt equal
            // to tau, k is about 0.632, so a value at 0.2 heading for 1.0 moves to about 0.706. A
            // dt of 0 gives k = 0 and holds the value.
            k = 1.0 - std::exp(-dt / tau);
        }
        // A jump lands on the goal exactly.
        const double value = k == 1.0 ? goal : previous + (goal - previous) * k;
        smoothed = value;
        applyValue(mapping, context, value, output);
    }
}

void ModulationEngine::reset()
{
    smoothedValues_.clear();
    randomStates_.clear();
    // The slots point into the two maps just cleared, so they must be emptied together with them;
    // a stale slot would be dereferenced at the next id check.
    std::fill(slots_.begin(), slots_.end(), StateSlot{});
}

double& ModulationEngine::smoothedEntry(const ModulationMapping& mapping, double goal, StateSlot& slot)
{
    // The id comparison catches a list that was reordered or edited. The cached pointers survive
    // later insertions because std::map never moves its nodes.
    if (slot.smoothedID && *slot.smoothedID == mapping.id) return *slot.smoothed;
    // A first evaluation starts from its goal.
    const auto found = smoothedValues_.try_emplace(mapping.id, goal).first;
    slot.smoothedID = &found->first;
    slot.smoothed = &found->second;
    return found->second;
}

double ModulationEngine::sourceValue(const ModulationMapping& mapping, const ModulationEvaluationContext& context)
{
    // A throwaway slot forces the lookup by id, since no list position is known here. The random
    // state it reaches is the one evaluate uses, so a call here shifts the sequence seen by the
    // next frame.
    StateSlot uncached;
    return rawValue(mapping, context, uncached);
}

double ModulationEngine::rawValue(const ModulationMapping& mapping, const ModulationEvaluationContext& context,
                                  StateSlot& slot)
{
    using S = ModulationSource;
    const S& source = mapping.source;
    if (const auto* band = source.as<S::AudioBand>()) return bandValue(context.audio, band->name);
    if (const auto* feature = source.as<S::AudioFeature>()) return featureValue(context.audio, feature->name);
    if (source.as<S::BeatPhase>()) return context.clock.beatPhase;
    // Falls linearly over the first fifth of the beat: phase 0 gives 1, phase 0.1 gives 0.5, and
    // from 0.2 on it stays 0.
    if (source.as<S::BeatPulse>()) return std::max(0.0, 1.0 - 5.0 * context.clock.beatPhase);
    if (source.as<S::BarPhase>()) return context.clock.barPhase;
    // Without a current event the comparison is false and the source reads 0.
    if (const auto* event = source.as<S::SemanticEvent>())
        return context.semanticEvent == event->event ? 1.0 : 0.0;
    if (const auto* cc = source.as<S::MidiCC>()) return valueAt(context.midiValues, midiKey(*cc));
    if (const auto* osc = source.as<S::Osc>()) return valueAt(context.oscValues, osc->path);
    // The phase is counted in cycles, not radians, and the sine is rescaled to 0 to 1. At time 0 a
    // phase of 0.25 gives 1.0 and a phase of 0.75 gives 0.0.
    if (const auto* lfo = source.as<S::Lfo>())
        return (std::sin(2.0 * std::numbers::pi * (context.time * lfo->rate + lfo->phase)) + 1.0) / 2.0;
    if (const auto* random = source.as<S::Random>()) {
        if (!slot.randomID || *slot.randomID != mapping.id) {
            // The seed is used only when this id has no state yet; changing it later has no effect
            // until reset.
            const auto found = randomStates_.try_emplace(mapping.id, random->seed).first;
            slot.randomID = &found->first;
            slot.random = &found->second;
        }
        uint64_t& state = *slot.random;
        // Unsigned arithmetic wraps at 64 bits, which the sequence relies on. The step precedes
        // the read, so the seed itself is never the state that gets returned.
        state = state * 6364136223846793005ULL + 1ULL;
        // Dropping 11 bits leaves 53, which a double holds exactly; dividing by the largest 53-bit
        // number gives a range of 0 to 1 with both ends included.
        return double(state >> 11) / 9007199254740991.0;
    }
    return 0.0;
}

void ModulationEngine::applyValue(const ModulationMapping& mapping, const ModulationEvaluationContext& context,
                                  double value, ModulationOutput& output)
{
    using T = ModulationTarget;
    const T& target = mapping.target;
    if (target.as<T::GlobalIntensity>()) {
        const double base = output.globalIntensity.value_or(context.baseGlobalIntensity);
        // The limit applies after every mapping, not once at the end, so list order matters. For a
        // parameter limited to 1, 0.8 plus 0.5 is stored as 1.0, and a following multiplication by
        // 0.5 gives 0.5 rather than 0.65.
        output.globalIntensity = limited(combined(mapping.combineMode, value, base), 1.25);
    } else if (const auto* parameter = target.as<T::VisualParameter>()) {
        bool added = false;
        double& slot = entry(output.visualParameters, parameter->name, added);
        if (added) {
            // The base is read only when the entry is new this frame; otherwise the slot already
            // holds the result of an earlier mapping. Recycled entries still carry an old number,
            // so a new one must be overwritten here.
            const auto base = context.baseVisualParameters.find(parameter->name);
            slot = base == context.baseVisualParameters.end() ? 0.5 : base->second;
        }
        slot = limited(combined(mapping.combineMode, value, slot), 1.0);
    } else if (const auto* property = target.as<T::LayerProperty>()) {
        bool added = false;
        double& slot = entry(layerEntry(output.layerProperties, property->layerID), property->property, added);
        if (added) {
            slot = defaultLayerPropertyValue(property->property);
            if (const auto layer = context.baseLayerProperties.find(property->layerID);
                layer != context.baseLayerProperties.end()) {
                if (const auto base = layer->second.find(property->property); base != layer->second.end())
                    slot = base->second;
            }
        }
        // Layer properties are not limited. A multiplicative mapping on a property whose base is 0
        // stays at 0.
        slot = combined(mapping.combineMode, value, slot);
    }
}

// ---- Reuse of output entries.

void ModulationEngine::recycle(ModulationOutput& output)
{
    output.globalIntensity.reset();
    auto& parameters = output.visualParameters;
    while (!parameters.empty()) spareValues_.insert(parameters.extract(parameters.begin()));
    // Layers are emptied before they are stored, so a spare layer holds no values and can take any
    // id.
    auto& layers = output.layerProperties;
    while (!layers.empty()) {
        auto layer = layers.extract(layers.begin());
        Values& values = layer.mapped();
        while (!values.empty()) spareValues_.insert(values.extract(values.begin()));
        spareLayers_.insert(std::move(layer));  // a layer already spare is dropped
    }
}

double& ModulationEngine::entry(Values& values, const std::string& key, bool& added)
{
    if (const auto found = values.find(key); found != values.end()) {
        added = false;
        return found->second;
    }
    added = true;
    // A spare with the same name comes first because its key needs no rewriting. Otherwise any
    // spare is renamed, which is allowed only while the node is outside a map.
    auto node = spareValues_.extract(key);
    if (node.empty() && !spareValues_.empty()) {
        node = spareValues_.extract(spareValues_.begin());
        node.key() = key;
    }
    // Allocates only when no spare is left.
    if (node.empty()) return values.emplace(key, 0.0).first->second;
    return values.insert(std::move(node)).position->second;
}

ModulationEngine::Values& ModulationEngine::layerEntry(LayerValues& layers, const Uuid& layer)
{
    if (const auto found = layers.find(layer); found != layers.end()) return found->second;
    // Same order as for values: the spare with this id, then any spare with its id replaced, then
    // a new layer.
    auto node = spareLayers_.extract(layer);
    if (node.empty() && !spareLayers_.empty()) {
        node = spareLayers_.extract(spareLayers_.begin());
        node.key() = layer;
    }
    if (node.empty()) return layers.emplace(layer, Values{}).first->second;
    return layers.insert(std::move(node)).position->second;
}

} // namespace velorama

#pragma once

// Evaluates a document's modulation mappings for one analysis frame. Smoothing
// and random sequences keep their state between calls, by mapping. Main thread
// only (the session's tick).

#include "model/audio/AudioFeaturesSnapshot.h"
#include "model/performance/ModulationOutput.h"
#include "model/performance/PerformanceClockSnapshot.h"
#include "model/catalog/PerformanceEvent.h"
#include "model/catalog/VisualDocument.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velorama {

// What one evaluation reads. The references must outlive the call.
struct ModulationEvaluationContext {
    const AudioFeaturesSnapshot& audio;
    const PerformanceClockSnapshot& clock;
    std::optional<PerformanceEvent> semanticEvent;
    const std::map<std::string, double>& midiValues;
    const std::map<std::string, double>& oscValues;
    double baseGlobalIntensity = 0.0;
    const std::map<std::string, double>& baseVisualParameters;
    const std::map<Uuid, std::map<std::string, double>>& baseLayerProperties;
    double deltaTime = 0.0;  // seconds since the previous evaluation
    double time = 0.0;       // seconds since the session's modulation origin
};

// The neutral value of a layer property: the centre for a position, 1 for a
// scale, the opacity and the playback rate, 0 for a rotation and any other name.
double defaultLayerPropertyValue(std::string_view property);

class ModulationEngine {
public:
    ModulationEngine() = default;
    // Not copyable: the engine keeps pointers into its own maps.
    ModulationEngine(const ModulationEngine&) = delete;
    ModulationEngine& operator=(const ModulationEngine&) = delete;
    ModulationEngine(ModulationEngine&&) = default;
    ModulationEngine& operator=(ModulationEngine&&) = default;

    // Per enabled mapping in list order: read the source, shape it, smooth it
    // with its attack time while rising and its release time otherwise, and
    // combine it into its target after the earlier mappings on that target.
    // Nothing is modulated without an enabled mapping, so the output is then
    // empty.
    ModulationOutput evaluate(std::span<const ModulationMapping> mappings, const ModulationEvaluationContext& context);
    // The same into `output`, whose previous content is replaced. Its entries
    // are reused for the new ones, so an output passed back every frame costs
    // no allocation once the engine has seen every mapping.
    void evaluate(std::span<const ModulationMapping> mappings, const ModulationEvaluationContext& context,
                  ModulationOutput& output);
    // Forgets every smoothed value and random state.
    void reset();

    // The mapping's raw source value; a random source advances its sequence.
    double sourceValue(const ModulationMapping& mapping, const ModulationEvaluationContext& context);
    // Combines a smoothed value into the output at the mapping's target: with
    // what earlier mappings wrote there, else the context's base, else the
    // neutral value. The intensity is held in 0…1.25 and parameters in 0…1.
    void applyValue(const ModulationMapping& mapping, const ModulationEvaluationContext& context, double value,
                    ModulationOutput& output);

    const std::map<Uuid, double>& smoothedValues() const { return smoothedValues_; }
    const std::map<Uuid, uint64_t>& randomStates() const { return randomStates_; }

private:
    // Where the mapping at one list position kept its state last frame; the
    // list rarely changes between frames, so this saves both map lookups.
    // Checked against the mapping's id before use; cleared with the maps.
    struct StateSlot {
        const Uuid* smoothedID = nullptr;
        double* smoothed = nullptr;
        const Uuid* randomID = nullptr;
        uint64_t* random = nullptr;
    };
    using Values = std::map<std::string, double>;
    using LayerValues = std::map<Uuid, Values>;

    // Moves the output's entries to the spares.
    void recycle(ModulationOutput& output);
    // The entry of `key`, added from the spares when missing (`added` tells).
    double& entry(Values& values, const std::string& key, bool& added);
    Values& layerEntry(LayerValues& layers, const Uuid& layer);
    double rawValue(const ModulationMapping& mapping, const ModulationEvaluationContext& context, StateSlot& slot);
    double& smoothedEntry(const ModulationMapping& mapping, double goal, StateSlot& slot);

    std::map<Uuid, double> smoothedValues_;
    std::map<Uuid, uint64_t> randomStates_;
    std::vector<StateSlot> slots_;  // by list position
    // Entries of earlier outputs, kept for reuse; a multimap since several
    // layers share property names.
    std::multimap<std::string, double> spareValues_;
    LayerValues spareLayers_;
};

} // namespace velorama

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

class ModulationEngine {
public:
    // Nothing is modulated without an enabled mapping, so the output is then empty.
    ModulationOutput evaluate(std::span<const ModulationMapping> mappings, const ModulationEvaluationContext& context);
    // Forgets every smoothed value and random state.
    void reset();

    const std::map<Uuid, double>& smoothedValues() const { return smoothedValues_; }
    const std::map<Uuid, uint64_t>& randomStates() const { return randomStates_; }

private:
    std::map<Uuid, double> smoothedValues_;
    std::map<Uuid, uint64_t> randomStates_;
};

} // namespace velorama

#pragma once

// What the Custom Visual modulation produced for the latest analysis frame:
// an optional override of the global intensity, values for the world's named
// parameters, and per-layer property values. The default is "nothing
// modulated". A realtime value; no coded form.

#include "platform/Uuid.h"

#include <map>
#include <optional>
#include <string>

namespace velorama {

struct ModulationOutput {
    std::optional<double> globalIntensity;
    std::map<std::string, double> visualParameters;                // by parameter name
    std::map<Uuid, std::map<std::string, double>> layerProperties;  // by layer, then property

    friend bool operator==(const ModulationOutput&, const ModulationOutput&) = default;
};

} // namespace velorama

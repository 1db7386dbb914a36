/*
 * Converts capabilities and pass kinds to their names and back through two tables indexed by
 * enumerator value.
 */
#include "visuals/worlds/high_fidelity/HighFidelityCapability.h"

namespace velorama {
namespace {

// Entries must stand in the enum's declaration order, because lookups in both directions use the
// position as the value; a swapped pair would silently rename two capabilities.
constexpr std::array<std::string_view, 10> capabilityNames{
    "localizedMusicalForces", "spatialGrid", "materialSurface", "volumetricLighting", "stylizedPBR",
    "persistentWorld",        "xpbdFabric",  "thermalMagma",    "sdfTopology",        "cinematicTemporal"};

constexpr std::array<std::string_view, 12> passNames{
    "forceBus",        "spatialClear",      "spatialBuild", "fabricIntegrate", "fabricConstraint", "surfaceSimulate",
    "volumeAdvect",    "particlesSimulate", "background",   "material",        "particles",        "temporalResolve"};

} // namespace

// The index is unchecked, so the argument must be a declared enumerator; the std::hash
// specialisation relies on this too.
std::string_view rawValue(HighFidelityCapability capability) { return capabilityNames[size_t(capability)]; }

std::optional<HighFidelityCapability> highFidelityCapabilityFromRawValue(std::string_view raw)
{
    for (size_t i = 0; i < capabilityNames.size(); ++i)
        if (capabilityNames[i] == raw) return HighFidelityCapability(i);
    return std::nullopt;
}

std::string_view rawValue(HighFidelityPassKind kind) { return passNames[size_t(kind)]; }

std::optional<HighFidelityPassKind> highFidelityPassKindFromRawValue(std::string_view raw)
{
    // An exact, case-sensitive scan whose index becomes the enumerator: "spatialBuild" matches at
    // 2 and gives HighFidelityPassKind(2).
    for (size_t i = 0; i < passNames.size(); ++i)
        if (passNames[i] == raw) return HighFidelityPassKind(i);
    return std::nullopt;
}

} // namespace velorama

#pragma once

// What a high-fidelity world can do, and the passes its render graph runs.
// Both are named by their case names (the raw value); any other string names
// nothing. Hashing goes by the raw value, so sets of them order and hash the
// same on every run.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace velorama {

enum class HighFidelityCapability {
    localizedMusicalForces,
    spatialGrid,
    materialSurface,
    volumetricLighting,
    stylizedPBR,
    persistentWorld,
    xpbdFabric,
    thermalMagma,
    sdfTopology,
    cinematicTemporal,
};

inline constexpr std::array<HighFidelityCapability, 10> allHighFidelityCapabilities{
    HighFidelityCapability::localizedMusicalForces, HighFidelityCapability::spatialGrid,
    HighFidelityCapability::materialSurface,        HighFidelityCapability::volumetricLighting,
    HighFidelityCapability::stylizedPBR,            HighFidelityCapability::persistentWorld,
    HighFidelityCapability::xpbdFabric,             HighFidelityCapability::thermalMagma,
    HighFidelityCapability::sdfTopology,            HighFidelityCapability::cinematicTemporal};

// In graph order: a pass never depends on one listed after it.
enum class HighFidelityPassKind {
    forceBus,
    spatialClear,
    spatialBuild,
    fabricIntegrate,
    fabricConstraint,
    surfaceSimulate,
    volumeAdvect,
    particlesSimulate,
    background,
    material,
    particles,
    temporalResolve,
};

inline constexpr std::array<HighFidelityPassKind, 12> allHighFidelityPassKinds{
    HighFidelityPassKind::forceBus,          HighFidelityPassKind::spatialClear,
    HighFidelityPassKind::spatialBuild,      HighFidelityPassKind::fabricIntegrate,
    HighFidelityPassKind::fabricConstraint,  HighFidelityPassKind::surfaceSimulate,
    HighFidelityPassKind::volumeAdvect,      HighFidelityPassKind::particlesSimulate,
    HighFidelityPassKind::background,        HighFidelityPassKind::material,
    HighFidelityPassKind::particles,         HighFidelityPassKind::temporalResolve};

std::string_view rawValue(HighFidelityCapability capability);
std::optional<HighFidelityCapability> highFidelityCapabilityFromRawValue(std::string_view raw);
std::string_view rawValue(HighFidelityPassKind kind);
std::optional<HighFidelityPassKind> highFidelityPassKindFromRawValue(std::string_view raw);

} // namespace velorama

template <> struct std::hash<velorama::HighFidelityCapability> {
    size_t operator()(velorama::HighFidelityCapability c) const noexcept
    {
        return std::hash<std::string_view>{}(velorama::rawValue(c));
    }
};

template <> struct std::hash<velorama::HighFidelityPassKind> {
    size_t operator()(velorama::HighFidelityPassKind k) const noexcept
    {
        return std::hash<std::string_view>{}(velorama::rawValue(k));
    }
};

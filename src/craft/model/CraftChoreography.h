#pragma once

// How a Craft visual meets the music: its musical mappings, in the order they
// apply, and one override per performance state (the intensity, motion,
// detail and exposure the visual takes while that state is in force).

#include "craft/model/CraftCoding.h"
#include "craft/model/CraftMusicalMapping.h"

#include <array>
#include <string>
#include <vector>

namespace velorama {

enum class CraftPerformanceState { silence, groove, build, preDrop, impact, peak, release };

template <> struct EnumTraits<CraftPerformanceState> {
    static constexpr std::string_view typeName = "performance state";
    static constexpr json::EnumCase<CraftPerformanceState> cases[] = {
        {CraftPerformanceState::silence, "silence"}, {CraftPerformanceState::groove, "groove"},
        {CraftPerformanceState::build, "build"},     {CraftPerformanceState::preDrop, "preDrop"},
        {CraftPerformanceState::impact, "impact"},   {CraftPerformanceState::peak, "peak"},
        {CraftPerformanceState::release, "release"},
    };
};

namespace craftPerformanceState {
inline constexpr std::array<CraftPerformanceState, 7> allCases = {
    CraftPerformanceState::silence, CraftPerformanceState::groove, CraftPerformanceState::build,
    CraftPerformanceState::preDrop, CraftPerformanceState::impact, CraftPerformanceState::peak,
    CraftPerformanceState::release};
// "Silence", "Groove", "Build", "Pre-drop", "Impact", "Peak", "Release", localized.
std::string displayName(CraftPerformanceState state);
} // namespace craftPerformanceState

struct CraftStateOverride {
    CraftPerformanceState id = CraftPerformanceState::silence;
    double intensity = 0;
    double motion = 0;
    double detail = 0;
    double exposure = 0;

    // The levels a state takes in a new document.
    static CraftStateOverride defaultFor(CraftPerformanceState state);
};

struct CraftChoreography {
    std::vector<CraftMusicalMapping> mappings;
    std::vector<CraftStateOverride> states;

    // No mappings and the seven default overrides in state order.
    static CraftChoreography makeDefault();
};

bool operator==(const CraftStateOverride& a, const CraftStateOverride& b);
bool operator==(const CraftChoreography& a, const CraftChoreography& b);

void writeJson(JsonWriter& writer, const CraftStateOverride& state);
void writeJson(JsonWriter& writer, const CraftChoreography& choreography);
void from_json(const Json& json, CraftStateOverride& state);
void from_json(const Json& json, CraftChoreography& choreography);

} // namespace velorama

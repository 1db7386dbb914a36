#pragma once

// The 27 full-screen procedural worlds: each one's fragment style, flow-field
// profile and the parameters its uniform block reads (key, optional second
// key, fallback). Lookups go by slug, so either identifier prefix finds a world.

#include "model/catalog/VisualSystemID.h"
#include "visuals/framework/Float4.h"
#include "visuals/framework/FlowFieldProfile.h"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace velorama {

// One parameter read: `key`, else `alternate`, else `fallback`. A row with no
// key is a slot the backend fills itself (the vector sweep, the swimmer's values).
struct ProceduralParameter {
    const char* key = nullptr;
    const char* alternate = nullptr;
    float fallback = 0.0f;

    float read(const std::map<std::string, double>& parameters) const;
};

struct ProceduralWorldEntry {
    std::string_view slug;
    float style = 0.0f;
    bool hasFlowField = false;
    ProceduralParameter a, b, d, e, f;          // L6 y, L6 z, L8 y (doubled), L8 z (doubled), L8 w
    std::array<ProceduralParameter, 4> g, h;   // L24, L25
};

enum class ProceduralFlowFamily { aquatic, mercury, lava, other };

// The entry of a world, or nothing for a world this backend does not draw.
const ProceduralWorldEntry* proceduralWorldEntry(const VisualSystemID& world);
// The 27 identifiers (local.velorama… and local.tolvik.velorama… as the catalogue spells them).
const std::unordered_set<VisualSystemID>& proceduralSupportedSystemIDs();
// The 17 worlds above with a flow field, plus molten overhang: 18.
const std::unordered_set<VisualSystemID>& proceduralFlowFieldSystemIDs();

ProceduralFlowFamily proceduralFlowFamily(const VisualSystemID& world);
// The shared lookup; `legacy` for every world it does not name.
FlowFieldProfile flowFieldProfile(const VisualSystemID& world);
// The profile this backend builds: the family first, then flowFieldProfile.
FlowFieldProfile proceduralFlowProfile(const VisualSystemID& world);

// Worlds whose uniform block carries motion lane 7 (the journey lane).
bool proceduralWorldReceivesJourneyLane(const VisualSystemID& world);

} // namespace velorama

#pragma once

// What the Craft compiler makes of a document: the GPU records of its active
// nodes, mappings and routes, and the plan the renderer follows each frame.
// An immutable value; `mappings`, `authoredMappings` and `mappingTargetKeys`
// always have the same length.

#include "craft/compiler/CraftGPURecords.h"
#include "craft/model/CraftMusicalMapping.h"
#include "craft/model/CraftNodeKind.h"
#include "craft/model/CraftTime.h"
#include "platform/Uuid.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velorama {

enum class CraftExecutionResourceKind : int { none = 0, image = 1, motion = 2, particles = 3, geometry = 4 };

// Nothing for a raw value outside 0...4.
std::optional<CraftExecutionResourceKind> craftExecutionResourceKind(int raw);

struct CraftExecutionInput {
    int sourceNodeIndex = 0;
    int sourceResourceSlot = 0;
    std::string destinationPort;

    friend bool operator==(const CraftExecutionInput&, const CraftExecutionInput&) = default;
};

struct CraftExecutionStep {
    int nodeIndex = 0;
    CraftNodeKind kind = CraftNodeKind::media;
    std::vector<CraftExecutionInput> inputs;
    int outputResourceSlot = -1;
    CraftExecutionResourceKind outputKind = CraftExecutionResourceKind::none;
    std::vector<int> releasesAfterStep;

    friend bool operator==(const CraftExecutionStep&, const CraftExecutionStep&) = default;
};

struct CompiledCraftProgram {
    Uuid documentID;
    uint64_t revision = 0;
    std::vector<CraftGPUNode> nodes;
    std::vector<Uuid> nodeIDs;
    std::vector<CraftGPUMapping> mappings;
    std::vector<CraftMusicalMapping> authoredMappings;
    std::vector<std::string> mappingTargetKeys;
    std::vector<CraftGPUConnection> connections;
    std::vector<Uuid> mediaNodeIDs;
    CraftTime duration;
    int64_t particleCapacity = 0;
    int64_t fieldResolution = 0;
    int64_t feedbackHistoryFrames = 0;
    std::vector<CraftExecutionStep> executionSteps;
    int imageResourceCount = 0;
    int persistentResourceCount = 0;
    std::optional<int> finalImageResourceSlot;
    std::vector<int> motionFieldNodeIndices;
};

bool operator==(const CompiledCraftProgram& a, const CompiledCraftProgram& b);

} // namespace velorama

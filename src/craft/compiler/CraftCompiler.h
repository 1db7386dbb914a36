#pragma once

// Turns a Craft document into a CompiledCraftProgram, or refuses it with a
// CraftError naming the first broken rule. Pure functions over values: the
// caller's document is never changed.

#include "craft/compiler/CompiledCraftProgram.h"
#include "craft/model/CraftConnection.h"
#include "craft/model/CraftDocument.h"
#include "craft/model/CraftNode.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velorama {

namespace craftCompiler {

inline constexpr size_t nodeLimit = 64;
inline constexpr size_t connectionLimit = 128;
inline constexpr size_t mediaAssetLimit = 64;
inline constexpr size_t mediaSlotCount = 4;
inline constexpr size_t physicsSlotCount = 4;
inline constexpr int64_t mediaByteBudget = 2'147'483'648;

using NodeIndex = std::unordered_map<Uuid, uint32_t>;
using PhysicsSlots = std::unordered_map<uint32_t, uint32_t>;
using MediaSlots = std::unordered_map<Uuid, uint32_t>;

struct PlannedEdge {
    int source = 0;
    int destination = 0;
    std::string destinationPort;
};

struct ExecutionPlan {
    std::vector<CraftExecutionStep> steps;
    int imageResourceCount = 0;
    int persistentResourceCount = 0;
    std::optional<int> finalImageResourceSlot;
};

CompiledCraftProgram compile(const CraftDocument& document, uint64_t revision);
// compile for a document already normalised, as the editing store's always
// is: the same program, without normalising a copy first.
CompiledCraftProgram compileNormalized(const CraftDocument& document, uint64_t revision);

// Expects a normalised document; throws the first broken rule.
void validate(const CraftDocument& document);
void checkCycles(const CraftDocument& document, const std::unordered_map<Uuid, const CraftNode*>& nodesByID);

// Enabled nodes, or only the enabled soloed ones when any enabled node is soloed.
std::vector<CraftNode> activeNodes(std::span<const CraftNode> nodes);

// The stable hash of a node: FNV-1a 64 of its id's upper-case text.
uint64_t nodeHash(const Uuid& id);
CraftFloat4 nodeColor(CraftNodeKind kind, uint64_t hash);
CraftGPUNode compileNode(uint32_t activeIndex, const CraftNode& node, const PhysicsSlots& physicsSlots,
                         const MediaSlots& mediaSlots);
std::optional<CraftGPUConnection> compileConnection(const CraftConnection& connection, const NodeIndex& nodeIndex,
                                                    std::span<const CraftNode> activeNodes);
// Appends to both arrays exactly when it returns a record.
std::optional<CraftGPUMapping> compileMapping(const CraftMusicalMapping& mapping, const NodeIndex& nodeIndex,
                                              std::span<const CraftNode> activeNodes,
                                              std::vector<CraftMusicalMapping>& authoredMappings,
                                              std::vector<std::string>& targetKeys);

ExecutionPlan planExecution(std::span<const CraftNode> activeNodes, std::span<const CraftConnection> connections,
                            const NodeIndex& nodeIndex);

} // namespace craftCompiler

enum class CraftMappingTargetKind : uint32_t { nodeParameter = 0, playbackRate = 1, visualParameter = 2, globalIntensity = 3 };

} // namespace velorama

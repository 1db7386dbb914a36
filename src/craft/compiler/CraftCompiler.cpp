/*
 * Flattens a Craft document into the arrays a CompiledCraftProgram carries: node, mapping and
 * connection records, plus an execution plan. Both entry points validate first and then share
 * compileValidated, which numbers the active nodes, hands out media and physics slots, and only
 * then builds records that refer to nodes by number. Inactive nodes get no number, so mappings and
 * connections that touch them drop out without an error. Slots count from 1 because 0 in a record
 * means none.
 */
#include "craft/compiler/CraftCompiler.h"

#include "craft/model/CraftPorts.h"

#include <algorithm>

namespace velorama::craftCompiler {

std::vector<CraftNode> activeNodes(std::span<const CraftNode> nodes)
{
    // Only an enabled node can switch solo mode on. With A enabled, B enabled and soloed, and C
    // soloed but disabled, the result is B alone. Order is kept, since positions in this list
    // become node indices.
    const bool soloMode =
        std::any_of(nodes.begin(), nodes.end(), [](const CraftNode& n) { return n.isEnabled && n.solo.value_or(false); });
    std::vector<CraftNode> active;
    for (const CraftNode& node : nodes) {
        if (node.isEnabled && (!soloMode || node.solo.value_or(false))) {
            active.push_back(node);
        }
    }
    return active;
}

uint64_t nodeHash(const Uuid& id)
{
    char text[Uuid::textLength];
    id.writeText(text);
    return fnv1a64(fnvOffsetBasis, std::string_view(text, sizeof text));
}

CraftFloat4 nodeColor(CraftNodeKind kind, uint64_t hash)
{
    // The low ten bits give a v in [0, 1) that shifts one channel of the group's colour. Low bits
    // of 512 make v 0.5, so a bloom node gets blue 0.08 + 0.1 = 0.18. Cameras ignore v.
    const double v = double(hash & 0x3FF) / 1024.0;
    switch (kind) {
    case CraftNodeKind::forceField:
    case CraftNodeKind::flowField:
    case CraftNodeKind::fluidField:
    case CraftNodeKind::springChain:
    case CraftNodeKind::flock: return {0.02f, float(0.66 + 0.2 * v), 1.15f, 1.0f};
    case CraftNodeKind::camera: return {0.62f, 0.4f, 1.1f, 1.0f};
    case CraftNodeKind::bloom:
    case CraftNodeKind::feedback:
    case CraftNodeKind::chromaticSplit:
    case CraftNodeKind::colorGrade: return {1.18f, 0.42f, float(0.08 + 0.2 * v), 1.0f};
    default: return {0.98f, float(0.08 + 0.18 * v), 0.62f, 1.0f};
    }
}

CraftGPUNode compileNode(uint32_t activeIndex, const CraftNode& node, const PhysicsSlots& physicsSlots,
                         const MediaSlots& mediaSlots)
{
    CraftGPUNode record;
    const auto names = craftNodeKind::parameters(node.kind);
    // Lane numbers follow the kind's parameter order, not the node's own map. A parameter the node
    // does not set becomes 0, and one past the twelfth is left out.
    for (size_t lane = 0; lane < names.size() && lane < 12; ++lane) {
        const auto found = node.parameters.find(std::string(names[lane].name));
        record.lane(lane) = found == node.parameters.end() ? 0.0f : float(found->second);
    }
    const uint64_t hash = nodeHash(node.id);
    const auto physics = physicsSlots.find(activeIndex);
    const auto media = mediaSlots.find(node.id);
    record.header = {static_cast<uint32_t>(node.kind), static_cast<uint32_t>(hash),
                     physics == physicsSlots.end() ? 0u : physics->second,
                     media == mediaSlots.end() ? 0u : media->second};
    // The last lane keeps the hash's final four decimal digits as a fraction: a hash of 123456
    // gives 3456 / 10000 = 0.3456.
    record.placement = {float(node.x), float(node.y), node.isEnabled ? 1.0f : 0.0f,
                        float(hash % 10000) / 10000.0f};
    record.color = nodeColor(node.kind, hash);
    return record;
}

namespace {

// The node an index entry names. Active ids are unique once validated, so the
// entry is the first active node with that id; a stale entry gives nothing.
const CraftNode* activeNode(std::span<const CraftNode> nodes, const NodeIndex& nodeIndex, const Uuid& id)
{
    const auto found = nodeIndex.find(id);
    // The bounds test has to come before the id is read: an entry of 5 must not index a list of 3
    // nodes.
    if (found == nodeIndex.end() || found->second >= nodes.size() || nodes[found->second].id != id) {
        return nullptr;
    }
    return &nodes[found->second];
}

} // namespace

// A route exists only when both end nodes are active and their kinds offer the named ports. Port
// types come from the node kinds, not from the connection, and the indices are positions in the
// active list.
std::optional<CraftGPUConnection> compileConnection(const CraftConnection& connection, const NodeIndex& nodeIndex,
                                                    std::span<const CraftNode> activeNodes)
{
    const auto sourceIndex = nodeIndex.find(connection.source.nodeID);
    const auto destinationIndex = nodeIndex.find(connection.destination.nodeID);
    if (sourceIndex == nodeIndex.end() || destinationIndex == nodeIndex.end()) {
        return std::nullopt;
    }
    const CraftNode* source = activeNode(activeNodes, nodeIndex, connection.source.nodeID);
    const CraftNode* destination = activeNode(activeNodes, nodeIndex, connection.destination.nodeID);
    if (source == nullptr || destination == nullptr) {
        return std::nullopt;
    }
    const auto sourceType = craftPorts::output(source->kind, connection.source.port);
    const auto destinationType = craftPorts::input(destination->kind, connection.destination.port);
    if (!sourceType || !destinationType) {
        return std::nullopt;
    }
    return CraftGPUConnection{{sourceIndex->second, destinationIndex->second, static_cast<uint32_t>(*sourceType),
                               static_cast<uint32_t>(*destinationType)}};
}

namespace {

// The record of a mapping and, through `key`, its target key; nothing for a
// mapping that compiles to no record.
std::optional<CraftGPUMapping> mappingRecord(const CraftMusicalMapping& mapping, const NodeIndex& nodeIndex,
                                             std::span<const CraftNode> activeNodes, std::string& key)
{
    if (!mapping.isEnabled || nodeIndex.empty()) {
        return std::nullopt;
    }
    const auto index = nodeIndex.find(mapping.nodeID);
    const CraftNode* node = activeNode(activeNodes, nodeIndex, mapping.nodeID);
    if (node == nullptr) {
        return std::nullopt;
    }

    constexpr std::string_view visualPrefix = "visual:";
    CraftMappingTargetKind target = CraftMappingTargetKind::nodeParameter;
    uint32_t lane = 0;
    // The special names count only on their own node kind; elsewhere the name falls through to the
    // ordinary parameter lookup and the mapping is dropped if that finds nothing. Special targets
    // leave lane at 0.
    if (mapping.parameter == "playbackRate" && node->kind == CraftNodeKind::media) {
        target = CraftMappingTargetKind::playbackRate;
        key = mapping.parameter;
    } else if (mapping.parameter == "globalIntensity" && node->kind == CraftNodeKind::builtInVisual) {
        target = CraftMappingTargetKind::globalIntensity;
        key = mapping.parameter;
    } else if (mapping.parameter.starts_with(visualPrefix) && node->kind == CraftNodeKind::builtInVisual) {
        target = CraftMappingTargetKind::visualParameter;
        // The prefix only selects the target kind, so "visual:glow" gives the key "glow".
        key = mapping.parameter.substr(visualPrefix.size());
    } else if (const auto position = craftNodeKind::parameterIndex(node->kind, mapping.parameter)) {
        lane = static_cast<uint32_t>(*position);
        key = mapping.parameter;
    } else {
        return std::nullopt;
    }

    const uint32_t combine =
        static_cast<uint32_t>(mapping.combineMode.value_or(CraftModulationCombineMode::additive));
    // The target kind fills the low 8 bits, the combine code starts at bit 8, and the switches are
    // bits 16 and 17. Target 2 with combine code 2, inverted, packs to 0x10202.
    uint32_t flags = static_cast<uint32_t>(target) | (combine << craftMappingFlags::combineShift);
    if (mapping.isInverted.value_or(false)) {
        flags |= craftMappingFlags::inverted;
    }
    // One bound alone does not turn clamping on: the record still carries it, but
    // applyCraftMapping reads the bounds only when this flag is set.
    if (mapping.minimum && mapping.maximum) {
        flags |= craftMappingFlags::ranged;
    }

    // An explicit time wins over smoothing, and a negative one becomes 0. Otherwise smoothing is
    // stretched to seconds: 0 or less gives 0.012, 0.5 gives 0.012 + 0.45 = 0.462, and 1 or more
    // stops at 0.912.
    const auto timeConstant = [&](const std::optional<double>& given) {
        double seconds = given ? *given
                         : mapping.smoothing <= 0 ? 0.012
                                                  : 0.012 + 0.9 * std::min(mapping.smoothing, 1.0);
        return float(seconds < 0 ? 0.0 : seconds);
    };
    CraftGPUMapping record;
    record.sourceNodeParameter = {craftMusicalSource::number(mapping.source), index->second, lane, flags};
    record.response = {float(mapping.amount), float(mapping.offset.value_or(0.0)),
                       float(mapping.minimum.value_or(-4.0)), float(mapping.maximum.value_or(4.0))};
    // The last envelope lane is where applyCraftMapping reads the smoothed level, so a fresh
    // record starts from 0.
    record.envelope = {timeConstant(mapping.attackSeconds), timeConstant(mapping.releaseSeconds),
                       float(mapping.curve), 0.0f};
    return record;
}

} // namespace

std::optional<CraftGPUMapping> compileMapping(const CraftMusicalMapping& mapping, const NodeIndex& nodeIndex,
                                              std::span<const CraftNode> activeNodes,
                                              std::vector<CraftMusicalMapping>& authoredMappings,
                                              std::vector<std::string>& targetKeys)
{
    std::string key;
    auto record = mappingRecord(mapping, nodeIndex, activeNodes, key);
    if (record) {
        authoredMappings.push_back(mapping);
        targetKeys.push_back(std::move(key));
    }
    return record;
}

namespace {

// What compiling reads of a document: all of it but the animations, motion
// paths and macros, which reach no compiled record and whose normalising
// changes nothing else. Copying and normalising them cost more than the rest.
CraftDocument compiledPart(const CraftDocument& source)
{
    // Fields are copied one by one, so a new field that validation or compiling reads has to be
    // added here; otherwise compile sees its default while compileNormalized sees the real value.
    CraftDocument part;
    part.id = source.id;
    part.name = source.name;
    part.author = source.author;
    part.createdAt = source.createdAt;
    part.modifiedAt = source.modifiedAt;
    part.canvas = source.canvas;
    part.nodes = source.nodes;
    part.connections = source.connections;
    part.media = source.media;
    part.timeline = source.timeline;
    part.choreography = source.choreography;
    part.quality = source.quality;
    return part;
}

// `ownedMappings`, when given, are the document's own mappings, which may be moved from.
CompiledCraftProgram compileValidated(const CraftDocument& document, const std::vector<CraftNode>& active,
                                      uint64_t revision, std::vector<CraftMusicalMapping>* ownedMappings);

} // namespace

CompiledCraftProgram compile(const CraftDocument& source, uint64_t revision)
{
    CraftDocument document = compiledPart(source);
    // Order matters: validate expects normalised data, and both must run while the copy still has
    // its nodes.
    document.normalize();
    validate(document);
    // The copy is ours: its active nodes move out instead of being copied again.
    const bool soloMode = std::any_of(document.nodes.begin(), document.nodes.end(),
                                      [](const CraftNode& n) { return n.isEnabled && n.solo.value_or(false); });
    std::vector<CraftNode> active;
    active.reserve(document.nodes.size());
    // The selection must match activeNodes, or the two entry points would give different programs.
    // Solo mode is settled over all nodes before the first is moved out.
    for (CraftNode& node : document.nodes)
        if (node.isEnabled && (!soloMode || node.solo.value_or(false))) active.push_back(std::move(node));
    // The active entries are moved-from by now, so nothing may read this list any more.
    document.nodes.clear();
    return compileValidated(document, active, revision, &document.choreography.mappings);
}

CompiledCraftProgram compileNormalized(const CraftDocument& document, uint64_t revision)
{
    validate(document);
    // The caller's document is const, so its active nodes are copied, and the null pointer makes
    // the mappings be copied too. The temporary node list lives until the call returns.
    return compileValidated(document, activeNodes(document.nodes), revision, nullptr);
}

namespace {

// The document's nodes are not read here: `active` holds the ones that count.
CompiledCraftProgram compileValidated(const CraftDocument& document, const std::vector<CraftNode>& active,
                                      uint64_t revision, std::vector<CraftMusicalMapping>* ownedMappings)
{
    CompiledCraftProgram program;
    NodeIndex nodeIndex;
    MediaSlots mediaSlots;
    PhysicsSlots physicsSlots;
    // This pass must finish before mappings and connections are compiled, because they look up any
    // node by id. If an id came up twice, emplace would keep the first index.
    for (uint32_t i = 0; i < active.size(); ++i) {
        const CraftNode& node = active[i];
        nodeIndex.emplace(node.id, i);
        if (craftNodeKind::isMediaOrTextSource(node.kind)) {
            // Each media or text node is listed, but slots run out at mediaSlotCount. With five
            // such nodes, the first four get slots 1 to 4 and the fifth one's record carries 0.
            program.mediaNodeIDs.push_back(node.id);
            if (mediaSlots.size() < mediaSlotCount) {
                mediaSlots.emplace(node.id, uint32_t(mediaSlots.size() + 1));
            }
        }
        if (craftNodeKind::isStatefulPhysicsField(node.kind)) {
            // The node is listed first, so the size already counts it and the first physics slot
            // is 1.
            program.motionFieldNodeIndices.push_back(int(i));
            physicsSlots.emplace(i, uint32_t(program.motionFieldNodeIndices.size()));
        }
    }

    program.nodes.reserve(active.size());
    for (uint32_t i = 0; i < active.size(); ++i) {
        program.nodes.push_back(compileNode(i, active[i], physicsSlots, mediaSlots));
        program.nodeIDs.push_back(active[i].id);
    }
    // Grown once: a mapping record is large, and regrowing copies every one made so far.
    const auto& mappings = document.choreography.mappings;
    const size_t enabledMappings = size_t(
        std::count_if(mappings.begin(), mappings.end(), [](const CraftMusicalMapping& m) { return m.isEnabled; }));
    program.mappings.reserve(enabledMappings);
    program.authoredMappings.reserve(enabledMappings);
    program.mappingTargetKeys.reserve(enabledMappings);
    program.connections.reserve(document.connections.size());
    program.nodeIDs.reserve(active.size());
    for (size_t i = 0; i < mappings.size(); ++i) {
        std::string key;
        // Entry i of mappings, authoredMappings and mappingTargetKeys describes one mapping, so
        // all three grow together or not at all.
        if (auto record = mappingRecord(mappings[i], nodeIndex, active, key)) {
            program.mappings.push_back(*record);
            // The move has to come after mappingRecord has read the element, since compile passes
            // a pointer to the document's own mappings and both names reach the same vector.
            if (ownedMappings) program.authoredMappings.push_back(std::move((*ownedMappings)[i]));
            else program.authoredMappings.push_back(mappings[i]);
            program.mappingTargetKeys.push_back(std::move(key));
        }
    }
    for (const CraftConnection& connection : document.connections) {
        if (auto route = compileConnection(connection, nodeIndex, active)) {
            program.connections.push_back(*route);
        }
    }
    // The full connection list can be passed on, as planExecution itself skips connections with an
    // end that has no active index.
    ExecutionPlan plan = planExecution(active, document.connections, nodeIndex);

    program.documentID = document.id;
    program.revision = revision;
    program.duration = document.timeline.duration;
    program.particleCapacity = document.quality.particleCapacity;
    program.fieldResolution = document.quality.fieldResolution;
    program.feedbackHistoryFrames = document.quality.feedbackHistoryFrames;
    program.executionSteps = std::move(plan.steps);
    program.imageResourceCount = plan.imageResourceCount;
    program.persistentResourceCount = plan.persistentResourceCount;
    program.finalImageResourceSlot = plan.finalImageResourceSlot;
    return program;
}

} // namespace

} // namespace velorama::craftCompiler

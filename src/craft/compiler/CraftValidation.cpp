/*
 * Decides whether a Craft document may be compiled, and throws a CraftError at the first rule it
 * breaks. validate checks the cheap list sizes first, then the slots used by active nodes, and
 * then builds an index of nodes by id. The connection checks and checkCycles both rely on that
 * index, so unique ids have to be established before them. Media size and particle capacity come
 * last. Nothing in the document is changed.
 */
#include "craft/compiler/CraftCompiler.h"

#include "craft/model/CraftError.h"
#include "craft/model/CraftPorts.h"

#include <algorithm>
#include <limits>

namespace velorama::craftCompiler {
namespace {

// The largest particleCapacity each authored tier accepts, the limit itself included: standard
// passes 8192 and refuses 8193.
int64_t particleCap(CraftQualityTier tier)
{
    switch (tier) {
    case CraftQualityTier::economy: return 2048;
    case CraftQualityTier::standard: return 8192;
    case CraftQualityTier::high: return 16384;
    case CraftQualityTier::ultra: return 32768;
    }
    // Reached only by a value outside the enum; a cap of 0 then refuses every positive capacity.
    return 0;
}

using Successors = std::unordered_map<Uuid, std::vector<Uuid>>;

// Depth first without recursion: a hostile document may chain every node.
void visitForCycle(const Uuid& start, std::unordered_set<Uuid>& visited, std::unordered_set<Uuid>& onPath,
                   const Successors& successors)
{
    if (visited.contains(start)) {
        return;
    }
    static const std::vector<Uuid> none;
    // `next` points into the successor map, or at the shared empty list, so the map must not
    // change during the walk. `position` is the next successor to try when the frame is on top
    // again.
    struct Frame {
        Uuid id;
        const std::vector<Uuid>* next;
        size_t position;
    };
    const auto successorsOf = [&](const Uuid& id) -> const std::vector<Uuid>* {
        const auto found = successors.find(id);
        return found == successors.end() ? &none : &found->second;
    };
    std::vector<Frame> stack{{start, successorsOf(start), 0}};
    onPath.insert(start);
    while (!stack.empty()) {
        Frame& frame = stack.back();
        // All successors are done: the node leaves the path before it counts as visited, so
        // `onPath` is empty again once the walk returns normally.
        if (frame.position == frame.next->size()) {
            onPath.erase(frame.id);
            visited.insert(frame.id);
            stack.pop_back();
            continue;
        }
        // Copied, and `position` advanced, before the push below, since push_back may reallocate
        // the stack and leave `frame` dangling.
        const Uuid next = (*frame.next)[frame.position++];
        if (visited.contains(next)) {
            continue;
        }
        if (onPath.contains(next)) {
            throw CraftError::invalidGraph("a recipe cycle requires an explicit Feedback node");
        }
        onPath.insert(next);
        stack.push_back({next, successorsOf(next), 0});
    }
}

} // namespace

// Connections that touch a feedback node at either end are left out of the graph, so a loop
// through one is allowed: A to F to A passes when F is a feedback node, while A to A throws.
void checkCycles(const CraftDocument& document, const std::unordered_map<Uuid, const CraftNode*>& nodesByID)
{
    const auto isFeedback = [&](const Uuid& id) {
        const auto found = nodesByID.find(id);
        return found != nodesByID.end() && found->second->kind == CraftNodeKind::feedback;
    };
    Successors successors;
    for (const CraftConnection& connection : document.connections) {
        if (!isFeedback(connection.source.nodeID) && !isFeedback(connection.destination.nodeID)) {
            successors[connection.source.nodeID].push_back(connection.destination.nodeID);
        }
    }
    std::unordered_set<Uuid> visited;
    std::unordered_set<Uuid> onPath;
    // Each node serves as a start because the graph may fall into separate pieces. The shared
    // `visited` set keeps the total work in proportion to nodes plus connections.
    for (const CraftNode& node : document.nodes) {
        if (nodesByID.contains(node.id)) {
            visitForCycle(node.id, visited, onPath, successors);
        }
    }
}

// Throws resourceLimit for a size or budget exceeded and invalidGraph for a malformed graph. With
// several faults, only the first in this order is reported.
void validate(const CraftDocument& document)
{
    if (document.nodes.size() > nodeLimit) {
        throw CraftError::resourceLimit("more than " + std::to_string(nodeLimit) + " recipe nodes");
    }
    if (document.connections.size() > connectionLimit) {
        throw CraftError::resourceLimit("more than " + std::to_string(connectionLimit) + " patch connections");
    }
    if (document.media.size() > mediaAssetLimit) {
        throw CraftError::resourceLimit("too many media assets");
    }
    // Counted in place: copying the active nodes would copy their parameters and texts.
    const bool soloMode = std::any_of(document.nodes.begin(), document.nodes.end(),
                                      [](const CraftNode& n) { return n.isEnabled && n.solo.value_or(false); });
    // Counts the nodes of a kind that are active: the enabled ones, or in solo mode the enabled
    // and soloed ones. Five enabled media sources with a single one soloed therefore count as one.
    const auto activeCount = [&](bool (*isKind)(CraftNodeKind)) {
        return size_t(std::count_if(document.nodes.begin(), document.nodes.end(), [&](const CraftNode& n) {
            return n.isEnabled && (!soloMode || n.solo.value_or(false)) && isKind(n.kind);
        }));
    };
    if (activeCount(craftNodeKind::isMediaOrTextSource) > mediaSlotCount) {
        throw CraftError::resourceLimit("Craft supports four simultaneously active media or text sources");
    }
    if (activeCount(craftNodeKind::isStatefulPhysicsField) > physicsSlotCount) {
        throw CraftError::resourceLimit("Craft supports four independent stateful physics fields");
    }

    // The values point into document.nodes, so the index is valid only while that vector stays
    // untouched.
    std::unordered_map<Uuid, const CraftNode*> nodesByID;
    nodesByID.reserve(document.nodes.size());
    for (const CraftNode& node : document.nodes) {
        nodesByID.try_emplace(node.id, &node);
    }
    // try_emplace keeps the first node of an id and ignores later ones, so a duplicate shows up as
    // fewer entries than nodes.
    if (nodesByID.size() < document.nodes.size()) {
        throw CraftError::invalidGraph("node identifiers must be unique");
    }
    for (const CraftConnection& connection : document.connections) {
        const auto source = nodesByID.find(connection.source.nodeID);
        const auto destination = nodesByID.find(connection.destination.nodeID);
        if (source == nodesByID.end() || destination == nodesByID.end()) {
            throw CraftError::invalidGraph("a connection references a missing node");
        }
        // The port is looked up by the kind of its node, as an output at the source and an input
        // at the destination, so a connection drawn backwards counts as an unknown port unless the
        // kinds happen to have such ports.
        const auto sourceType = craftPorts::output(source->second->kind, connection.source.port);
        const auto destinationType = craftPorts::input(destination->second->kind, connection.destination.port);
        if (!sourceType || !destinationType) {
            throw CraftError::invalidGraph("a connection references an unknown port");
        }
        if (!craftPorts::canFeed(*sourceType, *destinationType)) {
            throw CraftError::invalidGraph(std::string(craftPorts::name(*sourceType)) + " cannot feed " +
                                           std::string(craftPorts::name(*destinationType)));
        }
    }
    checkCycles(document, nodesByID);

    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    int64_t bytes = 0;
    for (const CraftMediaAsset& asset : document.media) {
        const int64_t count = std::max<int64_t>(asset.byteCount, 0);
        // Saturating sum: the test subtracts instead of adding, since a signed overflow would be
        // undefined. `bytes` starts at 0 and negative counts are taken as 0, so `most - bytes` is
        // never negative, and a total that reaches `most` stays there.
        bytes = count > most - bytes ? most : bytes + count;
    }
    if (bytes > mediaByteBudget) {
        throw CraftError::resourceLimit("media exceeds the 2 GB package budget");
    }
    if (document.quality.particleCapacity > particleCap(document.quality.authoredTier)) {
        throw CraftError::resourceLimit("particle capacity exceeds the authored quality tier");
    }
}

} // namespace velorama::craftCompiler

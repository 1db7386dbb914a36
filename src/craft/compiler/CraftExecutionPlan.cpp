/*
 * Turns the active nodes and their connections into ordered steps, each with the resource slots it
 * reads, writes and releases. The stages build on each other: sort the nodes so that sources come
 * first, add implied image links, find the last step that reads each output, then walk the order
 * and assign slots. Links have to be complete before lifetimes are measured, or a slot could be
 * given away too early.
 */
#include "craft/compiler/CraftCompiler.h"

#include "craft/model/CraftError.h"
#include "craft/model/CraftPorts.h"

#include <algorithm>
#include <deque>

namespace velorama::craftCompiler {
namespace {

bool producesImage(CraftNodeKind kind)
{
    const auto outputs = craftPorts::outputs(kind);
    return std::any_of(outputs.begin(), outputs.end(),
                       [](const CraftPort& port) { return port.type == CraftPortType::image; });
}

CraftExecutionResourceKind persistentKind(CraftNodeKind kind)
{
    const auto outputs = craftPorts::outputs(kind);
    // A kind without outputs has to leave before front() is called. After that the first output
    // alone decides.
    if (outputs.empty()) {
        return CraftExecutionResourceKind::none;
    }
    switch (outputs.front().type) {
    case CraftPortType::geometry: return CraftExecutionResourceKind::geometry;
    case CraftPortType::particles: return CraftExecutionResourceKind::particles;
    case CraftPortType::motion: return CraftExecutionResourceKind::motion;
    default: return CraftExecutionResourceKind::none;
    }
}

} // namespace

// `nodeIndex` must come from this same node list, because its values index the arrays here without
// a bounds check.
ExecutionPlan planExecution(std::span<const CraftNode> activeNodes, std::span<const CraftConnection> connections,
                            const NodeIndex& nodeIndex)
{
    const size_t count = activeNodes.size();
    std::vector<PlannedEdge> edges;
    std::vector<int> inDegree(count, 0);
    std::vector<std::vector<int>> successors(count);
    for (const CraftConnection& connection : connections) {
        const auto source = nodeIndex.find(connection.source.nodeID);
        const auto destination = nodeIndex.find(connection.destination.nodeID);
        if (source == nodeIndex.end() || destination == nodeIndex.end()) {
            continue;
        }
        const int s = int(source->second);
        const int d = int(destination->second);
        // Links leaving a feedback node do not count for ordering, so a loop from A to feedback
        // and back to A is legal: A waits for nothing and runs first. The link still goes into
        // `edges` for the later stages.
        if (activeNodes[s].kind != CraftNodeKind::feedback) {
            successors[s].push_back(d);
            ++inDegree[d];
        }
        edges.push_back({s, d, connection.destination.port});
    }

    std::vector<int> order;
    order.reserve(count);
    std::deque<int> ready;
    for (size_t i = 0; i < count; ++i) {
        if (inDegree[i] == 0) {
            ready.push_back(int(i));
        }
    }
    while (!ready.empty()) {
        const int n = ready.front();
        ready.pop_front();
        order.push_back(n);
        for (int next : successors[n]) {
            if (--inDegree[next] == 0) {
                ready.push_back(next);
            }
        }
    }
    // Nodes on a cycle, and those behind it, never reach in-degree 0, so a short order means a
    // loop that no feedback node breaks.
    if (order.size() < count) {
        throw CraftError::invalidGraph("the execution graph contains an unresolved cycle");
    }
    std::vector<int> position(count, 0);
    for (size_t m = 0; m < count; ++m) {
        position[order[m]] = int(m);
    }

    std::vector<bool> hasImageInput(count, false);
    for (const PlannedEdge& edge : edges) {
        if (edge.destinationPort == "image") {
            hasImageInput[edge.destination] = true;
        }
    }
    std::optional<int> previousImage;
    for (int n : order) {
        if (!producesImage(activeNodes[n].kind)) {
            continue;
        }
        // An image node with no wired image input takes the previous image in execution order.
        // With P, Q and R unwired, P feeds Q and Q feeds R, while P gets nothing.
        if (!hasImageInput[n] && previousImage) {
            edges.push_back({*previousImage, n, "image"});
            hasImageInput[n] = true;
        }
        previousImage = n;
    }

    // An output lives at least through its own step. The max matters for feedback links, whose
    // reader can come earlier in the order than the source.
    std::vector<int> lastUse = position;
    for (const PlannedEdge& edge : edges) {
        lastUse[edge.source] = std::max(lastUse[edge.source], position[edge.destination]);
    }

    ExecutionPlan plan;
    std::vector<std::optional<int>> slot(count);
    std::vector<int> freeImageSlots;
    int nextImageSlot = 0;
    int nextPersistentSlot = 0;
    for (size_t m = 0; m < count; ++m) {
        const int n = order[m];
        const CraftNodeKind kind = activeNodes[n].kind;
        // An image last read at step m - 1 goes back before this step picks its slot, while one
        // read at step m has to wait. A chain of three image nodes therefore uses slots 0, 1, 0.
        for (size_t earlier = 0; earlier < m; ++earlier) {
            const int o = order[earlier];
            if (lastUse[o] == int(m) - 1 && slot[o] && !craftNodeKind::isStatefulPhysicsField(activeNodes[o].kind) &&
                activeNodes[o].kind != CraftNodeKind::forceField) {
                freeImageSlots.push_back(*slot[o]);
            }
        }
        CraftExecutionStep step;
        step.nodeIndex = n;
        step.kind = kind;
        if (producesImage(kind)) {
            step.outputKind = CraftExecutionResourceKind::image;
            if (freeImageSlots.empty()) {
                step.outputResourceSlot = nextImageSlot++;
            } else {
                step.outputResourceSlot = freeImageSlots.back();
                freeImageSlots.pop_back();
            }
        } else {
            step.outputKind = persistentKind(kind);
            step.outputResourceSlot =
                step.outputKind == CraftExecutionResourceKind::none ? -1 : nextPersistentSlot++;
        }
        if (step.outputKind != CraftExecutionResourceKind::none) {
            slot[n] = step.outputResourceSlot;
        }
        for (const PlannedEdge& edge : edges) {
            // A source without an output, or one that runs later and links back through feedback,
            // has no slot yet and adds no input.
            if (edge.destination == n && slot[edge.source]) {
                step.inputs.push_back({edge.source, *slot[edge.source], edge.destinationPort});
            }
        }
        // The range includes the step itself, so an output nobody reads is released by the step
        // that made it.
        for (size_t earlier = 0; earlier <= m; ++earlier) {
            const int o = order[earlier];
            if (lastUse[o] == int(m) && slot[o]) {
                step.releasesAfterStep.push_back(*slot[o]);
            }
        }
        if (step.outputKind == CraftExecutionResourceKind::image) {
            // Each image step overwrites this, so the last one in the order wins; without image
            // nodes it stays empty.
            plan.finalImageResourceSlot = step.outputResourceSlot;
        }
        plan.steps.push_back(std::move(step));
    }
    plan.imageResourceCount = nextImageSlot;
    plan.persistentResourceCount = nextPersistentSlot;
    return plan;
}

} // namespace velorama::craftCompiler

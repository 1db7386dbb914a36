#pragma once

// The passes of one high-fidelity frame in execution order. A graph built from
// capabilities always has the force bus, the spatial grid, the particles, the
// background, the material and the temporal resolve; fabric, material surface
// and volumetric lighting add their simulation passes.

#include "visuals/worlds/high_fidelity/HighFidelityCapability.h"

#include <set>
#include <stdexcept>
#include <vector>

namespace velorama {

struct HighFidelityPass {
    HighFidelityPassKind kind = HighFidelityPassKind::forceBus;
    // Ordered by pass kind, so every walk over it sees the same order.
    std::set<HighFidelityPassKind> dependencies;

    bool operator==(const HighFidelityPass&) const = default;
};

class HighFidelityRenderGraphError : public std::runtime_error {
public:
    enum class Kind { duplicate, missingDependency, cycle };

    static HighFidelityRenderGraphError duplicate(HighFidelityPassKind pass) { return {Kind::duplicate, pass}; }
    static HighFidelityRenderGraphError missingDependency(HighFidelityPassKind pass)
    {
        return {Kind::missingDependency, pass};
    }
    static HighFidelityRenderGraphError cycle() { return {Kind::cycle, HighFidelityPassKind::forceBus}; }

    Kind kind() const { return kind_; }
    // The pass a duplicate or missing dependency names; meaningless for a cycle.
    HighFidelityPassKind pass() const { return pass_; }
    bool operator==(const HighFidelityRenderGraphError& o) const
    {
        return kind_ == o.kind_ && (kind_ == Kind::cycle || pass_ == o.pass_);
    }

private:
    HighFidelityRenderGraphError(Kind kind, HighFidelityPassKind pass);
    Kind kind_;
    HighFidelityPassKind pass_;
};

struct HighFidelityRenderGraph {
    std::vector<HighFidelityPass> orderedPasses;

    bool operator==(const HighFidelityRenderGraph&) const = default;

    static HighFidelityRenderGraph fromCapabilities(const std::set<HighFidelityCapability>& capabilities);

    // Checks, in this order: two passes of one kind (the first such kind in
    // list order), a dependency no pass provides (passes in list order, each
    // one's dependencies in kind order), a cycle. Then orders stably: each
    // round takes the first remaining pass whose dependencies are all done.
    // Throws HighFidelityRenderGraphError; nothing is partly ordered.
    static std::vector<HighFidelityPass> validatedOrder(const std::vector<HighFidelityPass>& passes);
};

} // namespace velorama

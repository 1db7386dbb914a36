/*
 * Builds the pass list for a set of capabilities and sorts it so that a pass comes after the
 * passes it depends on. fromCapabilities declares the passes with their dependencies and hands
 * them to validatedOrder, which rejects bad lists before it sorts. Failures travel as a typed
 * error whose message is composed once, in the constructor.
 */
#include "visuals/worlds/high_fidelity/HighFidelityRenderGraph.h"

#include <cstdlib>
#include <string>

namespace velorama {

namespace {

std::string describe(HighFidelityRenderGraphError::Kind kind, HighFidelityPassKind pass)
{
    switch (kind) {
    case HighFidelityRenderGraphError::Kind::duplicate:
        return "The high-fidelity render graph has the pass " + std::string(rawValue(pass)) + " twice.";
    case HighFidelityRenderGraphError::Kind::missingDependency:
        return "The high-fidelity render graph lacks the pass " + std::string(rawValue(pass)) + ".";
    case HighFidelityRenderGraphError::Kind::cycle:
        return "The high-fidelity render graph has a cycle.";
    }
    // Reached only by a value outside the three kinds.
    return {};
}

} // namespace

HighFidelityRenderGraphError::HighFidelityRenderGraphError(Kind kind, HighFidelityPassKind pass)
    : std::runtime_error(describe(kind, pass)), kind_(kind), pass_(pass)
{
}

HighFidelityRenderGraph HighFidelityRenderGraph::fromCapabilities(const std::set<HighFidelityCapability>& capabilities)
{
    using K = HighFidelityPassKind;
    const bool fabric = capabilities.count(HighFidelityCapability::xpbdFabric) > 0;
    const bool surface = capabilities.count(HighFidelityCapability::materialSurface) > 0;
    const bool volume = capabilities.count(HighFidelityCapability::volumetricLighting) > 0;

    std::vector<HighFidelityPass> passes;
    passes.push_back({K::forceBus, {}});
    passes.push_back({K::spatialClear, {K::forceBus}});
    passes.push_back({K::spatialBuild, {K::spatialClear}});
    if (fabric) {
        passes.push_back({K::fabricIntegrate, {K::forceBus}});
        passes.push_back({K::fabricConstraint, {K::fabricIntegrate}});
    }
    if (surface) passes.push_back({K::surfaceSimulate, {K::forceBus}});
    if (volume) passes.push_back({K::volumeAdvect, {K::forceBus}});
    passes.push_back({K::particlesSimulate, {K::spatialBuild, K::forceBus}});
    // With a volume the background waits for its advection, which itself waits for the force bus.
    passes.push_back({K::background, {volume ? K::volumeAdvect : K::forceBus}});
    // The material waits for the simulations that exist. Naming an absent pass here would make
    // validatedOrder throw, and so abort below.
    HighFidelityPass material{K::material, {K::background}};
    if (fabric) material.dependencies.insert(K::fabricConstraint);
    if (surface) material.dependencies.insert(K::surfaceSimulate);
    passes.push_back(material);
    passes.push_back({K::particles, {K::particlesSimulate, K::material}});
    passes.push_back({K::temporalResolve, {K::particles}});

    try {
        // The passes are pushed after their dependencies, so the stable sort keeps the order
        // written above.
        return {validatedOrder(passes)};
    } catch (const HighFidelityRenderGraphError&) {
        // The rules above always give a valid graph.
        std::abort();
    }
}

std::vector<HighFidelityPass> HighFidelityRenderGraph::validatedOrder(const std::vector<HighFidelityPass>& passes)
{
    std::set<HighFidelityPassKind> present;
    for (const auto& pass : passes)
        if (!present.insert(pass.kind).second) {
            // The first kind, in list order, that occurs twice.
            for (const auto& first : passes) {
                // Counting again from the front matters: in A, B, B, A the insert first fails on
                // the second B, but the error names A.
                size_t seen = 0;
                for (const auto& other : passes) seen += other.kind == first.kind;
                if (seen > 1) throw HighFidelityRenderGraphError::duplicate(first.kind);
            }
        }
    for (const auto& pass : passes)
        for (const auto dependency : pass.dependencies)
            if (!present.count(dependency)) throw HighFidelityRenderGraphError::missingDependency(dependency);

    std::vector<HighFidelityPass> remaining = passes, ordered;
    std::set<HighFidelityPassKind> done;
    ordered.reserve(passes.size());
    while (!remaining.empty()) {
        // The search restarts at the front each round. For C (needing A), A, B the result is A, C,
        // B.
        auto ready = remaining.begin();
        for (; ready != remaining.end(); ++ready) {
            bool allDone = true;
            for (const auto dependency : ready->dependencies) allDone = allDone && done.count(dependency);
            if (allDone) break;
        }
        // Every dependency is known to be in the list, so a round without a ready pass means a
        // cycle, a pass depending on itself included.
        if (ready == remaining.end()) throw HighFidelityRenderGraphError::cycle();
        done.insert(ready->kind);
        ordered.push_back(*ready);
        // Erasing invalidates the iterator, so the pass is copied out first.
        remaining.erase(ready);
    }
    return ordered;
}

} // namespace velorama

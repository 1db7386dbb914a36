/*
 * Turns a world's slug into lists of what to compile. make tests the slug against fixed tables of
 * names and gathers keys, a directly made descriptor where the world is a full-screen procedural
 * one, style kernels and world sets. A local fluid flag collects the answers of several tables and
 * becomes compute keys in one place near the end. renderDescriptors and computeFunctions then look
 * the gathered keys up in a library, and a key it does not know drops out without an error.
 */
#include "visuals/framework/GeneratedVisualPrewarmPlan.h"

#include "model/catalog/ProceduralWorldCatalog.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"
#include "visuals/framework/VisualWorldSlug.h"

#include <algorithm>
#include <span>
#include <string_view>

namespace velorama {

namespace {

using Slugs = std::span<const std::string_view>;

// The tables hold bare slugs that are compared whole, so renaming a world means changing each
// table that names it. One slug may sit in several: electric-veins is in proceduralWorlds,
// proceduralFluidWorlds and augmentedWorlds.
constexpr std::string_view particleWorlds[] = {"particle-universe", "hyperdrive", "particle-weather-god", "photon-murmuration",
                                  "chromatic-salute", "ember-celebration", "molten-overhang", "genesis-engine"};
constexpr std::string_view proceduralWorlds[] = {
    "neon-tunnel", "liquid-spectrum", "geometry", "bass-reactor", "feedback-bloom", "laser-cathedral",
    "topographic-body", "analog-nightmare", "impossible-machine", "vector-odyssey", "fractal-pulse", "glass-waves",
    "electric-veins", "singularity-bloom", "abyssal-crown", "electrical-storm", "helios-dynamo", "black-mercury",
    "prism-fault", "gravity-loom", "tidal-horizon", "data-ascension", "event-horizon", "triangular-flight",
    "billowing-smoke", "luminous-silk", "winter-wonderland"};
constexpr std::string_view proceduralFluidWorlds[] = {
    "liquid-spectrum", "feedback-bloom", "laser-cathedral", "glass-waves", "electric-veins", "singularity-bloom",
    "electrical-storm", "black-mercury", "analog-nightmare", "helios-dynamo", "prism-fault", "gravity-loom",
    "luminous-silk", "molten-overhang", "tidal-horizon", "event-horizon", "billowing-smoke", "winter-wonderland"};
constexpr std::string_view particleFluidWorlds[] = {"particle-weather-god", "molten-overhang", "genesis-engine"};
constexpr std::string_view highFidelityWorlds[] = {"aurora-loom",       "worldheart",        "obsidian-dunes", "eclipse-reservoir",
                                      "mirror-monsoon",    "basalt-pilgrimage", "umbra-membrane"};
constexpr std::string_view highFidelityFluidWorlds[] = {"eclipse-reservoir", "mirror-monsoon", "basalt-pilgrimage"};
constexpr std::string_view augmentedWorlds[] = {
    "geometry", "feedback-bloom", "laser-cathedral", "particle-weather-god", "vector-odyssey", "electric-veins",
    "event-horizon", "electrical-storm", "singularity-bloom", "abyssal-crown", "helios-dynamo", "tidal-horizon",
    "chromatic-salute", "molten-overhang", "ember-celebration", "luminous-silk", "winter-wonderland"};

bool isIn(std::string_view slug, Slugs group) { return std::find(group.begin(), group.end(), slug) != group.end(); }

// The simulation kernels of the procedural 3-D styles that run their own.
std::vector<std::string> styleFunctions(int style)
{
    // Styles that share a case share their kernels. A style not listed, such as 7, gets an empty
    // list, which is a normal answer and not a failure.
    switch (style) {
    case 1: case 5: case 11: case 22:
        return {"vrama_hf_cloth_initialize", "vrama_hf_cloth_integrate", "vrama_hf_cloth_constraint",
                "vrama_hf_bridge_export", "vrama_hf_bridge_restore"};
    case 3: case 4: case 13: case 14: case 17: case 24:
        // Their volume transport is compiled for the style, by the style's own step.
        return {"vrama_hf_bridge_volume_restore"};
    case 9:
        return {"vrama_hf_surface_initialize", "vrama_hf_surface_update", "vrama_hf_bridge_export",
                "vrama_hf_bridge_restore"};
    case 15:
        return {"vrama_volumetric_sky"};
    default:
        return {};
    }
}

// Independent of styleFunctions, since a style can need both: 9 gets its four kernels by function
// name there and the flow-field solver by library key through this test.
bool styleNeedsFluid(int style) { return style == 7 || style == 9 || style == 15 || style == 19 || style == 21; }

} // namespace

const std::vector<std::string>& flowFieldComputeKeys()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<std::string> keys = {"visualStateUpdate",     "visualFluidVorticity",
                                                  "visualFluidDivergence", "visualFluidPressure",
                                                  "visualFluidProjection", "visualFluidInterpolation"};
    return keys;
}

GeneratedVisualPrewarmPlan GeneratedVisualPrewarmPlan::make(const VisualSystemID& world,
                                                            const GeneratedVisualPipelineLibrary& library)
{
    const std::string_view slug = visualWorldSlug(world);
    GeneratedVisualPrewarmPlan plan;
    // Later tests are ORed into this flag, so a later no cannot cancel an earlier yes.
    bool fluid = isIn(slug, highFidelityFluidWorlds);

    // particleWorlds and proceduralWorlds share no slug, so at most one of these two branches runs
    // for a world.
    if (isIn(slug, particleWorlds)) {
        // Plain assignment works because nothing has been collected yet; placed after code that
        // pushes keys, it would discard them.
        plan.renderKeys = {"particleBackground", "particleRender"};
        if (slug == "molten-overhang") {
            plan.renderKeys.push_back("moltenParticleDensity");
            plan.renderKeys.push_back("moltenParticleComposite");
        }
        plan.computeKeys = {"particleInitialize", "particleUpdate"};
        fluid = fluid || isIn(slug, particleFluidWorlds);
    }
    if (isIn(slug, proceduralWorlds)) {
        // A throw here leaves the caller with no plan at all, not a partial one.
        plan.descriptors.push_back(library.proceduralPipelineDescriptor(world));
        if (slug == "abyssal-crown")
            for (const char* key : {"jellyfishRender", "jellyfishBackdrop", "reefRender", "reefBackdrop"})
                plan.renderKeys.push_back(key);
        if (slug == "tidal-horizon") {
            plan.renderKeys.push_back("tidalCloudVolume");
            plan.renderKeys.push_back("tidalStarRender");
        }
        if (slug == "electric-veins") {
            plan.renderKeys.push_back("plasmaTracerRender");
            plan.computeKeys.push_back("plasmaTracerUpdate");
        }
        fluid = fluid || isIn(slug, proceduralFluidWorlds);
    }

    plan.proceduralStyle = ProceduralWorldCatalog::index(world);
    // Tests that a style is present, not its value, so style 0 counts as a style.
    if (plan.proceduralStyle) {
        plan.styleComputeFunctions = styleFunctions(*plan.proceduralStyle);
        fluid = fluid || styleNeedsFluid(*plan.proceduralStyle);
    }
    // Appended after the last test that can set the flag, so the solver's keys appear once even
    // when several tests ask for them. For molten-overhang the two particle keys and these six
    // make eight; for electric-veins plasmaTracerUpdate and these six make seven.
    if (fluid)
        for (const auto& key : flowFieldComputeKeys()) plan.computeKeys.push_back(key);

    // Push order is build order. The slugs tested from here on do not overlap between tests, so a
    // world ends up with at most one set.
    if (slug == "ruviraz-oviviz") plan.worldSets.push_back(WorldSet::tree);
    if (slug == "roche-run") plan.worldSets.push_back(WorldSet::rocheRun);
    if (slug == "summitfall") plan.worldSets.push_back(WorldSet::summitfall);
    if (isIn(slug, highFidelityWorlds)) {
        plan.worldSets.push_back(WorldSet::highFidelity);
        plan.highFidelityDetail = slug == "worldheart" || slug == "basalt-pilgrimage";
    }
    if (isIn(slug, augmentedWorlds)) plan.worldSets.push_back(WorldSet::augmentation);
    return plan;
}

std::vector<gpu::RenderPipelineDescriptor> GeneratedVisualPrewarmPlan::renderDescriptors(
    const GeneratedVisualPipelineLibrary& library) const
{
    // Works on a copy, so the plan is unchanged and can be resolved again.
    std::vector<gpu::RenderPipelineDescriptor> all = descriptors;
    // Null lookups are skipped, so a position in the result need not match the same position in
    // renderKeys.
    for (const auto& key : renderKeys)
        if (const auto* descriptor = library.renderDescriptor(key)) all.push_back(*descriptor);
    return all;
}

std::vector<std::shared_ptr<const gpu::ShaderFunction>> GeneratedVisualPrewarmPlan::computeFunctions(
    const GeneratedVisualPipelineLibrary& library) const
{
    // Follows the order of computeKeys, so particle kernels come before the flow field's. The
    // entries share ownership, which keeps the functions alive as long as the returned list.
    std::vector<std::shared_ptr<const gpu::ShaderFunction>> functions;
    for (const auto& key : computeKeys)
        if (auto function = library.computeFunction(key)) functions.push_back(std::move(function));
    return functions;
}

} // namespace velorama

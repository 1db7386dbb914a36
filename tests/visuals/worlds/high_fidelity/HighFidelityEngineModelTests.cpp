// The high-fidelity engine model: manifests and render graphs, the graph
// validation, raw values, budgets, camera poses and resolve weights.

#include "visuals/worlds/high_fidelity/HighFidelityCameraPose.h"
#include "visuals/worlds/high_fidelity/HighFidelityManifest.h"
#include "visuals/worlds/high_fidelity/HighFidelityQualityBudget.h"
#include "visuals/worlds/high_fidelity/HighFidelityRenderGraph.h"
#include "visuals/worlds/high_fidelity/HighFidelityRenderingFeatures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace velorama;

namespace {

using K = HighFidelityPassKind;
using C = HighFidelityCapability;

// Joins the slug to the full prefix, since manifests are looked up by the whole id.
VisualSystemID world(const std::string& slug) { return VisualSystemID("local.tolvik.velorama.visual." + slug); }

// Reduces a graph to its sequence of kinds, so that order can be compared without the
// dependencies.
std::vector<K> kinds(const HighFidelityRenderGraph& graph)
{
    std::vector<K> out;
    for (const auto& pass : graph.orderedPasses) out.push_back(pass.kind);
    return out;
}

// The reference points into the graph passed in. The calls below hand over temporary graphs, which
// is sound only because the result is used within the same full expression; keeping it in a local
// reference would leave it dangling.
const HighFidelityPass& passOf(const HighFidelityRenderGraph& graph, K kind)
{
    for (const auto& pass : graph.orderedPasses)
        if (pass.kind == kind) return pass;
    // Throwing makes an absent pass fail the test by itself, with no made-up pass to return.
    throw std::runtime_error("no pass");
}

// Goes from world id to manifest, from manifest to capabilities and from those to the ordered
// graph, then checks the dependencies that vary with the capabilities.
TEST(HighFidelityRenderGraph, WorldsRunTheirPassesInOrder)
{
    const std::vector<K> fabric{K::forceBus,      K::spatialClear,      K::spatialBuild, K::fabricIntegrate,
                                K::fabricConstraint, K::volumeAdvect, K::particlesSimulate, K::background,
                                K::material,      K::particles,         K::temporalResolve};
    // Differs from the fabric order in one place: a single surfaceSimulate stands where the two
    // fabric passes were, giving ten passes and not eleven.
    const std::vector<K> material{K::forceBus,     K::spatialClear,      K::spatialBuild, K::surfaceSimulate,
                                  K::volumeAdvect, K::particlesSimulate, K::background,   K::material,
                                  K::particles,    K::temporalResolve};
    struct Case {
        const char* slug;
        const std::vector<K>* order;
        size_t capabilities;
    };
    // Worldheart has nine capabilities and the other material worlds seven, yet they share one
    // order, so its additional capabilities must add no pass.
    for (const Case c : {Case{"aurora-loom", &fabric, 7}, Case{"umbra-membrane", &fabric, 7},
                         Case{"worldheart", &material, 9}, Case{"obsidian-dunes", &material, 7},
                         Case{"eclipse-reservoir", &material, 7}, Case{"mirror-monsoon", &material, 7},
                         Case{"basalt-pilgrimage", &material, 7}}) {
        SCOPED_TRACE(c.slug);
        const auto manifest = HighFidelityManifest::forWorld(world(c.slug));
        ASSERT_TRUE(manifest);
        EXPECT_EQ(manifest->systemID, world(c.slug));
        EXPECT_EQ(manifest->capabilities.size(), c.capabilities);
        const auto graph = HighFidelityRenderGraph::fromCapabilities(manifest->capabilities);
        EXPECT_EQ(kinds(graph), *c.order);
    }
    // The fabric has to be settled before it is drawn, so the material waits for the last fabric
    // pass as well as the background.
    EXPECT_EQ(passOf(HighFidelityRenderGraph::fromCapabilities(HighFidelityManifest::forWorld(world("aurora-loom"))->capabilities),
                     K::material)
                  .dependencies,
              (std::set<K>{K::background, K::fabricConstraint}));
    // With a volume in the graph the background waits for its advection; in the eight-pass graphs
    // below it falls back to the force bus.
    EXPECT_EQ(passOf(HighFidelityRenderGraph::fromCapabilities(HighFidelityManifest::forWorld(world("worldheart"))->capabilities),
                     K::background)
                  .dependencies,
              (std::set<K>{K::volumeAdvect}));

    for (const auto* other : {"tidal-horizon", "glass-tide"}) EXPECT_FALSE(HighFidelityManifest::forWorld(world(other)));
    // A known slug under another prefix must find nothing, which shows that the lookup does not go
    // by the ending alone.
    EXPECT_FALSE(HighFidelityManifest::forWorld(VisualSystemID("local.velorama.visual.worldheart")));

    // Without the three simulation capabilities every set gives the same eight passes.
    const std::vector<K> eight{K::forceBus,   K::spatialClear, K::spatialBuild, K::particlesSimulate,
                               K::background, K::material,     K::particles,    K::temporalResolve};
    for (const auto& set : {std::set<C>{}, std::set<C>{C::thermalMagma}, std::set<C>{C::sdfTopology},
                            std::set<C>{C::cinematicTemporal, C::stylizedPBR, C::persistentWorld}}) {
        const auto graph = HighFidelityRenderGraph::fromCapabilities(set);
        EXPECT_EQ(kinds(graph), eight);
        EXPECT_EQ(passOf(graph, K::background).dependencies, std::set<K>{K::forceBus});
        EXPECT_EQ(passOf(graph, K::material).dependencies, std::set<K>{K::background});
    }
}

// Each row either expects an order or names the error to be thrown. The rows with two faults fix
// which one is reported, so a caller gets the same answer for the same list.
TEST(HighFidelityRenderGraph, ValidationReportsTheFirstProblem)
{
    using P = HighFidelityPass;
    using E = HighFidelityRenderGraphError;
    struct Case {
        const char* name;
        std::vector<P> passes;
        // When this is empty the order must match; when it is set, the order is not looked at.
        std::optional<E> error;
        std::vector<K> order;
    };
    // In the stable case material must wait for background, so particles, the first entry that is
    // ready, leads, then background, then material. In the case with two duplicates the second
    // material comes before the second particles, yet particles is reported, because its first
    // entry stands earlier in the list.
    const std::vector<Case> cases{
        {"reorder", {P{K::spatialClear, {K::forceBus}}, P{K::forceBus, {}}}, std::nullopt, {K::forceBus, K::spatialClear}},
        {"stable, first ready wins",
         {P{K::material, {K::background}}, P{K::particles, {}}, P{K::background, {}}},
         std::nullopt,
         {K::particles, K::background, K::material}},
        {"duplicate", {P{K::material, {}}, P{K::material, {}}}, E::duplicate(K::material), {}},
        {"first duplicate in list order",
         {P{K::particles, {}}, P{K::material, {}}, P{K::material, {}}, P{K::particles, {}}},
         E::duplicate(K::particles),
         {}},
        {"duplicate before a missing dependency",
         {P{K::material, {K::background}}, P{K::material, {}}},
         E::duplicate(K::material),
         {}},
        {"missing", {P{K::material, {K::background}}}, E::missingDependency(K::background), {}},
        {"missing, in kind order within a set",
         {P{K::material, {K::volumeAdvect, K::spatialClear}}},
         E::missingDependency(K::spatialClear),
         {}},
        {"cycle", {P{K::background, {K::material}}, P{K::material, {K::background}}}, E::cycle(), {}},
        {"empty", {}, std::nullopt, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            const auto ordered = HighFidelityRenderGraph::validatedOrder(c.passes);
            // Reached only when nothing was thrown, so a row that names an error fails here.
            EXPECT_FALSE(c.error);
            std::vector<K> order;
            for (const auto& p : ordered) order.push_back(p.kind);
            EXPECT_EQ(order, c.order);
        } catch (const E& error) {
            // Fatal, because the next line dereferences the optional.
            ASSERT_TRUE(c.error) << error.what();
            EXPECT_EQ(error, *c.error);
        }
    }
}

TEST(HighFidelityEngineModel, RawValuesRoundTrip)
{
    for (const auto c : allHighFidelityCapabilities) EXPECT_EQ(highFidelityCapabilityFromRawValue(rawValue(c)), c);
    for (const auto k : allHighFidelityPassKinds) EXPECT_EQ(highFidelityPassKindFromRawValue(rawValue(k)), k);
    EXPECT_EQ(rawValue(C::xpbdFabric), "xpbdFabric");
    EXPECT_EQ(rawValue(K::temporalResolve), "temporalResolve");
    // Near misses: parsing must be exact, with no folding of case and no trimming of the trailing
    // space.
    for (const char* unknown : {"", "XpbdFabric", "forcebus", "xpbdFabric ", "volume"}) {
        EXPECT_FALSE(highFidelityCapabilityFromRawValue(unknown)) << unknown;
        EXPECT_FALSE(highFidelityPassKindFromRawValue(unknown)) << unknown;
    }

    using F = HighFidelityRenderingFeatures;
    F set = F::of({F::sceneGeometry(), F::musicalForceMemory()});
    // The checks down to symmetricDifference fix the bits: sceneGeometry is 1,
    // retainedWaterSurface 2 and musicalForceMemory 4, so this set is 1 + 4.
    EXPECT_EQ(set.rawValue, 5);
    EXPECT_TRUE(F{}.isEmpty());
    EXPECT_TRUE(set.insert(F::retainedWaterSurface()));
    // Insert and remove return whether the set changed, so repeating either gives false.
    EXPECT_FALSE(set.insert(F::retainedWaterSurface()));
    EXPECT_EQ(set.rawValue, 7);
    EXPECT_TRUE(set.remove(F::sceneGeometry()));
    EXPECT_FALSE(set.remove(F::sceneGeometry()));
    // The set is now 2 + 4 = 6 and the other is 1 + 4 = 5; the bits found in just one of them are
    // 2 and 1, which make 3.
    EXPECT_EQ(set.symmetricDifference(F::of({F::sceneGeometry(), F::musicalForceMemory()})).rawValue, 3);
    EXPECT_EQ(set.intersection(F::musicalForceMemory()), F::musicalForceMemory());
    EXPECT_TRUE(F::musicalForceMemory().isSubset(set));
    EXPECT_TRUE(set.isSuperset(F::retainedWaterSurface()));
    EXPECT_TRUE(set.isDisjoint(F::sceneGeometry()));
    EXPECT_EQ(set.subtracting(F::retainedWaterSurface()), F::musicalForceMemory());
}

TEST(HighFidelityEngineModel, BudgetsByTierAndAugmentation)
{
    const auto economy = HighFidelityQualityBudget::forQuality(VisualQualityTier::economy);
    // Checks the product of columns and rows, 680 points.
    EXPECT_EQ(economy.clothColumns * economy.clothRows, 34 * 20);
    EXPECT_EQ(economy.volumeSize, (std::array<int32_t, 3>{32, 18, 16}));
    EXPECT_FALSE(economy.temporalHistory);
    const auto ultra = HighFidelityQualityBudget::forQuality(VisualQualityTier::ultra);
    // Written by position, so the numbers follow the order of the struct's fields and must move
    // with them.
    EXPECT_EQ(ultra, (HighFidelityQualityBudget{70, 40, 5, 8192, {30, 18, 16}, 48, {160, 90}, {64, 36, 28}, 28, true}));
    // Starting at 0 makes the first tier prove a positive count. The strict rise after that relies
    // on the tier list running from lowest to highest.
    int64_t previousParticles = 0;
    for (const auto tier : allVisualQualityTiers) {
        const auto b = HighFidelityQualityBudget::forQuality(tier);
        EXPECT_EQ(b.temporalHistory, tier != VisualQualityTier::economy);
        // Iterations follow the tier's index: index 0 gives 2, index 1 gives 3.
        EXPECT_EQ(b.clothIterations, tierIndex(tier) + 2);
        EXPECT_GT(b.particleCount, previousParticles);
        previousParticles = b.particleCount;
    }

    struct Case {
        std::optional<RenderDetail> simulation;
        int32_t width, height;
    };
    // No settings at all must equal full detail. The lower sizes are three quarters, five eighths
    // and half of 96 by 54 with fractions dropped: three quarters of 54 is 40.5, kept as 40, and
    // five eighths is 33.75, kept as 33.
    for (const Case c : {Case{std::nullopt, 96, 54}, Case{RenderDetail::full, 96, 54}, Case{RenderDetail::high, 72, 40},
                         Case{RenderDetail::medium, 60, 33}, Case{RenderDetail::low, 48, 27}}) {
        std::optional<RenderSceneSettings> settings;
        if (c.simulation) {
            settings.emplace();
            settings->simulation = *c.simulation;
            settings->geometry = RenderDetail::low;   // only the simulation detail counts
        }
        const auto b = HighFidelityQualityBudget::sceneAugmentation(settings);
        EXPECT_EQ(b.surfaceSize, (std::array<int32_t, 2>{c.width, c.height}));
        EXPECT_EQ(b.volumeSteps, 4);
        EXPECT_FALSE(b.temporalHistory);
        // Volume and particles stay the same at each simulation detail; only the surface size
        // follows it.
        EXPECT_EQ(b.volumeSize, economy.volumeSize);
        EXPECT_EQ(b.particleCount, 3072);
    }
}

TEST(HighFidelityEngineModel, CameraPosesAndResolveWeights)
{
    // A negative scale must act as 0, so both rounds expect one pose: on a circle of radius 1.95
    // at angle -0.66, about x -1.20 and z 1.54.
    for (const float scale : {0.0f, -2.0f}) {
        const auto pose = HighFidelityCameraPose::worldheartOrbit(0.0f, scale, 0.0f);
        EXPECT_NEAR(pose.position.x, 1.95f * std::sin(-0.66f), 1e-6f);
        EXPECT_NEAR(pose.position.y, 0.22f, 1e-6f);
        EXPECT_NEAR(pose.position.z, 1.95f * std::cos(-0.66f), 1e-6f);
        EXPECT_EQ(pose.roll, 0.0f);
    }
    // Negative time is time 0; the arc's middle lifts and swings the camera furthest.
    EXPECT_EQ(HighFidelityCameraPose::worldheartOrbit(-5.0f, 0.5f, 0.3f), HighFidelityCameraPose::worldheartOrbit(0.0f, 0.5f, 0.3f));
    const auto top = HighFidelityCameraPose::worldheartOrbit(0.0f, 3.0f, 0.5f);
    EXPECT_NEAR(top.position.y, 0.8f, 1e-5f);
    // Measured in the ground plane, leaving the height out. It has grown by 0.12 from the 1.95
    // seen at scale 0.
    const float radius = std::hypot(top.position.x, top.position.z);
    EXPECT_NEAR(radius, 2.07f, 1e-5f);   // scale counts up to 1
    // The pose puts the sine in x and the cosine in z, hence atan2 with x first. The remainder
    // folds the expected angle into the half turn either side of 0 that atan2 returns; 2.69
    // already lies there.
    EXPECT_NEAR(std::atan2(top.position.x, top.position.z), std::remainder(3.35f - 0.66f, 6.2831853f), 1e-5f);
    EXPECT_NEAR(top.target.x, 0.1f * std::sin(3.35f - 0.66f + 0.22f), 1e-6f);

    const auto glide = HighFidelityCameraPose::driftingGlide(0.0f, 2.0f, 0.3f);
    EXPECT_NEAR(glide.position.x, 0.0f, 1e-6f);
    EXPECT_NEAR(glide.position.y, 0.3f, 1e-6f);
    // At time 0 the cosine sway is at its full 0.12, so the distance is 3.47.
    EXPECT_NEAR(glide.position.z, 2.9f + 0.45f + 0.12f, 1e-6f);
    EXPECT_NEAR(glide.target.x, 0.1f * std::sin(0.4f), 1e-6f);
    EXPECT_NEAR(glide.target.y, -0.08f, 1e-6f);
    EXPECT_EQ(HighFidelityCameraPose::driftingGlide(-1.0f, 0.2f, 0.1f), HighFidelityCameraPose::driftingGlide(0.0f, 0.2f, 0.1f));
    const auto later = HighFidelityCameraPose::driftingGlide(10.0f, -1.0f, 0.0f);
    // With a negative scale and a last argument of 0 the 0.45 is gone, and after ten seconds the
    // sway has fallen to 0.12 * cos(1.1), about 0.054, so z is near 2.954.
    EXPECT_NEAR(later.position.z, 2.9f + 0.12f * std::cos(1.1f), 1e-5f);
    EXPECT_NEAR(later.roll, 0.018f * std::sin(1.0f), 1e-6f);

    struct Case {
        bool above;
        float m, k;
        std::array<float, 3> expected;
    };
    // The rows fit 0.82 - 0.30m - 0.36k, 0.07 + 0.16m and 0.14 + 0.18k, with m and k held to 0 to
    // 1. So 5 and -3 count as 1 and 0, giving 0.52, 0.23 and 0.14. When the flag is false the
    // first weight is 0 and the other two are unaffected.
    for (const Case c : {Case{true, 0, 0, {0.82f, 0.07f, 0.14f}}, Case{false, 0, 0, {0.0f, 0.07f, 0.14f}},
                         Case{true, 1, 1, {0.16f, 0.23f, 0.32f}}, Case{true, 5, -3, {0.52f, 0.23f, 0.14f}},
                         Case{false, 0.5f, 0.5f, {0.0f, 0.15f, 0.23f}}}) {
        const auto w = highFidelityResolveWeights(c.above, c.m, c.k);
        for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(w[i], c.expected[i], 1e-6f) << c.m << " " << c.k << " " << i;
    }
}

} // namespace

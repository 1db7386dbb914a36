// The renderer's backend cache and the world table: trimming with saved
// snapshots, re-seeding, back-off after failures, settings that rebuild
// nothing, the augmented worlds and the first world's fallback.

#include "RendererTestSupport.h"

#include "visuals/worlds/high_fidelity/HighFidelitySceneAugmentedBackend.h"
#include "visuals/framework/VisualWorldSeed.h"
#include "visuals/worlds/Scene2DVisualBackend.h"

namespace velorama::testing {
namespace {

// Four worlds are enough to see eviction: two stay in the cache and two have to leave it.
const VisualSystemID A = world("cache-test-a");
const VisualSystemID B = world("cache-test-b");
const VisualSystemID C = world("cache-test-c");
const VisualSystemID D = world("cache-test-d");

// Reduces the cache keys to their world ids. Entries of one world that differ only in another part
// of the key, such as quality, count once, and the sorted set makes comparisons independent of the
// cache's order.
std::set<std::string> cachedWorlds(const MasterOutputRenderer& r)
{
    std::set<std::string> out;
    for (const auto& [key, backend] : r.backendCache()) out.insert(key.systemID.rawValue());
    return out;
}

using VisualBackendCacheTest = RendererTest;

// A is built with the renderer, then B, C and D are shown in turn, so A and B are the oldest when
// the cache is checked.
TEST_F(VisualBackendCacheTest, KeepsTheTwoNewestWorldsAndTheStateOfTheOthers)
{
    makeRenderer(A);
    for (const auto& id : {B, C, D}) show(id);
    clock.advance(2.0);
    frame();   // the last transition ends
    EXPECT_EQ(cachedWorlds(*renderer), (std::set<std::string>{C.rawValue(), D.rawValue()}));
    // These counts are asserted because the at calls below would throw for a world without a
    // snapshot.
    ASSERT_EQ(renderer->livingSceneSnapshots().count(A), 1u);
    ASSERT_EQ(renderer->livingSceneSnapshots().count(B), 1u);
    EXPECT_FALSE(renderer->livingSceneSnapshots().at(A).proceduralField);   // no GPU handle of a dropped backend
    EXPECT_EQ(renderer->livingSceneSnapshots().at(A).worldAge, 1.5f);      // A's first build

    show(A);   // evicted: built again, seeded as before, given its saved state
    EXPECT_EQ(log.builds[A.rawValue()], 2);
    // Both entries are equal because the seed depends only on the world's id. The restored ages
    // hold a single entry, since the first build had no saved state to take.
    EXPECT_EQ(log.seeds[A.rawValue()], (std::vector<uint64_t>{visualWorldSeed(A), visualWorldSeed(A)}));
    EXPECT_EQ(log.restoredAges[A.rawValue()], (std::vector<float>{1.5f}));
    EXPECT_EQ(renderer->visualBackend()->systemID(), A);
}

// Failures are tracked by key: the broken world is held back for two seconds while other worlds
// can still be built.
TEST_F(VisualBackendCacheTest, FailedKeyIsRetriedOnlyAfterTwoSeconds)
{
    makeRenderer(A);
    const VisualSystemID broken = world("cache-test-broken");
    log.failing.insert(broken.rawValue());
    int attempts = 0;
    // Replaces the maker with one that counts and then delegates. Counting comes before the inner
    // call so that a failed build is counted too. The maker refers to the local counter, so it
    // must not run after this test body ends.
    factory.install(VisualBackendKind::scene2D, [&, inner = paintMaker()](const VisualBackendRequest& r) {
        if (r.world == broken) ++attempts;
        return inner(r);
    });

    // A failed build hands back the backend already on screen instead of null, and reports the
    // failure through scenePreparationError.
    auto first = renderer->makeBackend(broken, VisualQualityTier::ultra);
    EXPECT_EQ(first->systemID(), A);   // the world on screen stays
    EXPECT_EQ(attempts, 1);
    ASSERT_TRUE(renderer->scenePreparationError());
    EXPECT_NE(renderer->scenePreparationError()->find("cache-test-broken"), std::string::npos);

    clock.advance(0.5);
    EXPECT_EQ(renderer->makeBackend(B, VisualQualityTier::ultra)->systemID(), B);   // another key at once

    // Another world building keeps the broken one's back-off.
    for (double t : {1.0, 1.5, 1.99}) {
        // These are absolute times counted from 100.0: at 101.99 the factory is still not called,
        // and at 102.01 it is tried again. An unchanged attempt count shows that the key was
        // skipped, not that it failed once more.
        clock.set(100.0 + t);
        EXPECT_EQ(renderer->makeBackend(broken, VisualQualityTier::ultra)->systemID(), A) << t;
        EXPECT_EQ(attempts, 1) << t;
    }

    clock.set(102.01);
    renderer->makeBackend(broken, VisualQualityTier::ultra);
    EXPECT_EQ(attempts, 2);
}

// Each case changes one setting on a new renderer and compares the backend before and after. A
// setting that rebuilds must also pass the old state on to the new backend.
TEST_F(VisualBackendCacheTest, OnlySettingsThatShapeABackendRebuildIt)
{
    struct Case {
        const char* name;
        std::function<void(RenderSceneSettings&)> change;
        bool rebuilds;
    };
    const std::vector<Case> cases = {
        {"forest wind", [](RenderSceneSettings& s) { s.sourcedForest->wind = !s.sourcedForest->wind; }, false},
        {"falling leaves", [](RenderSceneSettings& s) { s.sourcedForest->fallingLeaves = false; }, false},
        {"fluid grid", [](RenderSceneSettings& s) { s.fluidGrid = "extreme"; }, false},
        {"pre-warming", [](RenderSceneSettings& s) { s.prewarming = false; }, false},
        {"frame interpolation", [](RenderSceneSettings& s) { s.frameInterpolation = true; }, false},
        {"particles", [](RenderSceneSettings& s) { s.particles = RenderDetail::low; }, true},
        {"forest shadows", [](RenderSceneSettings& s) { s.sourcedForest->shadows = 0; }, true},
        {"world texture size", [](RenderSceneSettings& s) { s.sourcedWorldDetail->textureSize = 512; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the counts of the previous case, so one build means the backend was kept and two
        // mean it was rebuilt.
        log = PaintLog{};
        makeRenderer(A);
        // Holding this copy keeps the first backend alive, so a rebuilt one cannot land on the
        // same address and look unchanged.
        const auto before = renderer->visualBackend();
        RenderSceneSettings settings = renderer->sceneSettings();
        c.change(settings);
        renderer->setSceneSettings(settings);
        EXPECT_EQ(renderer->visualBackend() != before, c.rebuilds);
        EXPECT_EQ(log.builds[A.rawValue()], c.rebuilds ? 2 : 1);
        if (c.rebuilds) { EXPECT_EQ(log.restoredAges[A.rawValue()].size(), 1u); }   // the state carries over
        // The renderer goes before the next pass clears the log, so each case starts without
        // backends of the last one.
        renderer.reset();
    }
}

// The tier changes in the middle of a transition, when both A and B are cached. Only the current
// world B is built again; A is dropped and the transition ends with it.
TEST_F(VisualBackendCacheTest, ANewTierEmptiesTheCacheAndTheWorldContinuesFromItsState)
{
    makeRenderer(A);
    show(B);
    ASSERT_EQ(renderer->backendCache().size(), 2u);
    ASSERT_TRUE(renderer->isTransitionRunning());

    auto f = renderer->renderFrame(state, document, "/nonexistent", true, VisualQualityTier::high, internalHeight, false,
                                   FluidFieldDetail::detailed, OutputReconstructionPreference::automatic);
    ASSERT_TRUE(f);
    EXPECT_EQ(renderer->qualityTier(), VisualQualityTier::high);
    EXPECT_EQ(cachedWorlds(*renderer), (std::set<std::string>{B.rawValue()}));
    // Taking the first entry is valid because the line above found B as the only cached world.
    EXPECT_EQ(renderer->backendCache().begin()->first.quality, VisualQualityTier::high);
    EXPECT_EQ(log.builds[B.rawValue()], 2);
    EXPECT_EQ(log.restoredAges[B.rawValue()], (std::vector<float>{1.5f}));
    EXPECT_FALSE(renderer->isTransitionRunning());

    // The same tier with another reconstruction keeps every backend.
    renderer->renderFrame(state, document, "/nonexistent", true, VisualQualityTier::high, internalHeight, false,
                          FluidFieldDetail::detailed, OutputReconstructionPreference::none);
    // Still two builds, one from showing B and one from the new tier: the reconstruction
    // preference is not a reason to rebuild.
    EXPECT_EQ(log.builds[B.rawValue()], 2);
}

// Checks one world for each of ten kinds, then how an augmented world wraps its base, then a kind
// without a maker.
TEST_F(VisualBackendCacheTest, WorldTableRowsAndTheAugmentedWorlds)
{
    EXPECT_EQ(VisualBackendFactory::kindOf(world("roche-run")), VisualBackendKind::rocheRun);
    EXPECT_EQ(VisualBackendFactory::kindOf(world("fiber-nebula")), VisualBackendKind::musicalPoint);
    EXPECT_EQ(VisualBackendFactory::kindOf(world("supernova-choir")), VisualBackendKind::procedural);
    EXPECT_EQ(VisualBackendFactory::kindOf(world("resonant-atrium")), VisualBackendKind::journey);
    EXPECT_EQ(VisualBackendFactory::kindOf(world("ruviraz-oviviz")), VisualBackendKind::tree);
    EXPECT_EQ(VisualBackendFactory::kindOf(world("umbra-membrane")), VisualBackendKind::highFidelity);
    EXPECT_EQ(VisualBackendFactory::kindOf(VisualSystemID::geometry()), VisualBackendKind::sceneAugmented);
    EXPECT_EQ(VisualBackendFactory::kindOf(VisualSystemID::hyperdrive()), VisualBackendKind::particle);
    EXPECT_EQ(VisualBackendFactory::kindOf(world("data-ascension")), VisualBackendKind::fragment);
    EXPECT_EQ(VisualBackendFactory::kindOf(VisualSystemID::galaxyCore()), VisualBackendKind::scene2D);
    // The older prefix only where the table says so.
    EXPECT_EQ(VisualBackendFactory::kindOf(world("geometry")), VisualBackendKind::scene2D);

    makeRenderer(A);
    const auto salute = renderer->makeBackend(world("chromatic-salute"), VisualQualityTier::ultra);
    // The outer backend is the augmented one, and its base comes from the maker installed in the
    // test's factory. Both carry the same world id.
    const auto* augmented = dynamic_cast<const HighFidelitySceneAugmentedBackend*>(salute.get());
    ASSERT_NE(augmented, nullptr);
    EXPECT_NE(dynamic_cast<const PaintBackend*>(&augmented->base()), nullptr);
    EXPECT_EQ(augmented->base().systemID(), world("chromatic-salute"));
    EXPECT_EQ(log.seeds[world("chromatic-salute").rawValue()].size(), 1u);   // seeding reaches the base

    // A kind nobody has installed fails like its constructor would.
    factory.install(VisualBackendKind::rocheRun, nullptr);
    EXPECT_EQ(renderer->makeBackend(world("roche-run"), VisualQualityTier::ultra)->systemID(), A);
    ASSERT_TRUE(renderer->scenePreparationError());
    EXPECT_NE(renderer->scenePreparationError()->find("rocheRun"), std::string::npos);
}

TEST_F(VisualBackendCacheTest, UnbuildableFirstWorldIsPlayedByTheSceneBackend)
{
    VisualBackendFactory fresh;   // only the 2-D scene backend is installed
    // Must happen before makeRenderer, which builds the first world at once from whatever the
    // factory holds.
    factory = std::move(fresh);
    makeRenderer(std::nullopt);   // no session world known: geometry
    EXPECT_EQ(renderer->sceneID(), VisualSystemID::geometry());
    ASSERT_NE(dynamic_cast<const Scene2DVisualBackend*>(renderer->visualBackend().get()), nullptr);
    EXPECT_EQ(renderer->visualBackend()->systemID(), VisualSystemID::geometry());
    ASSERT_TRUE(renderer->scenePreparationError());
    // Geometry is an augmented world, so the error names the fragment kind its base needs and not
    // the augmented kind.
    EXPECT_NE(renderer->scenePreparationError()->find("fragment"), std::string::npos);
    auto f = frame();
    ASSERT_TRUE(f);
    const auto c = sdrCenter(*f);
    // Only alpha is checked: the fallback has to deliver an opaque frame, whatever its colours.
    EXPECT_EQ(c[3], 255);
}

// Here the world's own build fails and no fallback replaces it, so the renderer has no backend at
// all. It must still return frames and recover once another world can be built.
TEST_F(VisualBackendCacheTest, WhenNothingCanPlayTheFirstWorldTheOutputIsBlackWithTheError)
{
    log.failing.insert(A.rawValue());
    makeRenderer(A);
    EXPECT_EQ(renderer->visualBackend(), nullptr);
    ASSERT_TRUE(renderer->scenePreparationError());
    auto f = frame();
    ASSERT_TRUE(f);
    EXPECT_EQ(sdrCenter(*f), (std::array<int, 4>{0, 0, 0, 255}));
    // Drawing the black frame does not clear the error.
    EXPECT_TRUE(renderer->scenePreparationError());

    show(B);   // a world that can be built takes over
    clock.advance(1.0 / 60.0);
    auto shown = frame();
    ASSERT_TRUE(shown);
    const auto c = sdrCenter(*shown);
    EXPECT_EQ(c[3], 255);
    // Any colour above zero tells B's picture from the opaque black frame before it.
    EXPECT_GT(c[0] + c[1] + c[2], 0);
}

} // namespace
} // namespace velorama::testing

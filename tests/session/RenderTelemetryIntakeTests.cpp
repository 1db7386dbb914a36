// The output's telemetry taken into the session's state, and world names
// typed by people or sent by controllers.

#include "session/SessionRig.h"
#include "session/VisualSystemControlName.h"

#include "model/catalog/VisualSystemCatalog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velorama;
using velorama::testing::SessionRig;

namespace {

// The telemetry fields one state notification changed, by name.
std::vector<std::string> changedFields(const PerformanceSessionState& before, const PerformanceSessionState& after)
{
    std::vector<std::string> names;
    // The names are pushed in the order in which the session is expected to publish the fields, so
    // the ordering test below can compare its collected list directly. A field whose value stays
    // the same yields no name.
    if (before.framesPerSecond != after.framesPerSecond) names.push_back("framesPerSecond");
    if (before.frameDurationMilliseconds != after.frameDurationMilliseconds) names.push_back("frameDuration");
    if (before.renderDurationMilliseconds != after.renderDurationMilliseconds) names.push_back("renderDuration");
    if (before.gpuDurationMilliseconds != after.gpuDurationMilliseconds) names.push_back("gpuDuration");
    if (before.droppedFrameCount != after.droppedFrameCount) names.push_back("dropped");
    if (before.visualQuality != after.visualQuality) names.push_back("quality");
    if (before.qualityConstraintReason != after.qualityConstraintReason) names.push_back("reason");
    return names;
}

} // namespace

// Each sample enters the rate with weight 0.1. Starting from 0, a steady 60 gives 0.1 * 60 = 6,
// then 6 + 0.9 * 6 = 11.4, then 6 + 0.9 * 11.4 = 16.26. After 200 samples the remaining gap is 60
// * 0.9^200, about 4e-8, which is inside the last tolerance.
TEST(RenderTelemetryIntake, FrameRateRisesBySmoothingAndNeverPassesSixty)
{
    SessionRig rig;
    // Zeroing the rate first makes the expected values depend on the new samples alone.
    rig.editState([](PerformanceSessionState& s) { s.framesPerSecond = 0; });
    std::vector<double> rates;
    for (int i = 0; i < 200; ++i) {
        rig.session->publishRenderTelemetry(1.0 / 60.0, 0.004, 0.003, VisualQualityTier::high, "r", 0);
        rates.push_back(rig.session->state().framesPerSecond);
    }
    EXPECT_NEAR(rates[0], 6.0, 1e-9);
    EXPECT_NEAR(rates[1], 11.4, 1e-9);
    EXPECT_NEAR(rates[2], 16.26, 1e-9);
    // No tolerance here: rounding in the average must not lift the rate above 60 either.
    for (double rate : rates) EXPECT_LE(rate, 60.0);
    EXPECT_NEAR(rates.back(), 60.0, 1e-6);
}

TEST(RenderTelemetryIntake, FrameDurationsAreBoundedAndUnusableOnesDropped)
{
    // The two samples are what should enter the averages once the frame time has been bounded, not
    // the averages themselves.
    struct Case {
        double frame;
        double rateSample;
        double millisecondSample;
    };
    // Frame times are held between 1/240 s and 1 s, and the rate sample is capped at 60. So 0.001
    // s counts as 60 frames per second and 1000 / 240 = 4.17 ms, 2 s counts as 1 frame per second
    // and 1000 ms, and 0.05 s passes unchanged as 20 and 50.
    for (const Case c : {Case{0.001, 60, 1000.0 / 240.0}, Case{1.0 / 240.0, 60, 1000.0 / 240.0},
                         Case{2.0, 1, 1000}, Case{0.05, 20, 50}}) {
        SessionRig rig;
        // A copy, because the expected averages need the values from before the telemetry arrives.
        const auto before = rig.session->state();
        rig.session->publishRenderTelemetry(c.frame, 0.01, 0.02, VisualQualityTier::economy, "x", 7);
        const auto& after = rig.session->state();
        EXPECT_NEAR(after.framesPerSecond, std::min(0.1 * c.rateSample + 0.9 * before.framesPerSecond, 60.0), 1e-9)
            << c.frame;
        EXPECT_NEAR(after.frameDurationMilliseconds,
                    0.1 * c.millisecondSample + 0.9 * before.frameDurationMilliseconds, 1e-9)
            << c.frame;
    }

    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    SessionRig rig;
    // The clock moves on after this reading, so a publication caused by a dropped sample would
    // show up as a different uptime.
    const double published = rig.session->lastInterfacePublishUptime();
    rig.clock.advance(0.01);
    // An unusable frame time discards the whole sample: the tier, the reason, the dropped count
    // and the two valid durations that come with it must not reach the state either.
    for (double frame : {0.0, -0.016, nan, inf}) {
        const auto before = rig.session->state();
        rig.session->publishRenderTelemetry(frame, 0.01, 0.02, VisualQualityTier::economy, "dropped", 9);
        EXPECT_TRUE(changedFields(before, rig.session->state()).empty()) << frame;
    }
    EXPECT_EQ(rig.session->lastInterfacePublishUptime(), published);

    // A NaN GPU duration (or a negative render one) leaves only that average.
    auto before = rig.session->state();
    // Render and GPU times are averaged with weight 0.2, twice that of the frame time. The 0.01 s
    // render time enters as 10 ms although the GPU value beside it is unusable.
    rig.session->publishRenderTelemetry(1.0 / 60.0, 0.01, nan, VisualQualityTier::ultra, "kept", 0);
    EXPECT_EQ(rig.session->state().gpuDurationMilliseconds, before.gpuDurationMilliseconds);
    EXPECT_NEAR(rig.session->state().renderDurationMilliseconds, 0.2 * 10 + 0.8 * before.renderDurationMilliseconds,
                1e-9);
    before = rig.session->state();
    // Zero is a valid duration, unlike a negative one: it enters the GPU average as a sample of 0
    // and leaves 0.8 of the old value.
    rig.session->publishRenderTelemetry(1.0 / 60.0, -1, 0.0, VisualQualityTier::ultra, "kept", 0);
    EXPECT_EQ(rig.session->state().renderDurationMilliseconds, before.renderDurationMilliseconds);
    EXPECT_NEAR(rig.session->state().gpuDurationMilliseconds, 0.8 * before.gpuDurationMilliseconds, 1e-9);
}

TEST(RenderTelemetryIntake, EachFieldIsItsOwnChangeInOrderThenTheInterfaceIsPublished)
{
    SessionRig rig;
    rig.clock.advance(0.01);   // inside the throttle: only a forced publication goes out
    std::vector<std::string> order;
    PerformanceSessionState last = rig.session->state();
    // Each notification is compared with the one before it, so the list shows both the order of
    // the changes and whether they came singly. A notification that changes no telemetry field
    // adds nothing.
    auto subscription = rig.session->observeState([&](const PerformanceSessionState& state) {
        for (auto& name : changedFields(last, state)) order.push_back(name);
        // The marker is not in the expected list, so two fields changing in one notification fail
        // the comparison even when their names are in the right order.
        if (changedFields(last, state).size() > 1) order.push_back("(several at once)");
        last = state;
    });
    // Every argument has to move its field away from the rig's starting state, since a field that
    // keeps its value would be missing from the list.
    rig.session->publishRenderTelemetry(0.02, 0.01, 0.005, VisualQualityTier::standard, "30 FPS target · heat", 12);
    EXPECT_EQ(order, (std::vector<std::string>{"framesPerSecond", "frameDuration", "renderDuration", "gpuDuration",
                                               "dropped", "quality", "reason"}));
    EXPECT_EQ(rig.session->state().droppedFrameCount, 12u);
    EXPECT_EQ(rig.session->state().visualQuality, VisualQualityTier::standard);
    EXPECT_EQ(rig.session->state().qualityConstraintReason, "30 FPS target · heat");
    // Only 0.01 s has passed, so this uptime shows that the telemetry forced its publication
    // through the throttle.
    EXPECT_EQ(rig.session->lastInterfacePublishUptime(), rig.clock.now());
}

TEST(VisualSystemControlName, LooseNamesFindTheirWorld)
{
    // The first three spellings all normalise to "tidalhorizon". "Life at Sea" shares no word with
    // the identifier it leads to, and "Squid 2" finds the same world as "squid" because digits are
    // dropped. For the same reason "123" normalises to nothing and, like the empty name, finds no
    // world.
    struct Case {
        const char* name;
        std::optional<VisualSystemID> world;
    };
    const VisualSystemID tidal("local.tolvik.velorama.visual.tidal-horizon");
    const VisualSystemID crown("local.tolvik.velorama.visual.abyssal-crown");
    for (const auto& c : std::vector<Case>{
             {"Tidal Horizon", tidal},
             {"tidal-horizon", tidal},
             {"TIDAL_HORIZON", tidal},
             {"Life at Sea", tidal},
             {"Squid 2", crown},
             {"squid", crown},
             {"  Mount   Doom! ", VisualSystemID("local.tolvik.velorama.visual.molten-overhang")},
             {"123", std::nullopt},
             {"", std::nullopt},
             {"no such world", std::nullopt},
         })
        EXPECT_EQ(visualSystemIDForControlName(c.name), c.world) << c.name;
}

TEST(VisualSystemControlName, CatalogueMatchesExactIdentifiersAndDisplayNames)
{
    const auto& descriptors = VisualSystemCatalog::orderedDescriptors();
    // An empty catalogue would let the loop pass without checking anything and would make front()
    // below undefined.
    ASSERT_FALSE(descriptors.empty());
    for (const auto& descriptor : descriptors) {
        // An exact identifier is never a known name, so the catalogue finds the world itself.
        EXPECT_EQ(visualSystemIDForControlName(descriptor.id.rawValue()), descriptor.id) << descriptor.id.rawValue();
        // A known name may lead to another world first, but every display name leads somewhere.
        EXPECT_TRUE(visualSystemIDForControlName(descriptor.displayName)) << descriptor.displayName;
    }
    // The suffix " (2)" consists only of characters that normalisation drops. Unlike the loop
    // above, this check needs the display name to lead to its own world, which it asks of the
    // first descriptor only.
    const auto& first = descriptors.front();
    EXPECT_EQ(visualSystemIDForControlName(first.displayName + " (2)"), first.id);
    // Normalisation keeps letters of every script and drops the rest.
    EXPECT_EQ(normalizedControlName("Ünïcode – Wörld 2.0"), "ünïcodewörld");
}

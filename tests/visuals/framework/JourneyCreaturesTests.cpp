// The journeys' swimmers, the whale's tour and the lanterns and trail.

#include "visuals/framework/AquaticEncounter.h"
#include "visuals/framework/JourneyInteractions.h"
#include "visuals/framework/JourneySwimmer.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velorama;

namespace {

// Steps the swimmer, the whale tour and the lanterns and trail on the CPU and compares their state
// with values worked out from closed formulas. Each test builds its own objects, so nothing
// carries over between tests. The steering test comes first in the chain: the tour test takes
// steer as given and uses it to compute the whale it expects. Limits are probed from both sides,
// with steps, ages and distances just under and just over them. Exact comparison is used where two
// paths must do the same arithmetic, and a tolerance where the formula is rebuilt here.
float length(Float3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// The trailing zeros start the eased values from nothing, so one step from here has a closed form
// such as target * (1 - exp(-rate * dt)).
JourneySwimmer swimmerAt(Float3 position, Float3 velocity) { return {position, velocity, 0.0f, 0.0f, 0.0f}; }

TEST(JourneySwimmer, Steering)
{
    // At rest: heads along +z, never slower than 0.1.
    JourneySwimmer still = swimmerAt({0, 0, 0}, {0, 0, 0});
    // The wanted speed is 0, so what remains is the floor of 0.1. The target lies straight along
    // the default heading, which keeps x and y exactly 0.
    still.steer({0, 0, 5}, 0.0f, 1.0f / 60.0f, 1.9f);
    EXPECT_EQ(still.velocity, (Float3{0, 0, 0.1f}));
    // The position moves by the new velocity, since the old one was zero.
    EXPECT_FLOAT_EQ(still.position.z, 0.1f / 60.0f);
    JourneySwimmer stopped = swimmerAt({0, 0, 0}, {0, 0, 0});
    // Both the heading and the way to the target have zero length here; normalizing either without
    // a fallback would give NaN, which fails both checks below.
    stopped.steer({0, 0, 0}, -5.0f, 1.0f / 60.0f, 1.9f);   // on its target, told to reverse
    EXPECT_FLOAT_EQ(length(stopped.velocity), 0.1f);
    EXPECT_GT(stopped.velocity.z, 0.0f);

    struct Case {
        const char* name;
        Float3 velocity, target;
        bool turnsInX;   // the turn happens in the y-z plane: x stays 0
    };
    // Each target is 90 or 180 degrees off the heading, far more than one step may turn, so the
    // turn rate is what limits the result. For the opposite targets the cross product vanishes and
    // the turning axis has to come from a fallback.
    const Case cases[] = {
        {"target straight behind a level swimmer: up or down, not sideways", {0, 0, 1}, {0, 0, -10}, true},
        {"heading straight up, target straight below: about x", {0, 1, 0}, {0, -10, 0}, true},
        {"target to the side: turns sideways", {0, 0, 1}, {10, 0, 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JourneySwimmer s = swimmerAt({0, 0, 0}, c.velocity);
        // At 1.9 rad/s a step of 1/15 s turns by about 0.127 rad. The wanted speed equals the
        // current one, so easing leaves the length at 1.
        s.steer(c.target, 1.0f, 1.0f / 15.0f, 1.9f);
        // The starting velocity is a unit vector, so dividing by the new length alone gives the
        // cosine. The clamp keeps rounding past 1 from turning acos into NaN.
        const float turned = std::acos(std::clamp(
            (s.velocity.x * c.velocity.x + s.velocity.y * c.velocity.y + s.velocity.z * c.velocity.z) /
                length(s.velocity), -1.0f, 1.0f));
        EXPECT_NEAR(turned, 1.9f / 15.0f, 1e-4f);   // at the turn rate, no faster
        EXPECT_NEAR(length(s.velocity), 1.0f, 1e-6f);
        if (c.turnsInX) {
            EXPECT_NEAR(s.velocity.x, 0.0f, 1e-7f);
            EXPECT_EQ(s.bank, 0.0f);   // the unbent axis has no y: no bank
        } else {
            EXPECT_GT(s.velocity.x, 0.0f);
            EXPECT_NEAR(s.velocity.y, 0.0f, 1e-7f);
            // Turning from +z to +x has its axis along +y, so the bank eases from 0 towards -0.5
            // at rate 4: after 1/15 s that is about -0.117.
            EXPECT_NEAR(s.bank, -0.5f * (1.0f - std::exp(-4.0f / 15.0f)), 1e-6f);   // banks into the turn
        }
    }
    // Heading up with the target below turns toward +z.
    JourneySwimmer up = swimmerAt({0, 0, 0}, {0, 1, 0});
    // A half turn could go either way round; this pins the choice.
    up.steer({0, -10, 0}, 1.0f, 1.0f / 15.0f, 1.9f);
    EXPECT_GT(up.velocity.z, 0.0f);

    // A long step acts as 1/15 s; the speed eases, stroke and effort follow.
    JourneySwimmer a = swimmerAt({1, 2, 3}, {0.3f, 0, 1});
    JourneySwimmer b = a;
    // 0.1 s is above the limit of 1/15 s, so both calls must run the same arithmetic, and exact
    // equality holds.
    a.steer({5, 5, 5}, 3.0f, 0.1f, 1.9f);
    b.steer({5, 5, 5}, 3.0f, 1.0f / 15.0f, 1.9f);
    EXPECT_EQ(a, b);
    const float s0 = length(Float3{0.3f, 0, 1});
    // By numbers: s0 is about 1.044, the easing factor 0.125, and the new speed about 1.288.
    const float eased = s0 + (1.0f - std::exp(-2.0f / 15.0f)) * (3.0f - s0);
    EXPECT_NEAR(length(a.velocity), eased, 1e-5f);
    // The stroke advances with the eased speed, not the old one: (2 * 1.288 + 2.4) / 15 is about
    // 0.332.
    EXPECT_NEAR(a.stroke, (2.0f * eased + 2.4f) / 15.0f, 1e-6f);
    // (3 - 1.288) * 0.6 + 0.25 is about 1.28 and is clamped to 1, so the effort after one step is
    // 1 - exp(-0.2), about 0.181.
    EXPECT_NEAR(a.effort, std::clamp((3.0f - eased) * 0.6f + 0.25f, 0.0f, 1.0f) * (1.0f - std::exp(-0.2f)), 1e-6f);
    // No time: nothing moves.
    JourneySwimmer frozen = swimmerAt({1, 2, 3}, {0, 0, 2});
    // A negative step counts as zero, and the comparison covers the whole swimmer, not just its
    // position.
    frozen.steer({9, 9, 9}, 5.0f, -1.0f, 1.9f);
    EXPECT_EQ(frozen, swimmerAt({1, 2, 3}, {0, 0, 2}));
}

TEST(AquaticEncounter, WhaleTour)
{
    // The tour has eight waypoints, and each lap shifts them by sines of the lap number times
    // fixed factors. Leg 8 is lap 1; leg 16 is lap 2, hence the doubled arguments in its case. Lap
    // 0 has no shift.
    const Float3 shift{3.0f * std::sin(2.399f), 1.2f * std::sin(1.731f), 3.0f * std::sin(1.137f)};
    struct Case {
        const char* name;
        AquaticEncounter before;
        Float3 whale;
        int64_t leg;
        Float3 destination;
    };
    const Case cases[] = {
        {"the ninth leg returns to the first waypoint, shifted", {7, 19.5f, {-5, 3, 24}}, {30, 3, 60}, 8,
         {4.0f + shift.x, 3.0f + shift.y, 12.0f + shift.z}},
        {"a leg over 19 s is abandoned", {0, 18.99f, {4, 3, 12}}, {30, 3, 60}, 1, {11, 1, 24}},
        {"a leg of 19 s goes on", {0, 18.9f, {4, 3, 12}}, {30, 3, 60}, 0, {4, 3, 12}},
        {"within 3 units the whale moves on", {2, 1.0f, {-8, -2, 38}}, {-8, -2, 35.1f}, 3, {-9, 4, 15}},
        {"the seventeenth leg shifts by the second lap's offset", {15, 20.0f, {0, 0, 0}}, {30, 3, 60}, 16,
         {4.0f + 3.0f * std::sin(4.798f), 3.0f + 1.2f * std::sin(3.462f), 12.0f + 3.0f * std::sin(2.274f)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AquaticEncounter e = c.before;
        JourneySwimmer whale = swimmerAt(c.whale, {0, 0, 1});
        // The step is added to the age before the limit is checked: 18.99 + 0.05 passes 19 s and
        // changes the leg, 18.9 + 0.05 does not. In the distance case the whale is 2.9 units away.
        e.advance(whale, 0.0f, 0.0f, 0.05f);
        EXPECT_EQ(e.leg, c.leg);
        EXPECT_NEAR(e.destination.x, c.destination.x, 1e-5f);
        EXPECT_NEAR(e.destination.y, c.destination.y, 1e-5f);
        EXPECT_NEAR(e.destination.z, c.destination.z, 1e-5f);
        // A new leg starts at age 0; the step that ended the old one is not carried over.
        EXPECT_FLOAT_EQ(e.age, c.leg == c.before.leg ? c.before.age + 0.05f : 0.0f);
    }

    // The steering target: 12 units toward the waypoint, pushed out of the
    // 10 units around (0, 3, 0) by 1.5 per unit; speed by leg.
    struct Steer {
        Float3 whale;
        int64_t leg;
        // The push is 1.5 * (10 - distance), never below 0: a distance of 4 gives 9, and 12 gives
        // 0. Legs 1 and 4 share the slower cruise, so it does not simply alternate.
        float push, cruise;
    };
    for (const Steer& s : {Steer{{0, 3, 4}, 0, 9.0f, 2.5f}, Steer{{0, 3, 12}, 1, 0.0f, 1.65f},
                           Steer{{6, 3, 0}, 4, 6.0f, 1.65f}, Steer{{0, 3, 0}, 2, 15.0f, 2.5f}}) {
        // The waypoint is far from every whale and the age is 0, so the leg stays and only the
        // steering is tested.
        AquaticEncounter e{s.leg, 0.0f, {20, 3, 30}};
        JourneySwimmer whale = swimmerAt(s.whale, {0, 0, 1});
        JourneySwimmer expected = whale;
        const Float3 ahead{20 - s.whale.x, 3 - s.whale.y, 30 - s.whale.z};
        const float n = length(ahead);
        const Float3 out{s.whale.x, s.whale.y - 3, s.whale.z};
        const float o = length(out);
        // At the very centre there is no outward direction, so the push goes along +x.
        const Float3 away = o * o > 0.001f ? Float3{out.x / o, out.y / o, out.z / o} : Float3{1, 0, 0};
        // The wanted speed is 0.4 + 0.175 + cruise, or 3.075 on leg 0. The time step is written as
        // 1/15 because advance gets 0.3 s below and must limit it.
        expected.steer({s.whale.x + 12 * ahead.x / n + s.push * away.x, s.whale.y + 12 * ahead.y / n + s.push * away.y,
                        s.whale.z + 12 * ahead.z / n + s.push * away.z},
                       0.8f * 0.5f + 0.7f * 0.25f + s.cruise, 1.0f / 15.0f, 0.48f);
        e.advance(whale, 0.5f, 0.25f, 0.3f);
        EXPECT_NEAR(whale.velocity.x, expected.velocity.x, 1e-5f) << s.leg;
        EXPECT_NEAR(whale.velocity.y, expected.velocity.y, 1e-5f) << s.leg;
        EXPECT_NEAR(whale.velocity.z, expected.velocity.z, 1e-5f) << s.leg;
        EXPECT_NEAR(whale.effort, expected.effort, 1e-6f) << s.leg;
    }
}

TEST(JourneyInteractions, LanternsAndTrail)
{
    const JourneySwimmer whale = swimmerAt({1, 2, 3}, {0, 0, 2});

    // 1/15 s runs as nine substeps of 8 ms at most.
    JourneyInteractions once, nine, eight;
    once.advance(whale, true, false, 1.0f / 15.0f, 3.0f, {0.4f, 0.8f}, 0.6f, 1.3f);
    // Each call is short enough for a single substep. The time argument stays 3.0 throughout, so
    // equality also shows that substeps do not advance it.
    for (int i = 0; i < 9; ++i) nine.advance(whale, true, false, (1.0f / 15.0f) / 9.0f, 3.0f, {0.4f, 0.8f}, 0.6f, 1.3f);
    // A step of 8.33 ms is over the 8 ms limit, so these calls split again and the sum differs.
    for (int i = 0; i < 8; ++i) eight.advance(whale, true, false, (1.0f / 15.0f) / 8.0f, 3.0f, {0.4f, 0.8f}, 0.6f, 1.3f);
    EXPECT_EQ(once, nine);
    EXPECT_NE(once, eight);
    // Guards against the comparisons passing because nothing moved.
    EXPECT_NE(once.lanterns[5], Float4());
    // A long step is held to 1/15 s.
    JourneyInteractions longStep;
    longStep.advance(whale, true, false, 0.5f, 3.0f, {0.4f, 0.8f}, 0.6f, 1.3f);
    EXPECT_EQ(longStep, once);
    // Lantern 0 by hand: phase 0, one substep.
    JourneyInteractions single;
    // At time 0 the sines vanish, leaving accelerations of 0, 0.06 and 0.22.
    single.advance(whale, true, false, 0.008f, 0.0f, {0.0f, 1.0f}, 1.0f, 1.0f);
    const float ax = 0.16f * 1.0f * std::sin(0.0f) + 0.16f * 1.0f * std::sin(0.0f);
    const float ay = 0.06f + 0.045f * 1.0f * std::sin(0.0f);
    const float az = 0.12f + 0.1f * 1.0f;
    EXPECT_FLOAT_EQ(single.velocities[0].x, ax * 0.008f);
    EXPECT_FLOAT_EQ(single.velocities[0].y, ay * 0.008f);
    EXPECT_FLOAT_EQ(single.velocities[0].z, az * 0.008f);
    EXPECT_FLOAT_EQ(single.lanterns[0].z, az * 0.008f * 0.008f);   // semi-implicit: the new velocity moves it

    // No time: offsets and velocities stay, tilts are recomputed.
    JourneyInteractions still;
    still.velocities[0].x = 1.0f;
    still.velocities[1].x = -0.1f;
    still.lanterns[2] = {0.5f, 0.5f, 0.5f, 0.3f};
    const JourneyInteractions before = still;
    // The tilt in w is -0.5 times the sideways velocity, limited to 0.16 either way: 1 gives -0.16
    // and -0.1 gives 0.05. Lantern 2 has no velocity, so its old tilt of 0.3 drops to 0.
    still.advance(whale, true, false, 0.0f, 3.0f, {1, 1}, 1.0f, 1.0f);
    EXPECT_EQ(still.velocities, before.velocities);
    EXPECT_EQ(still.lanterns[0], (Float4{0, 0, 0, -0.16f}));
    EXPECT_FLOAT_EQ(still.lanterns[1].w, 0.05f);
    EXPECT_EQ(still.lanterns[2], (Float4{0.5f, 0.5f, 0.5f, 0.0f}));
    // Disabled: untouched.
    JourneyInteractions off = before;
    off.advance(whale, false, false, 1.0f / 15.0f, 3.0f, {1, 1}, 1.0f, 1.0f);
    EXPECT_EQ(off, before);

    // The trail: a point at once, then one every 0.24 s, sixteen kept.
    JourneyInteractions trail;
    trail.advance(whale, false, true, 0.05f, 0.0f, {}, 0.0f, 1.0f);
    // The point lies 3.5 units behind the whale along its heading, at z = 3 - 3.5. Its w is its
    // age, and -1 marks an empty slot.
    EXPECT_EQ(trail.whaleTrail[0], (Float4{1, 2, -0.5f, 0}));
    EXPECT_EQ(trail.whaleTrail[1].w, -1.0f);
    EXPECT_FLOAT_EQ(trail.trailClock, 0.05f);
    for (int i = 0; i < 3; ++i) trail.advance(whale, false, true, 0.05f, 0.0f, {}, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(trail.whaleTrail[0].w, 0.15f);
    EXPECT_EQ(trail.whaleTrail[1].w, -1.0f);   // empty points do not age
    JourneySwimmer resting = swimmerAt({4, 0, 0}, {0, 0, 0});
    trail.advance(resting, false, true, 0.05f, 0.0f, {}, 0.0f, 1.0f);   // 0.25 s
    // A resting whale has no heading, so +z is used and the point falls at z = -3.5.
    EXPECT_EQ(trail.whaleTrail[0], (Float4{4, 0, -3.5f, 0}));
    EXPECT_FLOAT_EQ(trail.whaleTrail[1].w, 0.2f);
    // The remainder past 0.24 s is kept, so the spacing does not drift with the step length.
    EXPECT_NEAR(trail.trailClock, 0.01f, 1e-6f);
    int points = 2;
    while (points < 16) {
        const float newest = trail.whaleTrail[0].w;
        trail.advance(whale, false, true, 0.05f, 0.0f, {}, 0.0f, 1.0f);
        // The newest age grows on every step except when a fresh point takes slot 0, so a drop
        // counts one new point.
        if (trail.whaleTrail[0].w < newest) ++points;
    }
    for (const Float4& p : trail.whaleTrail) EXPECT_GE(p.w, 0.0f);
    // Newest comes first: the very first point is now in slot 15 and the resting one in slot 14.
    const Float4 secondOldest = trail.whaleTrail[14];
    ASSERT_EQ(secondOldest.x, 4.0f);   // the point the resting whale left
    // Steps until one more point is added, which shifts the full trail by one slot.
    do
        trail.advance(whale, false, true, 0.05f, 0.0f, {}, 0.0f, 1.0f);
    while (trail.whaleTrail[0].w != 0.0f);
    EXPECT_EQ(trail.whaleTrail.size(), 16u);
    EXPECT_EQ(trail.whaleTrail[15].x, 4.0f);
    EXPECT_GT(trail.whaleTrail[15].w, secondOldest.w);   // it aged; the oldest is gone
}

} // namespace

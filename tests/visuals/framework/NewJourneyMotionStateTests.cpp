/*
 * Checks which journey instances survive depth culling and what a newly built motion state
 * contains. The culling test builds records at chosen depths, passes them through cullInstances
 * and compares the depths that come back. The starting-value test pins the list sizes and defaults
 * of the journey and the procedural state, which the procedural motion tests use as their starting
 * point.
 */
#include "model/catalog/NewJourneyCatalog.h"
#include "rendering/NewJourneyInstance.h"
#include "visuals/framework/NewJourneyMotionState.h"
#include "visuals/framework/ProceduralMotionState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace velorama;

namespace {

// The translation sits in transform elements 12 to 14, so z goes into element 14. The tag fills x,
// y, colour and animation, which lets a test make those fields extreme without moving the record
// in depth.
journey::Instance at(float z, float tag = 0.0f)
{
    journey::Instance instance{};
    instance.transform[12] = tag;
    instance.transform[13] = -tag;
    instance.transform[14] = z;
    instance.color = {tag, 0.5f, 0.25f, 1.0f};
    instance.animation = {tag, tag, tag, tag};
    return instance;
}

std::vector<float> zs(const std::vector<journey::Instance>& instances)
{
    std::vector<float> out;
    for (const auto& i : instances) out.push_back(i.translationZ());
    return out;
}

TEST(JourneyInstance, CullingByDepth)
{
    const int amber = *NewJourneyCatalog::index(NewJourneyCatalog::amberDunes());
    // The amber rows below expect the deeper limit, so they hold only while this world's catalogue
    // index is the style that gets it.
    ASSERT_EQ(amber, journey::deepSceneryStyle);
    const float nan = std::nanf("");
    struct Case {
        std::vector<float> in;
        int style;
        std::vector<float> kept;
    };
    // Both limits are exclusive: style 0 keeps 154.99 and drops 155.0, while the deep style keeps
    // 799.99 and drops 800.0. NaN goes and negative infinity stays, as with a plain "z < limit"
    // test, because a less-than comparison with NaN is false.
    const Case cases[] = {
        {{154.99f, 155.0f, 155.01f}, 0, {154.99f}},
        {{155.0f, 799.99f, 800.0f, 1e9f}, amber, {155.0f, 799.99f}},
        {{nan, -500.0f, INFINITY, -INFINITY}, 3, {-500.0f, -INFINITY}},
        {{nan, -500.0f}, amber, {-500.0f}},
        {{10.0f, 200.0f, 20.0f}, 13, {10.0f, 20.0f}},
        {{10.0f, 200.0f, 20.0f}, amber, {10.0f, 200.0f, 20.0f}},
        {{}, 0, {}},
        {{300.0f, 400.0f}, 5, {}},
    };
    for (const auto& c : cases) {
        std::vector<journey::Instance> in;
        for (float z : c.in) in.push_back(at(z));
        // Whole lists are compared, so the survivors must also keep their input order.
        EXPECT_EQ(zs(journey::cullInstances(in, c.style)), c.kept) << "style " << c.style;
    }

    // Nothing but z matters, and kept records come back whole; the input is untouched.
    journey::Instance wild = at(100.0f, 1e9f);
    for (int i = 0; i < 4; ++i) wild.transform[size_t(i)] = nan;
    wild.transform[12] = nan;
    wild.transform[15] = nan;
    wild.color = {nan, -1.0f, 5.0f, nan};
    const std::vector<journey::Instance> in{wild, at(170.0f)};
    const auto kept = journey::cullInstances(in, 0);
    ASSERT_EQ(kept.size(), 1u);
    // Bytes are compared because the record holds NaN, which is unequal to itself; comparing the
    // fields would fail even on a perfect copy.
    EXPECT_EQ(std::memcmp(&kept[0], &wild, sizeof wild), 0);
    EXPECT_EQ(in.size(), 2u);
    // The instance buffers read z at bytes 56 to 59.
    float z = 0.0f;
    // Element 14 of a float array starts at 14 * 4 = 56, so this fails if a field is ever placed
    // ahead of the transform.
    std::memcpy(&z, reinterpret_cast<const char*>(&in[1]) + 56, sizeof z);
    EXPECT_EQ(z, 170.0f);
}

TEST(NewJourneyMotionState, StartingValues)
{
    const NewJourneyMotionState a;
    const NewJourneyMotionState b;
    EXPECT_EQ(a, b);
    EXPECT_EQ(a.botanical.displacement.size(), 128u);
    EXPECT_EQ(a.botanical.velocity.size(), 128u);
    EXPECT_EQ(a.accents, std::vector<Float4>(8, Float4(-1.0f, 0.0f, 0.0f, 0.0f)));
    EXPECT_EQ(a.interactions.lanterns.size(), 24u);
    EXPECT_EQ(a.interactions.velocities.size(), 24u);
    EXPECT_EQ(a.interactions.whaleTrail, std::vector<Float4>(16, Float4(0.0f, 0.0f, 0.0f, -1.0f)));
    EXPECT_TRUE(a.swimmers.empty());
    EXPECT_EQ(a.whale.position, (Float3{-5.0f, 2.0f, 22.0f}));
    EXPECT_EQ(a.whaleEncounter.destination, (Float3{4.0f, 3.0f, 12.0f}));
    EXPECT_EQ(a.stages.opening, Float4(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(a.stages.ending, Float4());
    EXPECT_EQ(a.eventTimes, Float4(-100.0f));
    EXPECT_EQ(a.signatureCue.age, -1.0f);
    EXPECT_EQ(a.motionAmplitude, 1.0f);

    NewJourneyMotionState changed;
    // Only w of the last trail entry changes, from -1 to 0, so equality has to reach the end of a
    // nested list.
    changed.interactions.whaleTrail[15].w = 0.0f;
    EXPECT_NE(changed, a);   // compared field by field, lists included

    const ProceduralMotionState p;
    EXPECT_EQ(p, ProceduralMotionState());
    EXPECT_EQ(p.signatures, std::vector<Float4>(8, Float4(-1.0f, 0.0f, 0.0f, 0.0f)));
    ASSERT_EQ(p.pulses.size(), 8u);
    // The procedural tests count a pulse as live from timing.x = 0 upward, so -1 leaves all eight
    // slots free.
    for (const auto& pulse : p.pulses) EXPECT_EQ(pulse.timing.x, -1.0f);
    EXPECT_EQ(p.electric.displacement.size(), 225u);
    EXPECT_TRUE(p.electric.positions.empty());
    EXPECT_EQ(p.lastGardenEmission, -100.0f);
    EXPECT_EQ(p.seed, 0.42f);
    EXPECT_EQ(p.lastBeat, -1);
    EXPECT_EQ(p.pace, 0.5f);
}

} // namespace

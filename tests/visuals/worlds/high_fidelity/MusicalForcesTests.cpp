// Musical forces: the world tables of drifting actuators and the force
// memory's events, told as scenarios of frames.

#include "visuals/worlds/high_fidelity/HighFidelityUniforms.h"
#include "visuals/worlds/high_fidelity/HighFidelityWorldSnapshot.h"
#include "visuals/worlds/high_fidelity/MusicalForceMemory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace velorama;

namespace {

VisualFrameInput inputFor(const std::string& slug)
{
    VisualFrameInput input;
    input.systemID = VisualSystemID("local.tolvik.velorama.visual." + slug);
    return input;
}

float length(Float4 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

TEST(MusicalForces, WorldTablesGiveTheirActuators)
{
    struct Case {
        const char* slug;
        size_t count;
    };
    for (const Case c : {Case{"obsidian-dunes", 6}, Case{"eclipse-reservoir", 5}, Case{"mirror-monsoon", 6},
                         Case{"basalt-pilgrimage", 4}, Case{"worldheart", 7}, Case{"aurora-loom", 7},
                         Case{"glass-tide", 7}}) {
        SCOPED_TRACE(c.slug);
        auto input = inputFor(c.slug);
        input.musicalDynamics.arcDrive = {0.6f, 0, 0.9f, 0};
        for (const float time : {0.0f, 3.7f, 250.0f}) {
            const auto forces = localizedMusicalForceActuators(input, {0.9f, 0.5f, 0.3f, 0.4f}, {0.8f, 0.6f, 0, 0}, 0.5f, time);
            ASSERT_EQ(forces.bus.count, c.count);
            for (size_t i = 0; i < c.count; ++i) {
                const auto& a = forces.bus.records[i];
                EXPECT_NEAR(length(a.directionAndStrength), 1.0f, 1e-5f) << i;
                EXPECT_EQ(a.behavior.x, float(i % 3));
                EXPECT_NEAR(a.positionAndRadius.w, 0.3f + 0.018f * float(i), 1e-6f);
                EXPECT_GE(a.directionAndStrength.w, 0.0f);
            }
            for (size_t i = c.count; i < HighFidelityForceBus::capacity; ++i)
                EXPECT_EQ(forces.bus.records[i], HighFidelityMusicActuator{});
        }
    }

    // The summary: gain 0.8; u, l + m and max(o, g) from the clamped lanes.
    auto input = inputFor("worldheart");
    input.musicalDynamics.arcDrive = {0.5f, 0, 2.0f, 0};
    const auto forces = localizedMusicalForceActuators(input, {2.0f, -0.5f, 0.25f, 0}, {0.3f, 0.2f, 0, 0}, 0.5f, 1.0f);
    EXPECT_NEAR(forces.summary.x, 0.8f, 1e-6f);
    EXPECT_NEAR(forces.summary.y, 1.2f, 1e-6f);             // 1.5 × 0.8
    EXPECT_NEAR(forces.summary.z, (-0.5f + 0.25f) * 0.8f, 1e-6f);   // no lower clamp
    EXPECT_NEAR(forces.summary.w, 0.96f, 1e-6f);            // g = 0.8 × 1.2 beats o = 0.24
    EXPECT_EQ(forces.bus.records[1].directionAndStrength.w, 0.0f);   // negative l shows as 0
    EXPECT_NEAR(forces.bus.records[0].directionAndStrength.w, 1.2f, 1e-6f);
    EXPECT_NEAR(forces.bus.records[6].directionAndStrength.w, 0.96f, 1e-6f);

    // Template 5: kind 2, radius 0.39, and a unit direction from a direction that is not one.
    const auto a = HighFidelityMusicActuator::animated({0.1f, 0.2f, 0.7f, 5, {3.0f, 4.0f, 0.0f}, -0.3f}, 2.0f);
    EXPECT_EQ(a.behavior.x, 2.0f);
    EXPECT_NEAR(a.positionAndRadius.w, 0.39f, 1e-6f);
    EXPECT_NEAR(length(a.directionAndStrength), 1.0f, 1e-6f);
    EXPECT_EQ(a.behavior.z, -0.3f);
    const float phase = 1.71f * 5 + 2.0f * (0.11f + 0.013f * 5);
    EXPECT_NEAR(a.behavior.w, phase, 1e-5f);
    EXPECT_NEAR(a.positionAndRadius.x, 0.1f + 0.065f * std::cos(phase), 1e-6f);
}

struct Frame {
    Float4 pulse;
    float level, impact;
    float step;
};

// Runs frames and returns, per frame, whether an event was recorded and its strength.
std::vector<float> recordedStrengths(MusicalForceMemory& memory, const std::vector<Frame>& frames)
{
    std::vector<float> recorded;
    for (const auto& f : frames) {
        const uint32_t before = memory.sequence;
        memory.update(f.pulse, f.level, 0.0f, f.impact, 0.0f, f.step);
        const size_t slot = size_t((memory.cursor + MusicalForceMemory::eventSlots - 1) % MusicalForceMemory::eventSlots);
        recorded.push_back(memory.sequence != before ? memory.events[slot].strength : 0.0f);
    }
    return recorded;
}

TEST(MusicalForces, MemoryRecordsStrongAndWeakEvents)
{
    const MusicalForceMemory fresh;
    for (const auto& e : fresh.events) EXPECT_EQ(e, (MusicalForceMemory::Event{100.0f, 0.0f, {}}));
    EXPECT_EQ(fresh.events.size(), 5u);
    EXPECT_EQ(MusicalForceMemory(fresh).update({0, 0, 0, 0}, 1, 0, 0, 0, 0.0f).count, 0u);

    const float dt = 1.0f / 60.0f;
    const Float4 on{0.5f, 0.5f, 0, 0}, off{0.2f, 0.1f, 0, 0};
    auto frames = [&](int n, Float4 pulse, float level, float impact) {
        return std::vector<Frame>(size_t(n), Frame{pulse, level, impact, dt});
    };
    auto join = [](std::initializer_list<std::vector<Frame>> parts) {
        std::vector<Frame> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };

    {   // Level 0: nothing is ever recorded, the energy only decays.
        MusicalForceMemory memory;
        memory.storedEnergy = 0.5f;
        const auto strengths = recordedStrengths(memory, join({frames(30, on, 0, 0.9f), frames(30, off, 0, 0.1f)}));
        for (const float s : strengths) EXPECT_EQ(s, 0.0f);
        EXPECT_LT(memory.storedEnergy, 0.5f);
        memory.update({0, 0, 0, 0}, 0.0f, 5.0f, 0, 0, dt);   // a build without level stores nothing either
        EXPECT_LT(memory.storedEnergy, 0.5f);
    }
    {   // Pulses at level 0.5: a weak event, the cooldown, then a new impact is strong.
        MusicalForceMemory memory;
        const auto strengths = recordedStrengths(
            memory, join({frames(1, on, 0.5f, 0.4f), frames(12, on, 0.5f, 0.4f), frames(1, on, 0.5f, 0.5f),
                          frames(40, on, 0.5f, 0.5f), frames(1, off, 0.5f, 0.5f), frames(1, on, 0.5f, 0.5f)}));
        EXPECT_NEAR(strengths[0], 0.21f, 1e-6f);                 // the pulse rose through 0.32
        for (size_t i = 1; i <= 12; ++i) EXPECT_EQ(strengths[i], 0.0f) << i;
        EXPECT_NEAR(strengths[13], 0.66f, 1e-6f);                // 0.42 × 0.5 + 0 + 0.45, strong
        EXPECT_NEAR(memory.events[1].strength, 0.66f, 1e-6f);
        for (size_t i = 14; i < 55; ++i) EXPECT_EQ(strengths[i], 0.0f) << i;   // held impact, held pulse
        EXPECT_NEAR(strengths[55], 0.21f, 1e-6f);                // the pulse fell and rose again
        EXPECT_EQ(memory.sequence, 3u);
        EXPECT_EQ(memory.cursor, 3);
    }
    {   // A strong event spends 85% of the stored energy and blocks new events for 0.45 s.
        MusicalForceMemory memory;
        memory.storedEnergy = 0.4f;
        memory.previousImpulse = 1.0f;
        memory.update(on, 0.5f, 0, 0.9f, 0, 0.0f);
        EXPECT_NEAR(memory.events[0].strength, 0.21f + 0.4f + 0.45f, 1e-6f);
        EXPECT_NEAR(memory.storedEnergy, 0.06f, 1e-6f);
        EXPECT_NEAR(memory.cooldown, 0.45f, 1e-6f);
        // Strength is capped at 1.5.
        MusicalForceMemory full;
        full.storedEnergy = 1.0f;
        full.update({3, 3, 0, 0}, 1.0f, 0, 1.0f, 0, dt);
        EXPECT_EQ(full.events[0].strength, 1.5f);
    }
    {   // A 1 s step counts as 0.05 s; events age, ramp in over 0.04 s and expire at 6 s.
        MusicalForceMemory memory;
        memory.update(on, 0.5f, 0, 0.9f, 0, 1.0f);
        EXPECT_NEAR(memory.events[1].age, 100.05f, 1e-4f);
        EXPECT_EQ(memory.events[0].age, 0.0f);
        EXPECT_NEAR(memory.cooldown, 0.45f, 1e-6f);
        auto bus = memory.update({0, 0, 0, 0}, 0.5f, 0, 0, 0, 1.0f);
        ASSERT_EQ(bus.count, 1u);
        EXPECT_NEAR(bus.records[0].positionAndRadius.w, 0.04f + 0.3f * 0.05f, 1e-6f);
        EXPECT_NEAR(bus.records[0].directionAndStrength.w, 0.66f * std::exp(-0.65f * 0.05f), 1e-5f);
        EXPECT_EQ(bus.records[0].behavior, (Float4{3, 2, 0, memory.events[0].age}));
        EXPECT_EQ(bus.records[0].positionAndRadius.x, 0.0f);   // sequence 0 lies at angle 0
        EXPECT_NEAR(bus.records[0].positionAndRadius.y, 0.22f - 0.38f, 1e-6f);
        for (int i = 0; i < 118; ++i) bus = memory.update({0, 0, 0, 0}, 0.5f, 0, 0, 0, 0.05f);
        EXPECT_EQ(bus.count, 1u);   // 5.95 s
        bus = memory.update({0, 0, 0, 0}, 0.5f, 0, 0, 0, 0.05f);
        EXPECT_EQ(bus.count, 0u);   // 6 s
    }
    {   // Five events fill the ring; the sixth overwrites slot 0.
        MusicalForceMemory memory;
        for (int i = 0; i < 6; ++i) {
            memory.update(on, 0.5f, 0, 0, 0, 0.05f);
            for (int k = 0; k < 4; ++k) memory.update(off, 0.5f, 0, 0, 0, 0.05f);   // past the 0.18 s cooldown
        }
        EXPECT_EQ(memory.sequence, 6u);
        EXPECT_EQ(memory.cursor, 1);
        EXPECT_LT(memory.events[0].age, memory.events[4].age);
        const float angle = 5.0f * 2.3999631f;
        EXPECT_NEAR(memory.events[0].origin.x, 0.72f * std::sin(angle), 1e-6f);
    }
}

TEST(MusicalForces, UniformBlockKeepsIntegerLanesAsIntegers)
{
    HighFidelityUniforms u;
    u.time = {1.5f, 0.016f, 0.3f, 25.0f};
    u.clothGrid = {70, 40, 2800, 5};
    u.volumeGrid = {96, 54, 42, 12};
    uint32_t words[92];
    static_assert(sizeof words == sizeof u);
    std::memcpy(words, &u, sizeof u);
    EXPECT_EQ(words[3], 0x41C80000u);   // 25.0f
    EXPECT_EQ(words[76], 70u);
    EXPECT_EQ(words[78], 2800u);
    EXPECT_EQ(words[91], 12u);
    for (size_t i = 4; i < 76; ++i) EXPECT_EQ(words[i], 0u) << i;

    HighFidelityWorldSnapshot a, b;
    EXPECT_EQ(a, b);
    b.forceMemory.update({0.5f, 0.5f, 0, 0}, 0.5f, 0, 0.9f, 0, 0.01f);
    EXPECT_NE(a, b);
}

} // namespace

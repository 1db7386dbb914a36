/*
 * Steps procedural visual worlds on the GPU and checks the state left behind: signal history, cue
 * drives, uniform lanes, tracer seeding, cloud frames and resources. The fixture's step() encodes
 * a frame, commits it and waits, so a test reads the world's getters after the work has finished.
 * Worlds carry state from one step to the next until reset(), so the order of calls within a test
 * is part of what it checks. Two tests stand apart from that fixture class: one draws a probe
 * shader that compares reader functions with raw lanes, the other checks a ring table on the CPU.
 */
#include "ProceduralWorldFixture.h"

#include "platform/gpu/Texture.h"
#include "visuals/framework/FlowFieldEngine.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/worlds/ImmersiveWorldPass.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <random>
#include <vector>

using namespace velorama;
using velorama::testing::ProceduralWorldFixture;

namespace {

// GoogleTest builds a new object for each test, so the clock below and a library swapped in by one
// test do not reach the next.
class ProceduralFrame : public ::testing::Test, public ProceduralWorldFixture {
protected:
    // One step straight into the backend (no fixed-step driver), waited for.
    void step(ProceduralVisualBackend& world, const VisualFrameInput& input, double delta,
              const std::shared_ptr<gpu::Texture>& target)
    {
        // Time moves on before encoding, so the world is given the time at the end of the step
        // along with its length.
        time += delta;
        auto buffer = queue->makeCommandBuffer("step");
        world.encode(input, target, *buffer, time, delta);
        buffer->commit();
        // A fatal assertion in a helper returns from the helper alone; the calling test carries on
        // after it.
        ASSERT_TRUE(buffer->waitUntilCompleted(20.0));
    }

    // Keeps adding up across the steps of one test and starts again at 3.0 in the next.
    double time = 3.0;
};

TEST_F(ProceduralFrame, WaveformRingWritesAtThirtyRowsPerSecond)
{
    auto world = make(VisualSystemID::geometry(), 32, 18);
    // The sizes match the front of the sample array: 128 waveform values at 0 to 127, then 64
    // spectrum values at 128 to 191. The ring of past waveforms starts at 192.
    std::vector<float> wave(128, 0.5f);
    const std::vector<float> spectrum(64, 0.25f);

    // 0.02 s is short of the 1/30 s a row needs, so nothing is written. The second call brings the
    // sum to 0.04 s and one row goes in.
    world->updateSignalHistory(wave, spectrum, 0.02f);
    EXPECT_EQ(world->historyCount(), 0);
    world->updateSignalHistory(wave, spectrum, 0.02f);
    EXPECT_EQ(world->historyCount(), 1);
    EXPECT_EQ(world->historyHead(), 1);
    // Row r of the ring starts at 192 + 128 * r. The head is the index of the newest row, so the
    // first row written is row 1 and row 0 is filled last, once the head has gone round.
    EXPECT_FLOAT_EQ(world->signalSamples()[192 + 128 + 5], 0.5f);
    EXPECT_FLOAT_EQ(world->signalSamples()[192 + 5], 0.0f);   // row 0 not written yet
    EXPECT_FLOAT_EQ(world->signalSamples()[128 + 63], 0.25f);

    // A long step writes one row only.
    world->updateSignalHistory(wave, spectrum, 0.5f);
    EXPECT_EQ(world->historyCount(), 2);

    // The extra 0.0001 s keeps every step above a thirtieth in float arithmetic, so each of the 40
    // calls adds a row. The count stops at 32, the number of rows in the ring, while the head
    // keeps turning.
    for (int i = 0; i < 40; ++i) world->updateSignalHistory(wave, spectrum, 1.0f / 30.0f + 0.0001f);
    EXPECT_EQ(world->historyCount(), 32);
    // 2 + 40 rows after a start at 0: the head went round once, 31 → 0, and on.
    EXPECT_EQ(world->historyHead(), 42 % 32);

    // A short waveform leaves the rest of the newest row at zero.
    world->updateSignalHistory(std::vector<float>(40, 0.9f), std::vector<float>(10, 0.1f), 0.0f);
    // The front of the array is refreshed even by a step of 0 s.
    EXPECT_FLOAT_EQ(world->signalSamples()[39], 0.9f);
    for (int i = 40; i < 128; ++i) ASSERT_EQ(world->signalSamples()[size_t(i)], 0.0f) << i;
    // Ten spectrum values fill 128 to 137, so the zeroed tail starts at 138.
    for (int i = 138; i < 192; ++i) ASSERT_EQ(world->signalSamples()[size_t(i)], 0.0f) << i;

    world->reset(1);
    EXPECT_EQ(world->historyCount(), 0);
    EXPECT_EQ(world->historyHead(), 0);
    // Reset clears the samples as well as the counters; this slot held 0.9 a moment ago.
    EXPECT_FLOAT_EQ(world->signalSamples()[39], 0.0f);
}

TEST_F(ProceduralFrame, CueDrivesDecayAndReleaseKeepsTheStrongerDrop)
{
    auto world = make(VisualSystemID::geometry(), 32, 18);
    VisualFrameInput input = VisualFrameInput::initial(clock);
    // These steps pass a null target, which goes with simulation-only input: the drives decay
    // without a picture being drawn.
    input.simulationOnly = true;

    world->trigger(PerformanceArcState::impact);
    EXPECT_FLOAT_EQ(world->drives().drop, 1.0f);
    EXPECT_FLOAT_EQ(world->drives().build, 0.44f);
    EXPECT_FLOAT_EQ(world->drives().peak, 1.0f);
    // 0.129 s at 1.55 per second: 0.8 remains. A 0.5 s step counts as 1/15 s.
    step(*world, input, 0.0645, nullptr);
    // Two steps of 0.0645 s each stay under the 1/15 s limit, so both count in full: 1 - 0.129 *
    // 1.55 = 0.80005.
    step(*world, input, 0.0645, nullptr);
    EXPECT_NEAR(world->drives().drop, 0.8f, 1e-4);
    world->trigger(PerformanceArcState::release);
    // Release raises the drop to at least 0.52 and never lowers it: 0.8 stays here, while 0.2833
    // further down becomes 0.52.
    EXPECT_NEAR(world->drives().drop, 0.8f, 1e-4);

    step(*world, input, 0.5, nullptr);   // clamped to 1/15 s
    EXPECT_NEAR(world->drives().drop, 0.8f - 1.55f / 15.0f, 1e-4);
    // With the step above this makes five clamped steps, each taking 1.55 / 15 = 0.1033 off the
    // drop, which brings it below the release level.
    for (int i = 0; i < 4; ++i) step(*world, input, 0.5, nullptr);
    ASSERT_NEAR(world->drives().drop, 0.8f - 5.0f * 1.55f / 15.0f, 1e-4);   // 0.2833
    world->trigger(PerformanceArcState::release);
    EXPECT_FLOAT_EQ(world->drives().drop, 0.52f);

    world->trigger(PerformanceArcState::peak);
    // The peak cue sets the breakdown drive to 1 and leaves the peak drive at 0; the impact cue is
    // the one that sets peak to 1. No step runs before preDrop, so the fall of breakdown to 0
    // comes from that cue and not from decay.
    EXPECT_FLOAT_EQ(world->drives().breakdown, 1.0f);
    EXPECT_FLOAT_EQ(world->drives().peak, 0.0f);
    world->trigger(PerformanceArcState::preDrop);
    EXPECT_FLOAT_EQ(world->drives().build, 1.0f);
    EXPECT_FLOAT_EQ(world->drives().breakdown, 0.0f);
}

TEST_F(ProceduralFrame, BlockLanesFromParametersAndFallbacks)
{
    auto world = make(VisualSystemID::vectorOdyssey(), 64, 36);
    auto target = makeTarget(64, 36);
    VisualFrameInput input = VisualFrameInput::initial(clock);

    struct Case {
        std::map<std::string, double> parameters;
        float lane8x;
    };
    // Lane 8 x is twice "scale" if given, else twice "radius", else 1. The last case gives both: 2
    // * 0.4 = 0.8 shows that scale wins over radius, which would give 0.6.
    const Case cases[] = {{{}, 1.0f}, {{{"radius", 0.3}}, 0.6f}, {{{"scale", 0.4}, {"radius", 0.3}}, 0.8f}};
    for (const auto& c : cases) {
        input.parameters = c.parameters;
        step(*world, input, 1.0 / 60.0, target);
        const auto& L = world->lastUniforms().lanes;
        EXPECT_FLOAT_EQ(L[8].x, c.lane8x);
        // No case sets the parameters named on these lines, so the values are the world's
        // fallbacks and must hold whatever scale and radius are.
        EXPECT_FLOAT_EQ(L[6].y, 0.74f);        // "roadDepth"
        EXPECT_FLOAT_EQ(L[6].w, 0.42f);        // "cameraMotion"
        EXPECT_FLOAT_EQ(L[7].w, 0.56f);        // "trails"
        EXPECT_FLOAT_EQ(L[8].y, 2 * 0.52f);    // "cruiseSpeed", doubled
        EXPECT_FLOAT_EQ(L[4].w, 16.0f);        // style
        EXPECT_FLOAT_EQ(L[4].z, 64.0f / 36.0f);
        // Without "dynamicSweep" the sweep is the bend itself.
        EXPECT_FLOAT_EQ(L[25].x, 0.62f);
        EXPECT_FLOAT_EQ(world->vectorDynamicSweep(), 0.0f);
        EXPECT_EQ(L[26], world->lastUniforms().lanes[26]);
        // This world leaves lane 27 at zero; the electric veins world puts its tracer size there.
        EXPECT_EQ(L[27], Float4{});
    }
    // Assigning a new map drops scale and radius from the last case, so bend is the one parameter
    // set, and it replaces the fallback of 0.62.
    input.parameters = {{"bend", 0.3}};
    step(*world, input, 1.0 / 60.0, target);
    EXPECT_FLOAT_EQ(world->lastUniforms().lanes[25].x, 0.3f);
}

TEST_F(ProceduralFrame, VeinsCarryTracerSizeAndSeedOnlyTheFirstUpdate)
{
    auto world = make(VisualSystemID::electricVeins(), 64, 36);
    auto target = makeTarget(64, 36);
    VisualFrameInput input = VisualFrameInput::initial(clock);
    EXPECT_FALSE(world->plasmaTracersHaveState());

    // A simulation-only step still advects (and here seeds) the tracers.
    input.simulationOnly = true;
    step(*world, input, 1.0 / 60.0, target);
    EXPECT_TRUE(world->plasmaTracersHaveState());
    EXPECT_FLOAT_EQ(world->lastTracerSeedFlag(), 1.0f);
    // The first two values are the 64 by 36 size of the world, carried even on a step that draws
    // nothing.
    EXPECT_EQ(world->lastUniforms().lanes[27], (Float4{64.0f, 36.0f, 768.0f, 0.0f}));

    input.simulationOnly = false;
    step(*world, input, 1.0 / 60.0, target);
    // Once the tracers have state, the flag is taken from lane 17 w instead of being forced to 1.
    // The check against 1.0 makes sure the two cases can be told apart here.
    EXPECT_FLOAT_EQ(world->lastTracerSeedFlag(), world->lastUniforms().lanes[17].w);
    EXPECT_NE(world->lastTracerSeedFlag(), 1.0f);

    // Reset discards the tracer state, so the next step has to seed again, this time on a drawn
    // frame.
    world->reset(7);
    EXPECT_FALSE(world->plasmaTracersHaveState());
    step(*world, input, 1.0 / 60.0, target);
    EXPECT_FLOAT_EQ(world->lastTracerSeedFlag(), 1.0f);
}

TEST_F(ProceduralFrame, CloudsRenderOnAlternateDrawnFramesOnly)
{
    auto world = make(VisualSystemID::tidalHorizon(), 160, 90);
    auto target = makeTarget(160, 90);
    // The cloud textures are 1.5 times the world's size on each side: 160 by 90 gives 240 by 135.
    ASSERT_EQ(world->tidalCloudTextures()[0]->width(), 240u);
    ASSERT_EQ(world->tidalCloudTextures()[0]->height(), 135u);
    VisualFrameInput input = VisualFrameInput::initial(clock);
    VisualFrameInput simulation = input;
    simulation.simulationOnly = true;

    struct Expect {
        bool simulationOnly;
        int index;
        bool valid;
        uint64_t counter;
    };
    // Render into 1, reuse, render into 0 (reading 1), reuse; simulation-only steps leave it all alone.
    const Expect sequence[] = {{true, 0, false, 0}, {false, 1, true, 1}, {false, 1, true, 2}, {true, 1, true, 2},
                               {false, 0, true, 3}, {false, 0, true, 4}, {false, 1, true, 5}};
    // The counter moves on drawn frames alone. An even count before the step means a render, which
    // flips the index and makes the history valid; an odd count means reuse. For example, 2 to 3
    // flips the index from 1 to 0, and 3 to 4 leaves it at 0.
    for (const auto& e : sequence) {
        step(*world, e.simulationOnly ? simulation : input, 1.0 / 60.0, target);
        EXPECT_EQ(world->tidalCloudIndex(), e.index);
        EXPECT_EQ(world->tidalCloudHistoryIsValid(), e.valid);
        EXPECT_EQ(world->tidalCloudFrameCounter(), e.counter);
    }
    world->reset(3);
    EXPECT_EQ(world->tidalCloudIndex(), 0);
    EXPECT_FALSE(world->tidalCloudHistoryIsValid());
    EXPECT_EQ(world->tidalCloudFrameCounter(), 0u);
}

TEST_F(ProceduralFrame, ResourcesFollowTheWorld)
{
    auto storm = make(VisualSystemID::electricalStorm(), 64, 36);
    ASSERT_NE(storm->flowField(), nullptr);
    EXPECT_EQ(storm->flowField()->profile(), FlowFieldProfile::storm);
    // The cloud textures belong to the tidal world; other worlds must cope with null entries here.
    EXPECT_EQ(storm->tidalCloudTextures()[0], nullptr);
    // The storm has no sourced material of its own: one neutral texel in each slot.
    EXPECT_EQ(storm->worldAssets().color()->width(), 1u);
    EXPECT_EQ(storm->worldAssets().sky()->width(), 1u);
    EXPECT_EQ(make(VisualSystemID::geometry(), 64, 36)->flowField(), nullptr);
    EXPECT_EQ(make(VisualSystemID::tidalHorizon(), 64, 36)->flowField()->profile(), FlowFieldProfile::wake);

    // The tentacle buffer is bound for every world and starts zero-filled.
    const auto& tentacles = storm->abyssalTentacleBuffer();
    ASSERT_EQ(tentacles->length(), 1280u);
    const auto* bytes = static_cast<const uint8_t*>(tentacles->contents());
    for (size_t i = 0; i < 1280; ++i) ASSERT_EQ(bytes[i], 0) << i;

    // A world whose fragment is missing from the shader folder fails on its shader.
    velorama::testing::PipelineShaderFolder withoutTunnel({"vrama_neon_tunnel"});
    // Replaces the fixture's library, so any world made after this line builds from the folder
    // without the tunnel shader. That is why this check comes last.
    library = std::make_shared<GeneratedVisualPipelineLibrary>(*device, withoutTunnel.path());
    try {
        make(VisualSystemID::neonTunnel(), 64, 36);
        FAIL() << "constructed without a fragment";
    } catch (const GeneratedVisualBackendError& error) {
        // The kind tells a missing shader apart from other backend errors, which share this
        // exception type.
        EXPECT_EQ(error.kind(), GeneratedVisualBackendError::Kind::missingShader);
    }
}

} // namespace

// At the economy tier a flow-field world reads the frame's values from its grid
// vertex stage: each named reader gives what the lanes it stands for give, at
// every pixel, for lanes drawn at random. The probe writes the largest
// relative difference (times 1000) in red and the world's time in green.
TEST(FlowGridFrameValues, EveryReaderGivesItsLanes)
{
    velorama::testing::ProceduralWorldFixture gpu;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the library looks the probe up by name.
    std::ofstream(gpu.shaders.path() / "frame_value_probe.frag") << R"(#version 450 core
#define VRAMA_FLOW_FIELD
#include "vrama_procedural_world.glsl"
float difference = 0.0;
void compare(vec4 read, vec4 expected) { difference = max(difference, max(max(abs(read.x - expected.x), abs(read.y - expected.y)), max(abs(read.z - expected.z), abs(read.w - expected.w))) / max(1.0, max(max(abs(expected.x), abs(expected.y)), max(abs(expected.z), abs(expected.w))))); }
void main()
{
    float aspect = max(lanes[4].z, 0.001), zoom = 0.6 + 0.4 * clamp(lanes[8].x, 0.0, 2.0);
    vec3 b = clamp(lanes[5].xyz, 0.0, 1.75);
    float flash = exp(-7.0 * fract(lanes[11].x)) * (0.35 + 0.65 * clamp(lanes[11].w, 0.0, 1.0));
    compare(vec4(worldTime(), kick(), beatFlash(), worldBandLight()), vec4(lanes[4].x, lanes[9].x, flash, 0.8 + 0.12 * (b.x + b.y + b.z)));
    compare(bands(), lanes[5]);
    compare(cueDrives(), vec4(lanes[7].xyz, lanes[10].y));
    compare(motionCamera(), lanes[12]);
    compare(motionPhases(), lanes[13]);
    compare(motionImpulses(), lanes[15]);
    compare(vec4(worldAspect(), worldZoom(), onset(), activity()), vec4(aspect, zoom, lanes[9].y, lanes[10].x));
    compare(vec4(beatPhase(), barPhase(), barSweep(), 0.0), vec4(lanes[11].xy, fract(lanes[11].y), 0.0));
    compare(vec4(worldPoint(), 0.0, 0.0), vec4(vec2(scenePosition.x * aspect, scenePosition.y) / zoom, 0.0, 0.0));
    compare(levelLane(), lanes[6]);
    compare(parameterLane(), lanes[8]);
    compare(parameterLaneG(), lanes[24]);
    compare(parameterLaneH(), lanes[25]);
    fragmentColor = vec4(difference * 1000.0, worldTime(), 0.0, 1.0);
}
)";
    auto& cache = gpu.library->shaderCache();
    // Starting from a real world's descriptor keeps the rest of the pipeline state as that world
    // has it; only the two shader functions are replaced.
    gpu::RenderPipelineDescriptor descriptor = gpu.library->proceduralPipelineDescriptor(VisualSystemID::liquidSpectrum());
    descriptor.vertexFunction = ImmersiveWorldPass::flowGridVertexFunction(*gpu.library);
    descriptor.fragmentFunction = cache.styledFunction(gpu.library->library(), "frame_value_probe", 0u);
    const auto pipeline = cache.renderPipeline(*gpu.device, descriptor);
    const auto neutral = ImmersiveWorldPass::makeNeutralState(*gpu.device, "neutral", "neutral");

    // The fixed seed repeats the same lanes on each run. The range of -3 to 3 goes past the
    // shader's clamps, such as 0 to 2 for the zoom and 0 to 1.75 for the bands, so the clamped
    // ends are covered too.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-3.0f, 3.0f);
    for (int round = 0; round < 4; ++round) {
        std::array<float, 112> lanes{};
        for (float& lane : lanes) lane = value(random);
        // Times of 10, 110, 210 and 310 are far from zero, so the green check below also shows
        // that the probe really drew the pixel.
        lanes[4 * 4] = 10.0f + 100.0f * float(round);   // time
        // Aspects are 1.0, 1.4, 1.8 and then 0, where the readers must fall back to the floor of
        // 0.001 rather than divide or scale by zero.
        lanes[4 * 4 + 2] = round == 3 ? 0.0f : 1.0f + float(round) * 0.4f;   // aspect, none in the last round
        auto target = gpu.makeTarget(64, 36);
        auto buffer = gpu.queue->makeCommandBuffer("probe");
        auto encoder = ImmersiveWorldPass::open(*buffer, target, "probe", "probe");
        encoder.setBytes(lanes.data(), sizeof(lanes), ImmersiveWorldPass::blockBinding);
        encoder.setTexture(neutral, 0);
        encoder.setRenderPipelineState(pipeline);
        // The vertex count belongs to the grid vertex function set above; the two must be changed
        // together.
        encoder.drawPrimitives(gpu::PrimitiveType::triangle, 0, ImmersiveWorldPass::flowGridVertices);
        encoder.endEncoding();
        buffer->commit();
        ASSERT_TRUE(buffer->waitUntilCompleted(20.0));
        const auto picture = gpu.rgb(*target);
        for (size_t i = 0; i < picture.size(); i += 3) {
            // Red is scaled by 1000, so the limit of 0.01 allows a difference of 1e-5. It is
            // relative for expected values above 1 and absolute below that.
            ASSERT_LT(picture[i], 0.01f) << "round " << round << ", pixel " << i / 3;
            ASSERT_NEAR(picture[i + 1], lanes[16], lanes[16] * 0.002f) << "round " << round << ", pixel " << i / 3;
        }
    }
}

// The table the world pass reads in place of summing each pulse's ring per pixel.
TEST(PulseRingProfileTable, HoldsTheSumOfTheLiveRingsByDistance)
{
    std::array<PersistentVisualPulse, 12> pulses;
    pulses.fill(PersistentVisualPulse::idle());
    pulses[0].timing = {0.5f, 1.0f, 0.6f, PersistentVisualPulse::kick};    // radius 0.395
    pulses[3].timing = {0.52f, 0.8f, 0.6f, PersistentVisualPulse::accent}; // overlapping the first
    pulses[5].timing = {2.2f, 1.2f, 1.0f, PersistentVisualPulse::bar};     // radius 2.09
    pulses[7].timing = {2.6f, 1.0f, 0.5f, PersistentVisualPulse::kick};    // too old to draw
    // A NaN in one pulse must not spread: the expected sum below leaves out slot 9, and a NaN in
    // the table would fail the comparison.
    pulses[9].timing = {0.4f, std::nanf(""), 0.5f, PersistentVisualPulse::kick};

    PulseRingProfile profile;
    profile.build(pulses);
    for (int i = 0; i < PulseRingProfile::sampleCount; ++i) {
        const float distance = float(i) / PulseRingProfile::samplesPerUnit;
        float expected = 0.0f;
        // Slots 0, 3 and 5 are the ones that count. Slots 0 and 3 overlap, which shows that rings
        // are added and not replaced by the stronger one.
        for (int p : {0, 3, 5}) expected += PulseRingProfile::ring(pulses[size_t(p)].timing, distance);
        ASSERT_NEAR(profile.samples()[size_t(i)], expected, 1e-6f) << i;
        // A distance 0.4 of a sample further on still returns sample i exactly, so the lookup
        // picks one sample and does not blend neighbours.
        ASSERT_EQ(profile.at(distance + 0.4f / PulseRingProfile::samplesPerUnit), profile.samples()[size_t(i)]) << i;
    }
    EXPECT_GT(profile.at(0.395f), 0.5f);
    EXPECT_GT(profile.at(2.09f), 0.02f);
    // Between the rings at 0.395 and 2.09 the value is exactly zero, so a ring has a finite width.
    // Distances past the end of the table give zero as well.
    EXPECT_EQ(profile.at(1.2f), 0.0f);
    EXPECT_EQ(profile.at(100.0f), 0.0f);
    EXPECT_EQ(PulseRingProfile::ring(pulses[7].timing, 2.6f * 0.75f), 0.0f);

    // Building again with idle pulses must overwrite the whole table, leaving nothing of the
    // earlier rings.
    pulses.fill(PersistentVisualPulse::idle());
    profile.build(pulses);
    for (float value : profile.samples()) ASSERT_EQ(value, 0.0f);
}

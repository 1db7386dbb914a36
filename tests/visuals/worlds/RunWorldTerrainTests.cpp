// The ground the cameras follow. Reference values come from
// run_world_reference.py beside this file (numpy float32 with wrapping uint32
// hashes), not from the C++; the GPU's include must draw the same ground.

#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/ShaderLibrary.h"
#include "support/GpuTestDevice.h"
#include "support/PointReadKernel.h"
#include "support/TempDir.h"
#include "visuals/worlds/RocheRunBackend.h"
#include "visuals/worlds/SummitfallBackend.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include "SourceTree.h"

using namespace velorama;

namespace {

// The impacts of the reference fixture: one grown ring, one not yet landed
// (negative age: no ring), one older ring.
const std::array<Float4, 8> referenceImpacts{Float4{12.0f, 40.0f, 0.5f, 0.9f}, Float4{-20.0f, 75.0f, -0.3f, 1.0f},
                                             Float4{5.0f, -33.0f, 2.0f, 0.6f},   Float4{0.0f, 0.0f, 100.0f, 0.0f},
                                             Float4{0.0f, 0.0f, 100.0f, 0.0f},   Float4{0.0f, 0.0f, 100.0f, 0.0f},
                                             Float4{0.0f, 0.0f, 100.0f, 0.0f},   Float4{0.0f, 0.0f, 100.0f, 0.0f}};

struct LunarCase {
    float x, z, ridgeWeight, ridgeStrength, bass, height;
};

struct AlpineCase {
    float distance, window, strength, height;
};

} // namespace

TEST(RunWorldTerrain, LunarHeightMatchesTheReference)
{
    const LunarCase cases[] = {
        {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.1500001f},
        {12.5f, 7.25f, 0.0f, 0.0f, 0.0f, 2.09195757f},
        {-47.3f, -12.9f, 0.0f, 0.0f, 0.0f, 1.44388795f},       // negative cells
        {-0.01f, -29.99f, 0.0f, 0.0f, 0.0f, 2.15094733f},
        {-913.6f, 402.2f, 0.0f, 0.0f, 0.0f, 4.22332811f},
        {15.8f, 42.0f, 0.0f, 0.0f, 0.0f, 0.854049385f},
        {15.8f, 40.0f, 0.0f, 0.0f, 0.0f, 0.484992027f},        // on the grown impact ring
        {-16.2f, 75.0f, 0.0f, 0.0f, 0.0f, 1.03452563f},        // the impact not yet landed adds nothing
        {0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 4.6500001f},            // the ridge's crest
        {15.8f, 42.0f, 0.7f, 1.2f, 1.1f, 0.854060769f},
        {3.1f, 1200.5f, 1.0f, 1.9f, 1.8f, 2.1500001f},
        {-25.0f, -5000.0f, 0.5f, 0.45f, 0.3f, 4.28883791f},
        {250.75f, 8731.25f, 0.3f, 1.0f, 0.9f, 3.04765272f},
    };
    for (const LunarCase& c : cases) {
        EXPECT_NEAR(RocheRunBackend::terrainHeight({c.x, c.z}, c.ridgeWeight, c.ridgeStrength, referenceImpacts, c.bass),
                    c.height, 2e-5f)
            << "at (" << c.x << ", " << c.z << ")";
    }
}

TEST(RunWorldTerrain, AlpineWindowAndMountainMatchTheReference)
{
    const AlpineCase cases[] = {
        {0.0f, -1.5888958f, 0.0f, 2200.0f},
        {100.0f, -0.844848216f, 0.0f, 2176.27856f},
        {250.0f, 0.271223158f, 0.0f, 2133.71753f},       // inside the window of a segment without a ramp
        {479.9f, 1.98178887f, 0.0f, 2065.29346f},
        {480.0f, -2.21285033f, 0.961746395f, 2065.26147f},
        {700.0f, -0.575945437f, 0.961746395f, 2000.18774f},
        {769.3f, -0.0603205375f, 0.961746395f, 1981.77795f},   // the crest of the ramp
        {800.0f, 0.168101922f, 0.961746395f, 1969.36816f},
        {1000.0f, -1.81577754f, 0.909533083f, 1918.58691f},
        {2345.5f, 1.70925736f, 0.0f, 1550.00012f},
        {6800.0f, -1.54897165f, 0.925710678f, 294.528137f},
        {12000.25f, -2.0110364f, 0.856770456f, -1158.60754f},
        {-30.0f, 1.67519331f, 0.0f, 2206.40112f},        // negative segments
        {-500.0f, 1.54277742f, 0.786916912f, 2341.09448f},
    };
    for (const AlpineCase& c : cases) {
        const auto jump = SummitfallBackend::jumpWindow(c.distance);
        EXPECT_NEAR(jump.position, c.window, 2e-5f) << "at " << c.distance;
        EXPECT_NEAR(jump.strength, c.strength, 1e-6f) << "at " << c.distance;
        EXPECT_NEAR(SummitfallBackend::mountainHeight(c.distance), c.height, 2e-3f) << "at " << c.distance;
    }
}

// A kernel that evaluates both worlds' height includes at the points it is
// given, compiled from the shipped includes in a folder of its own.
TEST(RunWorldTerrain, GpuIncludesDrawTheGroundTheCameraFollows)
{
    namespace fs = std::filesystem;
    velorama::testing::TempDir folder;
    const fs::path shaders = fs::path(VELORAMA_SOURCE_DIR) / "shaders";
    for (const char* include : {"vrama_run_hash.glsl", "vrama_roche_terrain.glsl", "vrama_summit_terrain.glsl"})
        fs::copy_file(shaders / include, folder.path() / include);
    std::ofstream(folder.path() / "vrama_test_run_heights.comp") << R"(#version 450 core
layout(local_size_x = 64) in;
#include "vrama_roche_terrain.glsl"
#include "vrama_summit_terrain.glsl"
layout(std430, binding = 0) readonly buffer Points { vec4 points[]; };   // x, z, ridge weight, ridge strength
layout(std430, binding = 1) writeonly buffer Heights { vec2 heights[]; };
layout(std140, binding = 2) uniform Impacts { vec4 impacts[8]; };
layout(std140, binding = 3) uniform Count { uint count; float bass; };
void main()
{
    uint i = gl_GlobalInvocationID.x;
    if (i >= count) return;
    vec4 p = points[i];
    heights[i] = vec2(rocheTerrainHeight(p.xy, p.z, p.w, bass, impacts), summitGround(p.y));
}
)";

    auto device = velorama::testing::makeHeadlessDevice();
    auto library = device->makeLibrary(folder.path());
    gpu::ComputePipelineDescriptor descriptor;
    descriptor.label = "run heights";
    descriptor.computeFunction = library->makeFunction("vrama_test_run_heights");
    ASSERT_TRUE(descriptor.computeFunction);
    auto pipeline = device->makeComputePipelineState(descriptor);

    constexpr uint32_t count = 1000;
    std::mt19937 random(53);
    std::uniform_real_distribution<float> coordinate(-3000.0f, 3000.0f), distance(-2000.0f, 14000.0f), unit(0.0f, 1.0f);
    std::vector<Float4> points(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Half the lunar points close to the impact fixture, half anywhere.
        const float x = i % 2 ? coordinate(random) : 60.0f * unit(random) - 30.0f;
        points[i] = Float4{x, i % 2 ? distance(random) : 140.0f * unit(random) - 50.0f, unit(random), 2.0f * unit(random)};
    }
    const float bass = 1.2f;
    struct {
        uint32_t count;
        float bass;
    } header{count, bass};
    auto pointBuffer = device->makeBuffer(points.size() * sizeof(Float4), gpu::StorageMode::shared, points.data(), "points");
    auto heightBuffer = device->makeBuffer(count * 8, gpu::StorageMode::shared, nullptr, "heights");

    auto queue = device->makeCommandQueue("heights");
    auto buffer = queue->makeCommandBuffer("heights");
    auto encoder = buffer->makeComputeCommandEncoder("heights");
    encoder.setComputePipelineState(pipeline);
    encoder.setStorageBuffer(pointBuffer, 0, pointBuffer->length(), 0);
    encoder.setStorageBuffer(heightBuffer, 0, heightBuffer->length(), 1);
    encoder.setBytes(referenceImpacts.data(), sizeof(referenceImpacts), 2);
    encoder.setBytes(&header, sizeof(header), 3);
    encoder.dispatchThreadsCompatibly({count, 1, 1}, {64, 1, 1});
    encoder.memoryBarrier(gpu::barrierAll);
    encoder.endEncoding();
    buffer->commit();
    ASSERT_TRUE(buffer->waitUntilCompleted(10.0));

    std::vector<float> heights(count * 2);
    std::memcpy(heights.data(), heightBuffer->contents(), heights.size() * sizeof(float));
    int lunarMisses = 0, alpineMisses = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const Float4 p = points[i];
        const float lunar = RocheRunBackend::terrainHeight({p.x, p.y}, p.z, p.w, referenceImpacts, bass);
        const float alpine = SummitfallBackend::mountainHeight(p.y);
        if (!(std::fabs(heights[i * 2] - lunar) <= 1e-3f)) {
            if (++lunarMisses < 5) ADD_FAILURE() << "lunar at (" << p.x << ", " << p.y << "): " << heights[i * 2] << " vs " << lunar;
        }
        if (!(std::fabs(heights[i * 2 + 1] - alpine) <= 1e-3f)) {
            if (++alpineMisses < 5) ADD_FAILURE() << "alpine at " << p.y << ": " << heights[i * 2 + 1] << " vs " << alpine;
        }
    }
    EXPECT_EQ(lunarMisses, 0);
    EXPECT_EQ(alpineMisses, 0);
}

// Summitfall's fragments light the wind-carved crests by the slope
// summitCarve gives with their height, where the lattice places the height
// alone: the slope must be the height's own, or the light would part from
// the ground. Held to the height's central differences over the face beside
// the run, at the spacings the lattice has near and far.
TEST(RunWorldTerrain, SummitCrestsSlopeAsTheirHeightFalls)
{
    auto device = velorama::testing::makeHeadlessDevice();
    velorama::testing::PointReadKernel kernel(*device, {"vrama_run_hash.glsl", "vrama_summit_terrain.glsl"},
                                              "vrama_test_summit_carve_kernel");
    ASSERT_TRUE(kernel.ready());
    constexpr float h = 0.01f;
    std::mt19937 random(71);
    std::uniform_real_distribution<float> across(-400.0f, 400.0f), along(0.0f, 12000.0f), spacing(0.2f, 30.0f);
    std::vector<std::array<float, 4>> points;
    for (int i = 0; i < 2000; ++i) {
        const float x = across(random), z = along(random), s = spacing(random);
        for (const auto& d : {std::array<float, 2>{0, 0}, {h, 0}, {-h, 0}, {0, h}, {0, -h}})
            points.push_back({x + d[0], z + d[1], s, 0.0f});
    }
    const auto reads = kernel.read(nullptr, points);
    int misses = 0, carved = 0;
    for (size_t i = 0; i < reads.size(); i += 5) {
        const auto& at = reads[i];
        const float dx = (reads[i + 1][0] - reads[i + 2][0]) / (2 * h), dz = (reads[i + 3][0] - reads[i + 4][0]) / (2 * h);
        carved += at[0] > 0.5f;
        // Past a trough the crest is clamped flat: there the differences straddle a kink.
        const bool kink = std::fabs(reads[i + 1][0] - 2 * at[0] + reads[i + 2][0]) > 1e-3f;
        if (kink) continue;
        if (std::fabs(at[1] - dx) > 0.02f + 0.01f * std::fabs(dx) || std::fabs(at[2] - dz) > 0.02f + 0.01f * std::fabs(dz))
            if (++misses < 5)
                ADD_FAILURE() << "at (" << points[i][0] << ", " << points[i][1] << ") spacing " << points[i][2] << ": slope "
                              << at[1] << ", " << at[2] << " against " << dx << ", " << dz;
    }
    EXPECT_EQ(misses, 0);
    EXPECT_GT(carved, 500) << "the points should fall on the crests";
}

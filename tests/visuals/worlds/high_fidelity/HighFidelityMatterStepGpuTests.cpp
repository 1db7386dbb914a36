// The matter's step by its shipped kernel on the software rasteriser: a
// particle is pushed apart from a neighbour within reach in the next cell
// of the spatial grid, and a crowd in a cell beyond its reach (the cells are
// taller than the reach) neither pushes it nor uses up the visits it may
// spend finding neighbours. The crowd's cell is walked before the
// neighbour's in the grid's order, so a walk through every cell about the
// particle spends its whole budget there and never meets the neighbour.

#include "visuals/worlds/high_fidelity/HighFidelityUniforms.h"

#include "platform/gpu/Buffer.h"
#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/ComputeCommandEncoder.h"
#include "platform/gpu/ShaderLibrary.h"
#include "platform/gpu/Texture.h"

#include "support/GpuTestDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace velorama {
namespace {

using Vec3 = std::array<float, 3>;

// The economy's grid over the matter's bound of 2.2 and its visit budget.
constexpr uint32_t gridX = 18, gridY = 10, gridZ = 10, budget = 16;
constexpr float bound = 2.2f;
constexpr uint32_t perRow = 128, noParticle = 0xFFFFFFFFu;

uint32_t cellOf(const Vec3& p)
{
    const uint32_t size[3] = {gridX, gridY, gridZ};
    uint32_t c[3];
    for (int k = 0; k < 3; ++k)
        c[k] = uint32_t(std::clamp(p[size_t(k)] / (2.0f * bound) + 0.5f, 0.0f, 0.9999f) * float(size[k]));
    return (c[2] * gridY + c[1]) * gridX + c[0];
}

// The velocity of particle 0 after one step among `positions` (all at rest),
// or none when the GPU failed.
std::optional<Vec3> stepFirst(gpu::Device& device, const std::shared_ptr<gpu::ComputePipelineState>& pipeline,
                              const std::vector<Vec3>& positions)
{
    const auto count = uint32_t(positions.size());
    std::vector<float> particles;
    for (const Vec3& p : positions)
        particles.insert(particles.end(), {p[0], p[1], p[2], 10.0f, 0, 0, 0, 1.0f, 0, 0, 0, 0.5f});
    // Each cell's list in descending particle order, as the grid build makes it.
    std::vector<uint32_t> heads(size_t(gridX) * gridY * gridZ, noParticle), links(count, noParticle);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t cell = cellOf(positions[i]);
        links[i] = heads[cell];
        heads[cell] = i;
    }
    const uint32_t rows = (count + perRow - 1) / perRow;
    std::vector<float> texels(size_t(perRow) * rows * 4, 0.0f);
    for (uint32_t i = 0; i < count; ++i)
        std::memcpy(&texels[size_t(i) * 4], &particles[size_t(i) * 12], 16);

    auto current = device.makeBuffer(particles.size() * 4, gpu::StorageMode::shared, particles.data(), "current");
    auto next = device.makeBuffer(particles.size() * 4, gpu::StorageMode::shared, nullptr, "next");
    auto headBuffer = device.makeBuffer(heads.size() * 4, gpu::StorageMode::shared, heads.data(), "heads");
    auto linkBuffer = device.makeBuffer(links.size() * 4, gpu::StorageMode::shared, links.data(), "links");
    const std::vector<float> noForces(36 * 4, 0.0f);
    auto forces = device.makeBuffer(noForces.size() * 4, gpu::StorageMode::shared, noForces.data(), "forces");
    auto neighbours = device.makeTexture(
        gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba32Float, perRow, rows, gpu::textureUsageShaderRead));
    device.replaceRegion(*neighbours, {{0, 0, 0}, {perRow, rows, 1}}, 0, texels.data(), size_t(perRow) * 16);

    // The globe's motes (world 1), one 60 Hz step, nothing from the music.
    HighFidelityUniforms uniforms;
    uniforms.time = {1.0f, 1.0f / 60.0f, 0.0f, 1.0f};
    uniforms.eventTiming = {-1.0f, 0.0f, 1.0f, 0.0f};
    uniforms.spatialGrid = {gridX, gridY, gridZ, budget};
    uniforms.surfaceGrid = {1, 1, 1, count};
    uniforms.volumeGrid = {1, 1, 1, 0};

    auto queue = device.makeCommandQueue("matter step");
    auto commands = queue->makeCommandBuffer();
    auto compute = commands->makeComputeCommandEncoder("matter step");
    compute.setComputePipelineState(pipeline);
    compute.setStorageBuffer(current, 0, current->length(), 0);
    compute.setStorageBuffer(next, 0, next->length(), 1);
    compute.setStorageBuffer(headBuffer, 0, headBuffer->length(), 2);
    compute.setStorageBuffer(linkBuffer, 0, linkBuffer->length(), 3);
    compute.setStorageBuffer(forces, 0, forces->length(), 4);
    compute.setTexture(neighbours, 0);
    compute.setBytes(&uniforms, sizeof uniforms, 5);
    compute.dispatchThreadsCompatibly({count, 1, 1}, {128, 1, 1});
    compute.endEncoding();
    commands->commit();
    if (!commands->waitUntilCompleted(60)) return std::nullopt;
    const auto* out = static_cast<const float*>(next->contents());
    return Vec3{out[4], out[5], out[6]};
}

TEST(HighFidelityMatterStepGpu, ANeighbourInReachPushesThoughACrowdOutOfReachFillsTheNearerCell)
{
    auto device = testing::makeHeadlessDevice();
    ASSERT_TRUE(device);
    gpu::ShaderLibrary library(device->registryID(), std::filesystem::path(VELORAMA_SOURCE_DIR) / "shaders");
    gpu::ComputePipelineDescriptor descriptor;
    descriptor.computeFunction = library.makeFunction("vrama_hf_particle_update");
    ASSERT_TRUE(descriptor.computeFunction);
    auto pipeline = device->makeComputePipelineState(descriptor);
    ASSERT_TRUE(pipeline);

    // The cells are 0.244 wide (the reach) and 0.44 tall: the particle sits
    // near the top of the cell from 0 to 0.44, its neighbour 0.1 above it in
    // the cell over it, the crowd more than 0.5 below it in the cell under it.
    const Vec3 particle{0.05f, 0.40f, 0.05f}, neighbour{0.05f, 0.50f, 0.05f};
    std::vector<Vec3> crowd;
    for (int i = 0; i < int(budget) + 4; ++i)
        crowd.push_back({0.02f + 0.003f * float(i % 5), -0.2f + 0.01f * float(i / 5), 0.04f + 0.002f * float(i)});
    ASSERT_EQ(cellOf(crowd.front()), cellOf(particle) - gridX);
    ASSERT_EQ(cellOf(neighbour), cellOf(particle) + gridX);

    std::vector<Vec3> all{particle, neighbour};
    all.insert(all.end(), crowd.begin(), crowd.end());
    const auto alone = stepFirst(*device, pipeline, {particle});
    const auto pair = stepFirst(*device, pipeline, {particle, neighbour});
    const auto crowded = stepFirst(*device, pipeline, all);
    ASSERT_TRUE(alone && pair && crowded);
    // The neighbour pushes the particle down, away from it...
    EXPECT_LT((*pair)[1], (*alone)[1] - 1e-3f);
    // ...whatever crowds the cell below, out of reach.
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR((*crowded)[k], (*pair)[k], 1e-6f) << "axis " << k;
}

} // namespace
} // namespace velorama

// The light the volume worlds' march reads, worked out once per texel of the
// transported density: run on Mesa's software rasteriser over a small volume
// of known texels and read back.

#include "visuals/worlds/spatial/ProceduralPipelines.h"

#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/ComputeCommandEncoder.h"
#include "platform/gpu/Texture.h"
#include "visuals/framework/Float4.h"

#include "support/GpuTestDevice.h"
#include "support/PipelineShaderFolder.h"
#include "support/VolumeReadback.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using namespace velorama;

namespace {

constexpr uint32_t side = 4;

size_t texel(uint32_t x, uint32_t y, uint32_t z) { return size_t((z * side + y) * side + x); }

std::shared_ptr<gpu::Texture> volume(gpu::GlDevice& device, const std::vector<uint16_t>* halves, bool written)
{
    auto descriptor = gpu::TextureDescriptor::texture2D(
        gpu::PixelFormat::rgba16Float, side, side, gpu::textureUsageShaderRead | (written ? gpu::textureUsageShaderWrite : 0u),
        "volume");
    descriptor.textureType = gpu::TextureType::type3D;
    descriptor.depth = side;
    descriptor.storageMode = gpu::StorageMode::shared;
    auto texture = device.makeTexture(descriptor);
    if (halves) device.replaceRegion(*texture, {{0, 0, 0}, {side, side, side}}, 0, halves->data(), side * 8);
    return texture;
}

} // namespace

TEST(ProceduralVolumeLight, EachTexelGivesOffItsTintLitFromTheSunAndTheAccentWhereBare)
{
    auto device = velorama::testing::makeHeadlessDevice();
    ASSERT_TRUE(device);
    velorama::testing::PipelineShaderFolder shaders;
    const auto set = ProceduralPipelines::shared(*device, 3, shaders.path());
    ASSERT_TRUE(set->volumeLight);

    // A red medium of amount 2 at two texels, its density rising downwards at
    // the first (its surface faces the sun overhead) and upwards at the
    // second; a bare texel beside them, one that holds no number, and the
    // bare corner, outside the box's ambient body.
    std::vector<uint16_t> density(size_t(side) * side * side * 4, 0), gradient(density.size(), 0);
    const auto put = [](std::vector<uint16_t>& into, size_t at, std::array<float, 4> v) {
        for (size_t k = 0; k < 4; ++k) into[at * 4 + k] = velorama::testing::floatToHalf(v[k]);
    };
    const size_t facing = texel(1, 1, 1), away = texel(2, 1, 1), bare = texel(1, 2, 1), broken = texel(2, 2, 2),
                 corner = texel(0, 0, 0);
    put(density, facing, {1.8f, 0.2f, 0.2f, 2.0f});
    put(density, away, {1.8f, 0.2f, 0.2f, 2.0f});
    put(gradient, facing, {0.0f, -1.0f, 0.0f, 2.0f});
    put(gradient, away, {0.0f, 1.0f, 0.0f, 2.0f});
    for (size_t k = 0; k < 4; ++k) density[broken * 4 + k] = 0x7e00;   // NaN

    const auto densityVolume = volume(*device, &density, false), gradientVolume = volume(*device, &gradient, false);
    const auto lit = volume(*device, nullptr, true);
    std::array<Float4, 24> frame{};
    std::array<Float4, 15> view{};
    view[4] = {0.0f, 1.0f, 0.0f, 1.0f};   // towards the sun: straight up
    view[8] = {0.0f, 0.0f, 1.0f, 1.2f};   // a blue accent

    velorama::testing::VolumeReadback reader(*device);
    ASSERT_TRUE(reader.ready());

    auto queue = device->makeCommandQueue("volume light");
    auto buffer = queue->makeCommandBuffer();
    auto compute = buffer->makeComputeCommandEncoder("light");
    compute.setComputePipelineState(set->volumeLight);
    compute.setBytes(frame.data(), sizeof frame, 0);
    compute.setBytes(view.data(), sizeof view, 2);
    compute.setTexture(densityVolume, 0);
    compute.setTexture(gradientVolume, 1);
    compute.setImage(lit, 2, gpu::ImageAccess::write);
    compute.dispatchThreadsCompatibly({side, side, side}, {4, 4, 4});
    compute.memoryBarrier(gpu::barrierTextureFetch | gpu::barrierShaderImage);
    compute.endEncoding();
    buffer->commit();
    ASSERT_TRUE(buffer->waitUntilCompleted(60));
    const std::vector<float> texels = reader.read(lit);
    const auto at = [&](size_t t) { return std::array{texels[t * 4], texels[t * 4 + 1], texels[t * 4 + 2], texels[t * 4 + 3]}; };

    for (size_t i = 0; i < texels.size(); ++i) ASSERT_TRUE(std::isfinite(texels[i])) << "value " << i;
    // Extinction: the medium's amount over the faint ambient body, which
    // fades out before the box's corners.
    const auto f = at(facing), a = at(away), b = at(bare), n = at(broken), c = at(corner);
    EXPECT_GT(f[3], 2.0f);
    EXPECT_LT(f[3], 2.03f);
    EXPECT_FLOAT_EQ(a[3], f[3]);
    EXPECT_GT(b[3], 0.005f);
    EXPECT_LT(b[3], 0.025f);
    EXPECT_EQ(c[3], 0.0f);
    EXPECT_EQ(c[0] + c[1] + c[2], 0.0f);
    // Light given off times extinction: the medium mostly its own red with
    // some of the accent, brighter where its surface faces the sun (1 against
    // 0.6); the bare body the accent alone; a texel without a number as bare.
    EXPECT_GT(f[0], f[2]);
    EXPECT_GT(f[0], 4.0f * f[1]);
    EXPECT_NEAR(a[0] / f[0], 0.6f, 0.02f);
    EXPECT_NEAR(a[2] / f[2], 0.6f, 0.02f);
    EXPECT_EQ(b[0], 0.0f);
    EXPECT_EQ(b[1], 0.0f);
    EXPECT_NEAR(b[2] / b[3], 0.6f, 0.01f);
    EXPECT_NEAR(n[3], b[3], 1e-3f);
    EXPECT_NEAR(n[2], b[2], 1e-3f);
}

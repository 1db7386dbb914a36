/*
 * Runs one set of checks against the recording device and a headless one, so that both accept and
 * refuse the same input. Exact level sizes must upload, while wrong sizes, levels, usages and
 * texture kinds must raise GpuError.
 */
#include "platform/gpu/RecordingDevice.h"
#include "support/GpuTestDevice.h"

#include <gtest/gtest.h>

using namespace velorama;
using namespace velorama::gpu;

// Both devices refuse compressed textures they cannot hold and levels that do
// not match the texture exactly, before anything reaches the GPU.
TEST(GpuCompressedTexture, DescriptorsAndLevelSizesAreChecked)
{
    RecordingDevice recording;
    auto gl = velorama::testing::makeHeadlessDevice();
    for (Device* device : {static_cast<Device*>(&recording), static_cast<Device*>(gl.get())}) {
        auto d = TextureDescriptor::texture2D(PixelFormat::astc6x6_srgb, 20, 13, textureUsageShaderRead);
        d.mipmapLevelCount = 5;
        const auto texture = device->makeTexture(d);
        // Each size is the blocks across times the blocks down times 16 bytes, rounded up to whole
        // blocks of 6 by 6: 20x13 needs 4 * 3 blocks, or 192 bytes, and 5x3 still takes one.
        const size_t sizes[] = {4 * 3 * 16, 2 * 1 * 16, 16, 16, 16};   // 20x13, 10x6, 5x3, 2x1, 1x1
        for (uint32_t level = 0; level < 5; ++level) {
            // The extra 16 bytes give the oversized call real memory behind the size it states.
            std::vector<uint8_t> blocks(sizes[level] + 16, 0);
            EXPECT_NO_THROW(device->replaceCompressedLevel(*texture, level, blocks.data(), sizes[level])) << level;
            EXPECT_THROW(device->replaceCompressedLevel(*texture, level, blocks.data(), sizes[level] + 16), GpuError);
            EXPECT_THROW(device->replaceCompressedLevel(*texture, level, blocks.data(), sizes[level] - 1), GpuError);
        }
        std::vector<uint8_t> block(16, 0);
        // Five levels are numbered 0 to 4, so 5 is the first one out of range.
        EXPECT_THROW(device->replaceCompressedLevel(*texture, 5, block.data(), 16), GpuError);

        auto target = TextureDescriptor::texture2D(PixelFormat::astc4x4_ldr, 8, 8, textureUsageRenderTarget);
        EXPECT_THROW(device->makeTexture(target), GpuError);
        auto volume = TextureDescriptor::texture2D(PixelFormat::astc4x4_ldr, 8, 8, textureUsageShaderRead);
        volume.textureType = TextureType::type3D;
        EXPECT_THROW(device->makeTexture(volume), GpuError);
        const auto plain = device->makeTexture(TextureDescriptor::texture2D(PixelFormat::rgba8Unorm, 4, 4, textureUsageShaderRead));
        EXPECT_THROW(device->replaceCompressedLevel(*plain, 0, block.data(), 16), GpuError);
    }
}

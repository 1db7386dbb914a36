#pragma once

// A headless GPU for the output's read-back tests: float pictures in, float
// pictures out. Sources are rgba32Float so test pictures hold exact values;
// targets are the formats the output renders into. With VELORAMA_TEST_PICTURES
// naming a folder, pictures are also written there as PPM files to look at.

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/Texture.h"
#include "support/GpuTestDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace velorama::testing {

using Rgba = std::array<float, 4>;

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<Rgba> pixels;   // row 0 at the top

    Rgba at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
    // The pixel at fractions of the picture.
    Rgba atFraction(double fx, double fy) const
    {
        return at(std::min(uint32_t(fx * width), width - 1), std::min(uint32_t(fy * height), height - 1));
    }
};

inline float luma(const Rgba& c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; }

class OutputGpuTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = makeHeadlessDevice();
        queue = device->makeCommandQueue("output tests");
    }
    void TearDown() override
    {
        if (queue) queue->waitUntilIdle(10.0);
    }

    std::shared_ptr<gpu::Texture> source(uint32_t width, uint32_t height, const std::function<Rgba(uint32_t, uint32_t)>& paint)
    {
        auto texture = device->makeTexture(gpu::TextureDescriptor::texture2D(
            gpu::PixelFormat::rgba32Float, width, height, gpu::textureUsageShaderRead, "test source"));
        std::vector<float> values(size_t(width) * height * 4);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const Rgba c = paint(x, y);
                std::memcpy(&values[(size_t(y) * width + x) * 4], c.data(), 16);
            }
        device->replaceRegion(*texture, gpu::Region{{0, 0, 0}, {width, height, 1}}, 0, values.data(), width * 16);
        return texture;
    }
    // An rgba16Float picture, the format the output's own textures have (blits
    // need matching formats).
    std::shared_ptr<gpu::Texture> halfSource(uint32_t width, uint32_t height,
                                             const std::function<Rgba(uint32_t, uint32_t)>& paint)
    {
        auto texture = target(width, height);
        std::vector<uint16_t> values(size_t(width) * height * 4);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                const Rgba c = paint(x, y);
                for (int k = 0; k < 4; ++k) values[(size_t(y) * width + x) * 4 + size_t(k)] = floatToHalf(c[k]);
            }
        device->replaceRegion(*texture, gpu::Region{{0, 0, 0}, {width, height, 1}}, 0, values.data(), width * 8);
        return texture;
    }
    static uint16_t floatToHalf(float f) { return velorama::testing::floatToHalf(f); }

    std::shared_ptr<gpu::Texture> solid(uint32_t width, uint32_t height, Rgba c)
    {
        return source(width, height, [c](uint32_t, uint32_t) { return c; });
    }

    std::shared_ptr<gpu::Texture> target(uint32_t width, uint32_t height,
                                         gpu::PixelFormat format = gpu::PixelFormat::rgba16Float)
    {
        return device->makeTexture(gpu::TextureDescriptor::texture2D(
            format, width, height, gpu::textureUsageShaderRead | gpu::textureUsageRenderTarget, "test target"));
    }

    // Records into one command buffer, runs it and waits.
    void run(const std::function<void(gpu::CommandBuffer&)>& encode)
    {
        auto buffer = queue->makeCommandBuffer("test frame");
        encode(*buffer);
        buffer->commit();
        ASSERT_TRUE(buffer->waitUntilCompleted(20.0));
    }

    // rgba16Float as floats; 8-bit formats as codes 0 … 255 in RGBA order.
    Picture read(const gpu::Texture& texture)
    {
        const auto bytes = device->readPixels(texture);
        Picture picture{texture.width(), texture.height(), {}};
        picture.pixels.resize(size_t(texture.width()) * texture.height());
        const auto format = texture.pixelFormat();
        for (size_t i = 0; i < picture.pixels.size(); ++i) {
            Rgba& c = picture.pixels[i];
            if (format == gpu::PixelFormat::rgba16Float) {
                for (int k = 0; k < 4; ++k) {
                    uint16_t h;
                    std::memcpy(&h, bytes.data() + i * 8 + size_t(k) * 2, 2);
                    c[k] = halfToFloat(h);
                }
            } else {
                const uint8_t* p = bytes.data() + i * 4;
                const bool bgra = format == gpu::PixelFormat::bgra8Unorm || format == gpu::PixelFormat::bgra8Unorm_srgb;
                c = {float(p[bgra ? 2 : 0]), float(p[1]), float(p[bgra ? 0 : 2]), float(p[3])};
            }
        }
        return picture;
    }

    // Writes the picture as PPM when VELORAMA_TEST_PICTURES names a folder;
    // float pictures are shown as sRGB, 8-bit ones as they are.
    static void save(const Picture& picture, const std::string& name, bool eightBit = false)
    {
        const char* folder = std::getenv("VELORAMA_TEST_PICTURES");
        if (!folder || !*folder) return;
        std::ofstream out(std::string(folder) + "/" + name + ".ppm", std::ios::binary);
        out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
        for (const auto& c : picture.pixels)
            for (int k = 0; k < 3; ++k) {
                float v = c[k];
                if (!eightBit) {
                    v = std::clamp(v, 0.0f, 1.0f);
                    v = 255.0f * (v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f);
                }
                out.put(char(uint8_t(std::clamp(std::lround(v), 0L, 255L))));
            }
    }

    std::unique_ptr<gpu::GlDevice> device;
    std::shared_ptr<gpu::CommandQueue> queue;
};

} // namespace velorama::testing

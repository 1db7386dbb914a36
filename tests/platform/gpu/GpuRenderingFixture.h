#pragma once

// A headless GL device with a queue and the shipped and test shader libraries,
// plus the few steps most read-back tests repeat.

#include "platform/gpu/CommandBuffer.h"
#include "platform/gpu/CommandQueue.h"
#include "platform/gpu/GlDevice.h"
#include "platform/gpu/SamplerState.h"
#include "support/GpuTestDevice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace velorama::testing {

// Interleaved position and colour, as the test library's coloured vertex function reads them.
struct ColoredVertex {
    float x, y, r, g, b, a;
};

// The coloured vertex and fragment functions with the interleaved layout at buffer 0.
inline gpu::RenderPipelineDescriptor coloredDescriptor(const std::shared_ptr<gpu::ShaderLibrary>& tests, gpu::PixelFormat format)
{
    gpu::RenderPipelineDescriptor d;
    d.label = "coloured";
    d.vertexFunction = tests->makeFunction("vrama_test_colored_vertex");
    d.fragmentFunction = tests->makeFunction("vrama_test_colored_fragment");
    d.colorAttachments[0].pixelFormat = format;
    gpu::VertexDescriptor layout;
    layout.attributes[0] = {gpu::VertexFormat::float2, 0, 0};
    layout.attributes[1] = {gpu::VertexFormat::float4, 8, 0};
    layout.layouts[0].stride = sizeof(ColoredVertex);
    d.vertexDescriptor = layout;
    return d;
}

class GpuRendering : public ::testing::Test {
protected:
    void SetUp() override
    {
        device = makeHeadlessDevice();
        queue = device->makeCommandQueue("tests");
        shipped = device->makeLibrary();
        tests = device->makeLibrary(testShadersDirectory());
    }

    // A pipeline of two functions; names starting vrama_test_ come from the test library.
    std::shared_ptr<gpu::RenderPipelineState> pipeline(const std::string& vertex, const std::string& fragment,
                                                       gpu::PixelFormat format,
                                                       const std::shared_ptr<gpu::ShaderLibrary>& fragmentLibrary)
    {
        gpu::RenderPipelineDescriptor d;
        d.label = fragment;
        d.vertexFunction = (vertex.rfind("vrama_test_", 0) == 0 ? tests : shipped)->makeFunction(vertex);
        d.fragmentFunction = fragmentLibrary->makeFunction(fragment);
        d.colorAttachments[0].pixelFormat = format;
        return device->makeRenderPipelineState(d);
    }

    std::shared_ptr<gpu::Texture> target(gpu::PixelFormat format, uint32_t width, uint32_t height,
                                         const std::string& label = "target")
    {
        return device->makeTexture(gpu::TextureDescriptor::texture2D(
            format, width, height, gpu::textureUsageRenderTarget | gpu::textureUsageShaderRead, label));
    }

    static gpu::RenderPassDescriptor clearing(const std::shared_ptr<gpu::Texture>& texture, gpu::ClearColor color = {0, 0, 0, 1})
    {
        gpu::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = texture;
        pass.colorAttachments[0].loadAction = gpu::LoadAction::clear;
        pass.colorAttachments[0].clearColor = color;
        return pass;
    }

    // A pass of `buffer` that copies `source`, read through `sampler`, onto the whole of
    // `target` with `copy` (the shipped fullscreen vertex and copy fragment functions).
    static void encodeCopy(gpu::CommandBuffer& buffer, const std::shared_ptr<gpu::RenderPipelineState>& copy,
                           const std::shared_ptr<gpu::Texture>& source,
                           const std::shared_ptr<gpu::SamplerState>& sampler,
                           const std::shared_ptr<gpu::Texture>& target, const std::string& label)
    {
        gpu::RenderPassDescriptor pass;
        pass.colorAttachments[0].texture = target;
        auto render = buffer.makeRenderCommandEncoder(pass, label);
        render.setRenderPipelineState(copy);
        render.setTexture(source, 0);
        render.setSamplerState(sampler, 0);
        render.drawPrimitives(gpu::PrimitiveType::triangle, 0, 3);
        render.endEncoding();
    }

    static bool commitAndWait(const std::shared_ptr<gpu::CommandBuffer>& buffer)
    {
        buffer->commit();
        return buffer->waitUntilCompleted(10);
    }

    // Pixel (x, y) of an rgba8 read-back.
    static const uint8_t* rgba8(const std::vector<uint8_t>& pixels, uint32_t width, uint32_t x, uint32_t y)
    {
        return &pixels[(size_t(y) * width + x) * 4];
    }

    std::unique_ptr<gpu::GlDevice> device;
    std::shared_ptr<gpu::CommandQueue> queue;
    std::shared_ptr<gpu::ShaderLibrary> shipped, tests;
};

} // namespace velorama::testing

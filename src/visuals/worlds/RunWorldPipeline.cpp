/*
 * Builds render and compute pipeline states from functions looked up by name in one shader
 * library. The constructor obtains that library or throws, so the other methods use it without
 * checking. A world's set is made by composing its function names and passing them to the render
 * and compute builders in turn; the first missing function throws, so no partial set is returned.
 */
#include "visuals/worlds/RunWorldPipeline.h"

#include "platform/gpu/Device.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/GeneratedVisualBackendError.h"

#include <exception>

namespace velorama {

RunWorldPipelineSource::RunWorldPipelineSource(gpu::Device& device_, VramaShaderCache& shaders_,
                                               std::string labelPrefix_, const std::string& libraryName)
    : device(device_), shaders(shaders_), labelPrefix(std::move(labelPrefix_))
{
    // A cache that throws and one that returns null both end in the same missingShader error.
    try {
        library = shaders.library(device);
    } catch (const std::exception&) {
        throw GeneratedVisualBackendError::missingShader(libraryName);
    }
    if (!library) throw GeneratedVisualBackendError::missingShader(libraryName);
}

std::shared_ptr<gpu::RenderPipelineState> RunWorldPipelineSource::render(const std::string& vertexName,
                                                                        const std::string& fragmentName,
                                                                        const Blend* blend)
{
    gpu::RenderPipelineDescriptor descriptor;
    descriptor.label = labelPrefix + vertexName;
    descriptor.vertexFunction = shaders.function(library, vertexName);
    if (!descriptor.vertexFunction) throw GeneratedVisualBackendError::missingShader(vertexName);
    descriptor.fragmentFunction = shaders.function(library, fragmentName);
    if (!descriptor.fragmentFunction) throw GeneratedVisualBackendError::missingShader(fragmentName);
    auto& colour = descriptor.colorAttachments[0];
    colour.pixelFormat = gpu::PixelFormat::rgba16Float;
    if (blend) {
        colour.blendingEnabled = true;
        colour.sourceRGBBlendFactor = blend->sourceRGB;
        colour.destinationRGBBlendFactor = blend->destinationRGB;
        // Zero times the source plus one times the destination: a stored alpha of 1 stays 1
        // whatever alpha the fragment function outputs.
        colour.sourceAlphaBlendFactor = gpu::BlendFactor::zero;
        colour.destinationAlphaBlendFactor = gpu::BlendFactor::one;
    }
    // Has to stay the format that ensureRunWorldDepth gives the depth texture, as these pipelines
    // draw into a pass using it.
    descriptor.depthAttachmentPixelFormat = gpu::PixelFormat::depth32Float;
    return shaders.renderPipeline(device, descriptor);
}

std::shared_ptr<gpu::ComputePipelineState> RunWorldPipelineSource::compute(const std::string& functionName)
{
    auto function = shaders.function(library, functionName);
    if (!function) throw GeneratedVisualBackendError::missingShader(functionName);
    return shaders.computePipeline(device, function);
}

RunWorldPipelines RunWorldPipelineSource::set(const std::string& stem, bool rocks, const Blend& dust)
{
    // A stem of "abc" leads to vrama_abc_sky_vertex, vrama_abc_sky_fragment and so on, so the
    // shader names must follow this pattern exactly.
    const std::string prefix = "vrama_" + stem;
    RunWorldPipelines made;
    made.sky = render(prefix + "_sky_vertex", prefix + "_sky_fragment");
    made.terrain = render(prefix + "_terrain_vertex", prefix + "_terrain_fragment");
    // Without rocks the member stays null, and drawing code has to test it before use.
    if (rocks) made.rocks = render(prefix + "_rock_vertex", prefix + "_rock_fragment");
    made.dust = render(prefix + "_dust_vertex", prefix + "_dust_fragment", &dust);
    made.simulation = compute(prefix + "_debris_update");
    return made;
}

} // namespace velorama

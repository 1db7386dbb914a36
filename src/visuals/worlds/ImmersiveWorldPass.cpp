/*
 * Makes the zero texel that stands in for a state texture and looks up the shared flow-grid vertex
 * function, reporting a failed creation or lookup as a GeneratedVisualBackendError.
 */
#include "visuals/worlds/ImmersiveWorldPass.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/Texture.h"
#include "rendering/VramaShaderCache.h"
#include "visuals/framework/GeneratedVisualBackendError.h"
#include "visuals/framework/GeneratedVisualPipelineLibrary.h"

#include <array>
#include <exception>

namespace velorama {

std::shared_ptr<gpu::Texture> ImmersiveWorldPass::makeNeutralState(gpu::Device& device, const std::string& label,
                                                                   const std::string& failure)
{
    std::shared_ptr<gpu::Texture> texture;
    try {
        auto desc = gpu::TextureDescriptor::texture2D(gpu::PixelFormat::rgba16Float, 1, 1, gpu::textureUsageShaderRead,
                                                      label);
        desc.storageMode = gpu::StorageMode::shared;
        texture = device.makeTexture(desc);
    } catch (const std::exception&) {
    }
    // A thrown exception and a null result both end here, so the caller has one error to handle.
    if (!texture) throw GeneratedVisualBackendError::resourceAllocation(failure);
    const std::array<uint16_t, 4> halfZeros{};
    // Four 16-bit halves make 8 bytes, which is the whole texel and also its row length.
    device.replaceRegion(*texture, gpu::Region{{0, 0, 0}, {1, 1, 1}}, 0, halfZeros.data(), 8);
    return texture;
}

std::shared_ptr<const gpu::ShaderFunction>
ImmersiveWorldPass::flowGridVertexFunction(const GeneratedVisualPipelineLibrary& library)
{
    try {
        // Style 0 serves all worlds, since the function reads no style.
        return library.shaderCache().styledFunction(library.library(), "vrama_procedural_grid_vertex", 0u);
    } catch (const std::exception&) {
        throw GeneratedVisualBackendError::missingShader("vrama_procedural_grid_vertex");
    }
}

} // namespace velorama

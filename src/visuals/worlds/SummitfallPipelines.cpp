/*
 * Builds the pipeline states of the alpine world from one source object, so they share the device,
 * the shader cache and the label prefix. The two render calls without a blend argument give the
 * opaque sky and terrain.
 */
#include "visuals/worlds/SummitfallPipelines.h"

#include "rendering/VramaShaderCache.h"
#include "visuals/worlds/RunWorldPipeline.h"

namespace velorama {

SummitfallPipelines::SummitfallPipelines(gpu::Device& device) : SummitfallPipelines(device, VramaShaderCache::shared())
{
}

SummitfallPipelines::SummitfallPipelines(gpu::Device& device, VramaShaderCache& shaders)
{
    RunWorldPipelineSource source(device, shaders, "Summitfall: ", "Summitfall library");
    sky = source.render("vrama_summit_sky_vertex", "vrama_summit_sky_fragment");
    terrain = source.render("vrama_summit_terrain_vertex", "vrama_summit_terrain_fragment");
    // Powder is white on white snow: it veils what lies behind it rather than adding light.
    const RunWorldPipelineSource::Blend veil{gpu::BlendFactor::sourceAlpha, gpu::BlendFactor::oneMinusSourceAlpha};
    // Source alpha over its complement covers the background in proportion to the powder's opacity
    // instead of brightening it.
    dust = source.render("vrama_summit_dust_vertex", "vrama_summit_dust_fragment", &veil);
    simulation = source.compute("vrama_summit_debris_update");
}

} // namespace velorama

/*
 * Builds the world's four render pipelines and its debris kernel from one pipeline source over the
 * given shader cache, the process-wide one by default. An exception from any step leaves the
 * constructor, so callers never hold a partly filled set.
 */
#include "visuals/worlds/RocheRunPipelines.h"

#include "rendering/VramaShaderCache.h"
#include "visuals/worlds/RunWorldPipeline.h"

namespace velorama {

RocheRunPipelines::RocheRunPipelines(gpu::Device& device) : RocheRunPipelines(device, VramaShaderCache::shared()) {}

RocheRunPipelines::RocheRunPipelines(gpu::Device& device, VramaShaderCache& shaders)
{
    RunWorldPipelineSource source(device, shaders, "Roche Run: ", "Roche Run library");
    sky = source.render("vrama_roche_sky_vertex", "vrama_roche_sky_fragment");
    terrain = source.render("vrama_roche_terrain_vertex", "vrama_roche_terrain_fragment");
    rocks = source.render("vrama_roche_rock_vertex", "vrama_roche_rock_fragment");
    // Dust glows: it adds light and never darkens what lies behind it.
    const RunWorldPipelineSource::Blend additive{gpu::BlendFactor::sourceAlpha, gpu::BlendFactor::one};
    // Only this pipeline is given a blend; the three above are requested without one.
    dust = source.render("vrama_roche_dust_vertex", "vrama_roche_dust_fragment", &additive);
    simulation = source.compute("vrama_roche_debris_update");
}

} // namespace velorama

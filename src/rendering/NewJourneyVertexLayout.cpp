/*
 * Describes to the pipeline how bytes of the vertex and instance buffers become shader attributes.
 * The instance offsets must follow the Instance struct, whose bytes are copied to the GPU
 * unchanged.
 */
#include "rendering/NewJourneyVertexLayout.h"

#include "rendering/NewJourneyInstance.h"

namespace velorama::journey {

gpu::VertexDescriptor modelVertexLayout()
{
    gpu::VertexDescriptor layout;
    const auto attribute = [&](uint32_t location, gpu::VertexFormat format, uint32_t offset, uint32_t buffer) {
        layout.attributes[location] = {format, offset, buffer};
    };
    attribute(0, gpu::VertexFormat::float4, 0, modelVertexBuffer);    // position
    attribute(1, gpu::VertexFormat::float4, 16, modelVertexBuffer);   // normal
    attribute(2, gpu::VertexFormat::float2, 32, modelVertexBuffer);   // texture coordinate
    // The attributes end at byte 40, but the stride stays 48 to step over the rest of the colour.
    layout.layouts[modelVertexBuffer] = {modelVertexStride, gpu::VertexStepFunction::perVertex, 1};
    // A matrix takes one attribute per column: locations 3 to 6 at bytes 0, 16, 32 and 48.
    for (uint32_t column = 0; column < 4; ++column)
        attribute(3 + column, gpu::VertexFormat::float4, 16 * column, modelInstanceBuffer);
    attribute(7, gpu::VertexFormat::float4, uint32_t(offsetof(Instance, color)), modelInstanceBuffer);
    attribute(8, gpu::VertexFormat::float4, uint32_t(offsetof(Instance, animation)), modelInstanceBuffer);
    layout.layouts[modelInstanceBuffer] = {uint32_t(sizeof(Instance)), gpu::VertexStepFunction::perInstance, 1};
    return layout;
}

} // namespace velorama::journey

/*
 * Flattens a render pipeline descriptor into a list of integers and joins it with the device and
 * function identities to form a cache key. Equality compares the members one by one, and the hash
 * walks the same members, so equal keys hash alike. A setting left out of the list cannot tell two
 * pipelines apart.
 */
#include "rendering/RenderPipelineFingerprint.h"

#include "platform/gpu/Device.h"

namespace velorama {

std::vector<uint64_t> renderPipelineConfiguration(const gpu::RenderPipelineDescriptor& d)
{
    std::vector<uint64_t> out;
    out.reserve(d.vertexDescriptor ? renderConfigurationLengthWithVertexDescriptor : renderConfigurationLength);
    // Widens booleans, enumerations and sizes alike to one 64-bit slot each, so a position in the
    // list has one meaning.
    auto put = [&out](auto value) { out.push_back(uint64_t(value)); };

    put(d.rasterSampleCount);
    put(d.alphaToCoverageEnabled);
    put(d.alphaToOneEnabled);
    put(d.rasterizationEnabled);
    put(d.depthAttachmentPixelFormat);
    put(d.stencilAttachmentPixelFormat);
    put(d.inputPrimitiveTopology);

    for (const auto& a : d.colorAttachments) {
        put(a.pixelFormat);
        put(a.blendingEnabled);
        put(a.sourceRGBBlendFactor);
        put(a.destinationRGBBlendFactor);
        put(a.rgbBlendOperation);
        put(a.sourceAlphaBlendFactor);
        put(a.destinationAlphaBlendFactor);
        put(a.alphaBlendOperation);
        put(a.writeMask);
    }

    // The presence flag comes before the optional block, so a missing vertex descriptor differs
    // from one filled with zeros.
    put(d.vertexDescriptor.has_value());
    if (d.vertexDescriptor) {
        for (size_t i = 0; i < gpu::maxVertexAttributes; ++i) {
            const auto& attribute = d.vertexDescriptor->attributes[i];
            const auto& layout = d.vertexDescriptor->layouts[i];
            put(attribute.format);
            put(attribute.offset);
            put(attribute.bufferIndex);
            put(layout.stride);
            put(layout.stepFunction);
            put(layout.stepRate);
        }
    }
    return out;
}

// The key stores bare function addresses and does not keep the functions alive.
RenderKey makeRenderKey(const gpu::Device& device, const gpu::RenderPipelineDescriptor& descriptor)
{
    return RenderKey{device.registryID(), descriptor.vertexFunction.get(), descriptor.fragmentFunction.get(),
                     renderPipelineConfiguration(descriptor)};
}

size_t RenderKeyHash::operator()(const RenderKey& key) const
{
    // FNV-1a over the fields in order; the identities hash by address.
    uint64_t h = 0xcbf29ce484222325ull;
    // Feeds all eight bytes, lowest first, so the result does not depend on the machine's byte
    // order; the multiplication wraps modulo 2^64.
    auto mix = [&h](uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (8 * i)) & 0xff;
            h *= 0x100000001b3ull;
        }
    };
    mix(key.device);
    mix(reinterpret_cast<uintptr_t>(key.vertex));
    mix(reinterpret_cast<uintptr_t>(key.fragment));
    mix(key.configuration.size());
    for (uint64_t v : key.configuration) mix(v);
    return size_t(h);
}

} // namespace velorama

#include "visuals/worlds/spatial/PWSceneMesh.h"

#include "visuals/framework/GeneratedVisualBackendError.h"

#include <exception>

namespace velorama {
namespace {

constexpr const char* failure = "procedural world mesh";

std::shared_ptr<gpu::Buffer> sharedBuffer(gpu::Device& device, const void* bytes, size_t length, const char* label)
{
    std::shared_ptr<gpu::Buffer> buffer;
    try {
        buffer = device.makeBuffer(length, gpu::StorageMode::shared, bytes, label);
    } catch (const std::exception&) {
        buffer = nullptr;
    }
    if (!buffer || buffer->length() != length) throw GeneratedVisualBackendError::resourceAllocation(failure);
    return buffer;
}

PWSceneMeshBuilder composed(int64_t style, int highDetail)
{
    PWSceneMeshBuilder builder(style, highDetail);
    builder.buildStyle(style);
    return builder;
}

} // namespace

PWSceneMesh::PWSceneMesh(gpu::Device& device, int64_t style, int highDetail)
    : PWSceneMesh(device, composed(style, highDetail))
{
}

PWSceneMesh::PWSceneMesh(gpu::Device& device, const PWSceneMeshBuilder& builder)
{
    if (builder.vertices.empty()) throw GeneratedVisualBackendError::resourceAllocation(failure);

    std::vector<uint32_t> joined;
    joined.reserve(builder.solidIndices.size() + builder.translucentIndices.size());
    joined.insert(joined.end(), builder.solidIndices.begin(), builder.solidIndices.end());
    joined.insert(joined.end(), builder.translucentIndices.begin(), builder.translucentIndices.end());

    vertices_ = sharedBuffer(device, builder.vertices.data(), builder.vertices.size() * sizeof(PWMeshVertex),
                             "Procedural world surfaces");
    indices_ = sharedBuffer(device, joined.data(), joined.size() * sizeof(uint32_t), "Procedural world topology");

    const auto solidCount = int64_t(builder.solidIndices.size());
    solid_ = {0, solidCount, {}, 0};
    translucent_ = {solidCount, int64_t(builder.translucentIndices.size()), {}, 0};
    translucentParts_ = builder.translucentParts;
    for (PWMeshRange& part : translucentParts_) part.start += solidCount;
    botanicalCenters_ = builder.botanicalCenters;
}

} // namespace velorama

/*
 * Keeps indexed triangles on the CPU together with the placement of their instances, and copies
 * vertices and indices to the GPU when each buffer is first asked for. Transform, instance
 * matrices and draw count may change between frames without touching those buffers. The geometry
 * has no setter, which keeps the buffers in step with it.
 */
#include "visuals/scene3d/Scene3DMesh.h"

#include "platform/gpu/Device.h"

#include <algorithm>

namespace velorama {

void Scene3DGeometry::append(const Scene3DGeometry& other)
{
    // Must be read before the insert: with 4 vertices already here, the other geometry's index 0
    // becomes 4.
    const auto base = static_cast<uint32_t>(vertices.size());
    vertices.insert(vertices.end(), other.vertices.begin(), other.vertices.end());
    for (uint32_t index : other.indices) {
        indices.push_back(base + index);
    }
}

Scene3DMesh::Scene3DMesh(Scene3DGeometry geometry, std::shared_ptr<Scene3DMaterial> material)
    : Scene3DMesh(std::move(geometry), std::move(material), 1)
{
}

Scene3DMesh::Scene3DMesh(Scene3DGeometry geometry, std::shared_ptr<Scene3DMaterial> material, size_t instanceCount)
    : geometry_(std::move(geometry)), material_(std::move(material)), instances_(instanceCount),
      drawCount_(instanceCount)
{
}

void Scene3DMesh::setPosition(Float3 position)
{
    // Writes the fourth column only, m[12] to m[14]; rotation and scale sit in the first three.
    transform_.at(0, 3) = position.x;
    transform_.at(1, 3) = position.y;
    transform_.at(2, 3) = position.z;
}

void Scene3DMesh::aim(Float3 position, Float3 target, Float3 up) { transform_ = Matrix4::aimed(position, target, up); }

void Scene3DMesh::setInstanceMatrix(size_t index, const Matrix4& matrix)
{
    if (index < instances_.size()) {
        instances_[index] = matrix;
    }
}

void Scene3DMesh::setDrawCount(size_t count) { drawCount_ = std::min(count, instances_.size()); }

const std::shared_ptr<gpu::Buffer>& Scene3DMesh::vertexBuffer(gpu::Device& device)
{
    // An empty geometry yields a null pointer. Once made, the buffer is returned whatever device
    // is passed.
    if (!vertexBuffer_ && !geometry_.vertices.empty()) {
        vertexBuffer_ = device.makeBuffer(geometry_.vertices.size() * sizeof(Scene3DVertex), gpu::StorageMode::shared,
                                          geometry_.vertices.data(), "3-D scene vertices");
    }
    return vertexBuffer_;
}

const std::shared_ptr<gpu::Buffer>& Scene3DMesh::indexBuffer(gpu::Device& device)
{
    if (!indexBuffer_ && !geometry_.indices.empty()) {
        indexBuffer_ = device.makeBuffer(geometry_.indices.size() * sizeof(uint32_t), gpu::StorageMode::shared,
                                         geometry_.indices.data(), "3-D scene indices");
    }
    return indexBuffer_;
}

} // namespace velorama

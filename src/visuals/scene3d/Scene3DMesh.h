#pragma once

// Drawable geometry of the 3-D scene layer: indexed triangles with normals,
// one material, a transform, and the instances drawn with it. A plain mesh is
// one instance; an instanced mesh holds a matrix per instance and draws the
// first `drawCount` of them. Every instance is placed by transform × its matrix.
// Main (render) thread only; the GPU copies are made on first draw.

#include "visuals/framework/Float3.h"
#include "visuals/framework/Float4.h"
#include "visuals/scene3d/Scene3DMath.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velorama {

namespace gpu {
class Buffer;
class Device;
}

struct Scene3DVertex {
    Float3 position;
    Float3 normal;
};

static_assert(sizeof(Scene3DVertex) == 24);

// What a surface looks like. A standard material is lit by the scene's lights
// and its ambient term; a sky material shows its colour unlit, brightening
// towards the horizon, behind everything else.
struct Scene3DMaterial {
    enum class Kind { standard, sky };
    Kind kind = Kind::standard;
    Float4 color{1.0f, 1.0f, 1.0f, 1.0f};
};

struct Scene3DGeometry {
    std::vector<Scene3DVertex> vertices;
    std::vector<uint32_t> indices;

    // Appends another geometry (its indices shifted).
    void append(const Scene3DGeometry& other);
};

class Scene3DMesh {
public:
    // A plain mesh: one instance with the identity matrix.
    Scene3DMesh(Scene3DGeometry geometry, std::shared_ptr<Scene3DMaterial> material);
    // An instanced mesh of `instanceCount` identity instances, all drawn.
    Scene3DMesh(Scene3DGeometry geometry, std::shared_ptr<Scene3DMaterial> material, size_t instanceCount);

    const Scene3DGeometry& geometry() const { return geometry_; }
    const std::shared_ptr<Scene3DMaterial>& material() const { return material_; }

    const Matrix4& transform() const { return transform_; }
    void setTransform(const Matrix4& transform) { transform_ = transform; }
    Float3 position() const { return {transform_.at(0, 3), transform_.at(1, 3), transform_.at(2, 3)}; }
    // Moves the mesh, keeping its orientation.
    void setPosition(Float3 position);
    // Places the mesh at `position` and turns its −Z axis to `target`.
    void aim(Float3 position, Float3 target, Float3 up);

    size_t instanceCount() const { return instances_.size(); }
    // An index past the instances is ignored.
    void setInstanceMatrix(size_t index, const Matrix4& matrix);
    const Matrix4& instanceMatrix(size_t index) const { return instances_[index]; }
    const std::vector<Matrix4>& instanceMatrices() const { return instances_; }
    // Clamped to the instance count.
    void setDrawCount(size_t count);
    size_t drawCount() const { return drawCount_; }

    // The vertex and index buffers, made once for `device`.
    const std::shared_ptr<gpu::Buffer>& vertexBuffer(gpu::Device& device);
    const std::shared_ptr<gpu::Buffer>& indexBuffer(gpu::Device& device);

private:
    Scene3DGeometry geometry_;
    std::shared_ptr<Scene3DMaterial> material_;
    Matrix4 transform_;
    std::vector<Matrix4> instances_;
    size_t drawCount_ = 0;
    std::shared_ptr<gpu::Buffer> vertexBuffer_;
    std::shared_ptr<gpu::Buffer> indexBuffer_;
};

} // namespace velorama

#pragma once

// The root of a 3-D scene: the meshes drawn, the directional lights that light
// them, and an environment intensity that scales the hemispheric ambient light
// (a sky-coloured upper half and an earth-coloured lower half) every standard
// material receives. Sky meshes are drawn first, behind everything.

#include "visuals/framework/Float3.h"
#include "visuals/scene3d/Scene3DMesh.h"

#include <memory>
#include <vector>

namespace velorama {

// Light travelling from `position` towards `target`; only the direction counts.
struct Scene3DDirectionalLight {
    Float3 color{1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
    Float3 position{0.0f, 1.0f, 0.0f};
    Float3 target{0.0f, 0.0f, 0.0f};

    void aim(Float3 from, Float3 at)
    {
        position = from;
        target = at;
    }
};

struct Scene3DCamera {
    Float3 position{0.0f, 0.0f, 5.0f};
    Float3 target{0.0f, 0.0f, 0.0f};
    Float3 up{0.0f, 1.0f, 0.0f};
    float fieldOfViewDegrees = 60.0f;  // vertical
    float aspect = 1.0f;
    float nearZ = 0.05f;
    float farZ = 200.0f;

    void lookAt(Float3 at, Float3 upDirection)
    {
        target = at;
        up = upDirection;
    }
    Matrix4 viewProjection() const;
};

struct Scene3D {
    static constexpr size_t maximumLights = 4;

    float environmentIntensity = 1.0f;
    std::vector<std::shared_ptr<Scene3DMesh>> meshes;
    std::vector<std::shared_ptr<Scene3DDirectionalLight>> lights;  // the first maximumLights light the scene
};

} // namespace velorama

#version 450 core
// An indexed mesh of a procedural world, placed in front of the camera and
// turning slowly: its animation frames blend by the world time over the
// cycle length, the flow field nudges it, the kick swells it and the tentacle
// joints (when a world fills them) drag its lower part along.

#include "vrama_mesh_layer.glsl"

layout(std430, binding = 2) readonly buffer TentacleJoints {
    vec4 tentacleJoints[];   // xyz offset of each joint, top to bottom
};

layout(location = 0) out vec3 viewNormal;
layout(location = 1) out vec3 viewPosition;
layout(location = 2) out vec4 vertexColor;

void main()
{
    float time = worldTime();
    MeshSample s = animatedVertex(uint(gl_VertexID), animationCounts.x, animationCounts.y, animationTiming.x, time);
    vec3 p = s.position;

    int joints = tentacleJoints.length();
    if (joints > 0) {
        float hang = clamp(0.5 - p.y * 0.25, 0.0, 1.0);   // 0 at the top of the ±2 box, 1 at its bottom
        int joint = clamp(int(hang * float(joints - 1) + 0.5), 0, joints - 1);
        p += tentacleJoints[joint].xyz * hang;
    }

    const vec3 centre = vec3(0.0, 0.0, -7.0);
    vec2 drift = flowVelocityAt(meshScreenCoordinate(centre));
    float swell = 1.0 + 0.08 * kick() + 0.04 * bands().x;
    mat3 turn = yawPitchRoll(0.3 * time + drift.x * 0.5, 0.18 * sin(0.21 * time) - drift.y * 0.3, 0.08 * sin(0.17 * time));
    vec3 view = centre + turn * (p * swell) + vec3(drift * 0.25, 0.0);

    viewPosition = view;
    viewNormal = turn * s.normal;
    vertexColor = s.color;
    gl_Position = meshClipPosition(view);
}

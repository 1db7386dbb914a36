#version 450 core
// Moon jellies swimming ahead of the camera: variant 2 is a group of three
// (the leader in front, two behind at either side), variant 1 one jelly in
// the middle. Each blends its animation frames on a cycle of its own, and a
// kick squeezes the bell and lifts it as if it pumped.

#include "vrama_mesh_layer.glsl"

layout(location = 0) out vec3 viewNormal;
layout(location = 1) out vec3 viewPosition;
layout(location = 2) out vec4 vertexColor;
layout(location = 3) out vec2 bellCoordinate;   // the bell seen from above, 0…1
layout(location = 4) out float rimWeight;       // 1 at the bell's margin
layout(location = 5) flat out float jellyGlow;

void main()
{
    int jelly = gl_InstanceID;
    bool single = animationCounts.w == 1u;
    float seed = float(jelly) * 7.13 + 1.7;
    float duration = animationTiming.x;
    float time = worldTime();
    MeshSample s = animatedVertex(uint(gl_VertexID), animationCounts.x, animationCounts.y, duration,
                                  time + float(jelly) * 0.37 * duration);
    vec3 p = s.position;

    // The ±2 box of the shipped animations: the bell is the upper half.
    float height = clamp((p.y + 2.0) * 0.25, 0.0, 1.0);
    float radial = length(p.xz);
    // "tendrilDensity" (tentacle presence) draws the arms that hang below the
    // bell's margin (the lower half of the box) up into it as it falls from
    // its default (0.66), where they hang their whole length; they never reach
    // further than the mesh, which bounds the pixels the jellies cover.
    float presence = clamp(lanes[24].y * (1.0 / 0.66), 0.0, 1.0);
    if (p.y < 0.0) p.y *= presence;
    height = clamp((p.y + 2.0) * 0.25, 0.0, 1.0);

    // "articulation" sets how far each pump squeezes and lifts the bell.
    float pump = kick() * (0.65 + 0.35 * bands().x) * (0.25 + 1.29 * clamp(lanes[24].z, 0.0, 1.0));
    float squeeze = 0.18 * pump * smoothstep(0.95, 0.35, height);
    p.xz *= 1.0 - squeeze;
    p.y *= 1.0 + 0.1 * pump;

    const vec3 group[3] = vec3[3](vec3(0.0, 0.1, -6.0), vec3(-2.7, 0.9, -10.0), vec3(2.9, -0.6, -12.5));
    vec3 home = single ? vec3(0.0, 0.0, -5.0) : group[jelly % 3] + vec3(0.0, 0.0, -4.0 * float(jelly / 3));
    // "crownScale" sizes the crown of jellies (as the mesh layer's bound does).
    float scale = (single ? 0.75 : 0.6) * (0.7 + 0.45 * clamp(lanes[24].x, 0.0, 1.0));
    home.y += 0.22 * sin(0.6 * time + seed) + 0.12 * pump;
    home.x += 0.15 * sin(0.37 * time + 2.0 * seed);
    // Clamped so the mesh layer can bound the pixels the jellies reach (meshFlowReach).
    vec2 drift = clamp(flowVelocityAt(meshScreenCoordinate(home)), vec2(-0.5), vec2(0.5));
    home.xy += drift * 0.3;

    mat3 turn = yawPitchRoll(0.2 * time + seed, 0.22 + 0.1 * sin(0.5 * time + seed) - drift.y * 0.3,
                             0.12 * sin(0.43 * time + seed) + drift.x * 0.3);
    vec3 view = home + turn * (p * scale);

    viewPosition = view;
    viewNormal = turn * s.normal;
    vertexColor = s.color;
    bellCoordinate = s.position.xz * 0.25 + 0.5;
    rimWeight = smoothstep(1.1, 1.9, radial) * smoothstep(0.15, 0.45, height);
    jellyGlow = (jelly == 0 ? 1.0 : 0.7) * (0.85 + 0.15 * sin(1.3 * time + seed));
    gl_Position = meshClipPosition(view);
}

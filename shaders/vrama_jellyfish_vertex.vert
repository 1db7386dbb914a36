#version 450 core
// Moon jellies swimming ahead of the camera: variant 2 is a group of three
// (the leader in front, two behind at either side), variant 1 one jelly in
// the middle. Each blends its animation frames on a cycle of its own, and a
// kick squeezes the bell and lifts it as if it pumped. A second draw of no
// mesh hangs the fine tentacles of their margins.

#include "vrama_mesh_layer.glsl"

layout(location = 0) out vec3 viewNormal;
layout(location = 1) out vec3 viewPosition;
layout(location = 2) out vec4 vertexColor;
layout(location = 3) out vec2 bellCoordinate;   // the bell seen from above, 0…1
layout(location = 4) out float rimWeight;       // 1 at the bell's margin
layout(location = 5) flat out float jellyGlow;

// The marginal tentacles: up to maxTentacles round each bell's margin, each a
// ribbon of tentacleSegments quads (six vertices each) drawn by vertex index
// alone when the draw's vertex count is nought. "tendrilDensity" sets how
// many hang, from none to all as it rises; the rest are left outside the clip
// volume. They hang from the margin and narrow in towards the axis as they
// fall, so they stay inside the mesh's reach (meshFlowReach's bound), and a
// wave runs down each as it sways with the water and the mids; a pump draws
// them in.
const int maxTentacles = 40;
const int tentacleSegments = 10;

vec3 tentaclePoint(float angle, float along, float phase, float pump, float sway, vec2 drift)
{
    float radius = 1.75 * (1.0 - 0.43 * along) * (1.0 - 0.12 * pump * (1.0 - along));
    float wave = sin(2.1 * worldTime() + phase - 4.5 * along);
    vec3 out3 = vec3(cos(angle) * radius, -0.05 - 1.65 * along, sin(angle) * radius);
    // Swaying across the margin, further down the tentacle; trailing against the drift.
    out3.xz += vec2(-sin(angle), cos(angle)) * (0.22 * along * wave * sway);
    out3.x -= drift.x * 0.5 * along * along;
    return out3;
}

void main()
{
    int jelly = gl_InstanceID;
    bool single = animationCounts.w == 1u;
    float seed = float(jelly) * 7.13 + 1.7;
    float time = worldTime();
    // "articulation" sets how far each pump squeezes and lifts the bell.
    float pump = kick() * (0.65 + 0.35 * bands().x) * (0.25 + 1.29 * clamp(lanes[24].z, 0.0, 1.0));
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
    jellyGlow = (jelly == 0 ? 1.0 : 0.7) * (0.85 + 0.15 * sin(1.3 * time + seed));

    if (animationCounts.x == 0u) {
        int tentacle = gl_VertexID / (tentacleSegments * 6);
        int segment = (gl_VertexID / 6) % tentacleSegments;
        int corner = gl_VertexID % 6;
        int hanging = int(clamp(lanes[24].y, 0.0, 1.0) * float(maxTentacles) + 0.5);
        if (tentacle >= hanging) {
            viewNormal = vec3(0.0, 0.0, 1.0);
            viewPosition = vec3(0.0);
            vertexColor = vec4(0.0);
            bellCoordinate = vec2(0.5);
            rimWeight = 0.0;
            gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
            return;
        }
        // Corners of the quad: (0, -1) (0, 1) (1, -1), (1, -1) (0, 1) (1, 1).
        float end = float(corner == 2 || corner == 3 || corner == 5);
        float edge = corner == 1 || corner == 4 || corner == 5 ? 1.0 : -1.0;
        float along = (float(segment) + end) / float(tentacleSegments);
        // Every other tentacle a little shorter, as round a real margin.
        along *= tentacle % 2 == 0 ? 1.0 : 0.8;
        float angle = (float(tentacle) + 0.5) * (6.2831853 / float(maxTentacles)) + 0.4 * seed;
        float phase = float(tentacle) * 2.39 + seed;
        float sway = 0.7 + 0.6 * clamp(bands().y, 0.0, 1.0) + 0.6 * pump;
        vec3 p = tentaclePoint(angle, along, phase, pump, sway, drift);
        vec3 next = tentaclePoint(angle, along + 0.02, phase, pump, sway, drift);
        vec3 view = home + turn * (p * scale);
        vec3 tangent = turn * (next - p);
        vec3 side = cross(tangent, view);
        side = dot(side, side) > 1e-12 ? normalize(side) : vec3(1.0, 0.0, 0.0);
        // Fine, and finer towards the tip.
        view += side * edge * scale * 0.034 * (1.0 - 0.6 * along);
        viewPosition = view;
        viewNormal = -normalize(view);
        vertexColor = vec4(0.7, 0.82, 1.0, 1.0);
        bellCoordinate = vec2(0.5) + vec2(cos(angle), sin(angle)) * 0.46;
        rimWeight = 1.0 - 0.5 * along;
        gl_Position = meshClipPosition(view);
        return;
    }

    float duration = animationTiming.x;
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

    float squeeze = 0.18 * pump * smoothstep(0.95, 0.35, height);
    p.xz *= 1.0 - squeeze;
    p.y *= 1.0 + 0.1 * pump;
    vec3 view = home + turn * (p * scale);

    viewPosition = view;
    viewNormal = turn * s.normal;
    vertexColor = s.color;
    bellCoordinate = s.position.xz * 0.25 + 0.5;
    rimWeight = smoothstep(1.1, 1.9, radial) * smoothstep(0.15, 0.45, height);
    gl_Position = meshClipPosition(view);
}

#version 450 core
// One fibre of the nebula per instance: 128 segments of two triangles (768
// vertices) along the fibre's curve, turned to face the camera. The ribbon
// widens with the bass and the kick.

#include "vrama_musical_point_common.glsl"

layout(location = 0) out vec2 fiberCoordinate;   // x along the fibre 0 … 1, y across -1 … 1
layout(location = 5) flat out float fiberStrand;

const int SEGMENTS = 128;

void main()
{
    int segment = gl_VertexID / 6;
    int corner = gl_VertexID - segment * 6;
    const vec2 offsets[6] = vec2[6](vec2(0.0, -1.0), vec2(1.0, -1.0), vec2(0.0, 1.0), vec2(0.0, 1.0), vec2(1.0, -1.0),
                                    vec2(1.0, 1.0));
    float strand = float(gl_InstanceID);
    float t = (float(segment) + offsets[corner].x) / float(SEGMENTS);
    vec3 p = fiberPoint(strand, t);
    vec3 tangent = fiberPoint(strand, min(t + 0.004, 1.0)) - fiberPoint(strand, max(t - 0.004, 0.0));
    vec3 side = cross(tangent, p - eyePosition());
    side = length(side) > 1e-6 ? normalize(side) : cameraRight();
    float width = (0.02 + 0.035 * bandLevels().x + 0.03 * rhythmLevels().x) * (0.7 + 0.6 * glowAmount());
    width *= smoothstep(0.0, 0.06, t) * smoothstep(1.0, 0.94, t);
    p += side * offsets[corner].y * width * 3.0;   // three times the core: room for the glow

    fiberCoordinate = vec2(t, offsets[corner].y);
    fiberStrand = strand;
    gl_Position = projectPoint(p);
}

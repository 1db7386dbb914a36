#version 450 core
// The nebula's fibres, 128 segments of two triangles (768 vertices) each along
// the fibre's curve, all in one draw (the fibre is gl_VertexID / 768: a
// software rasteriser runs each instance as a draw of its own): a ribbon of a
// few pixels facing the screen that widens with the bass and the kick. The
// light along the fibre changes slowly from one segment to the next, so each
// vertex works it out once and its pixels take it interpolated.

#include "vrama_musical_point_common.glsl"

layout(location = 0) out vec2 fiberCoordinate;   // x along the fibre 0 … 1, y across -1 … 1
layout(location = 1) out vec2 fiberEnergy;       // x the light along the fibre, y its travelling packets
layout(location = 6) flat out vec3 fiberTint;

const int SEGMENTS = 128;

void main()
{
    int fiber = gl_VertexID / (SEGMENTS * 6);
    int segment = (gl_VertexID - fiber * SEGMENTS * 6) / 6;
    int corner = gl_VertexID % 6;
    const vec2 offsets[6] = vec2[6](vec2(0.0, -1.0), vec2(1.0, -1.0), vec2(0.0, 1.0), vec2(0.0, 1.0), vec2(1.0, -1.0),
                                    vec2(1.0, 1.0));
    float strand = float(fiber);
    float t = (float(segment) + offsets[corner].x) / float(SEGMENTS);
    vec4 here = projectPoint(fiberPoint(strand, t));
    vec4 ahead = projectPoint(fiberPoint(strand, min(t + 0.01, 1.0)));
    vec4 behind = projectPoint(fiberPoint(strand, max(t - 0.01, 0.0)));

    // A ribbon a few pixels wide on screen whatever its distance, so a fibre
    // passing close to the camera never floods the picture.
    vec2 aspect = vec2(aspectRatio(), 1.0);
    vec2 direction = (ahead.xy / max(ahead.w, NEAR_PLANE) - behind.xy / max(behind.w, NEAR_PLANE)) * aspect;
    direction = length(direction) > 1e-6 ? normalize(direction) : vec2(1.0, 0.0);
    vec2 normal = vec2(-direction.y, direction.x) / aspect;
    float pixels = (1.6 + 2.2 * bandLevels().x + 2.0 * rhythmLevels().x) * (0.7 + 0.6 * glowAmount()) *
                   (0.6 + 1.6 / max(here.w, 1.0));
    pixels *= smoothstep(0.0, 0.06, t) * smoothstep(1.0, 0.94, t);
    pixels *= 2.0;   // room for the glow around the core
    here.xy += normal * offsets[corner].y * pixels * 2.0 / targetHeight() * here.w;

    fiberCoordinate = vec2(t, offsets[corner].y);
    fiberEnergy = fiberLight(strand, t);
    fiberTint = fiberColour(strand);
    gl_Position = here;
}

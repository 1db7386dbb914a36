#version 450 core
// All the powder in one draw: vertex 6 i + k is corner k of a camera-facing
// square around powder record i. Dead records collapse to nothing.

#include "vrama_summit_common.glsl"

layout(std430, binding = 1) readonly buffer SummitPowderRecords {
    SummitPowder records[];
};

layout(location = 0) out vec2 corner;
layout(location = 1) out vec4 tint;

void main()
{
    int index = gl_VertexID / 6;
    const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(-1, 1), vec2(1, -1), vec2(1, 1));
    corner = corners[gl_VertexID % 6];
    SummitPowder record = records[index];
    float life = record.position.w;
    if (life <= 0.0) {
        tint = vec4(0.0);
        gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
        return;
    }
    mat3 basis = summitCameraBasis();
    float size = record.velocity.w;
    vec3 world = record.position.xyz + (basis[0] * corner.x + basis[1] * corner.y) * size;
    float fade = clamp(life * 1.2, 0.0, 1.0);
    float thrown = record.info.y;
    float sparkle = 0.5 + 0.5 * sin(record.info.x);
    vec3 sunlit = vec3(1.0, 0.99, 0.97) * summitSunColour() * 0.85;
    vec3 shade = vec3(0.78, 0.86, 1.0);
    vec3 powder = mix(shade, sunlit, 0.5 + 0.5 * sparkle * summit.lane[1].z);
    // Puffs brushing past the lens would veil the whole picture: they fade out close up.
    float range = length(record.position.xyz - summitEye());
    float distanceFade = smoothstep(260.0, 30.0, range) * smoothstep(1.0, 4.0, range);
    float opacity = (0.14 + 0.22 * thrown) * record.info.z * (0.7 + 0.3 * summit.lane[5].w);
    tint = vec4(powder, fade * distanceFade * opacity);
    // A puff too faint to see (one at the lens covers the picture) is not rasterised.
    gl_Position = tint.a < 1.0 / 1024.0 ? vec4(0.0, 0.0, 2.0, 1.0) : summitProject(world);
}

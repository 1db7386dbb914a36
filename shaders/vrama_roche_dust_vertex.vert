#version 450 core
// All the dust in one draw: vertex 6 i + k is corner k of a camera-facing
// square around debris record i. Dead records collapse to nothing.

#include "vrama_roche_common.glsl"

layout(std430, binding = 1) readonly buffer RocheDebrisRecords {
    RocheDebris records[];
};

layout(location = 0) out vec2 corner;
layout(location = 1) out vec4 tint;

void main()
{
    int index = gl_VertexID / 6;
    const vec2 corners[6] = vec2[6](vec2(-1, -1), vec2(1, -1), vec2(-1, 1), vec2(-1, 1), vec2(1, -1), vec2(1, 1));
    corner = corners[gl_VertexID % 6];
    RocheDebris record = records[index];
    float life = record.position.w;
    if (life <= 0.0) {
        tint = vec4(0.0);
        gl_Position = vec4(0.0, 0.0, 2.0, 1.0);
        return;
    }
    mat3 basis = rocheCameraBasis();
    float launched = record.info.y > 1.5 ? 1.0 : 0.0;
    float size = record.velocity.w * (record.info.y > 0.5 && record.info.y < 1.5 ? 0.5 : 1.0);
    vec3 world = record.position.xyz + (basis[0] * corner.x + basis[1] * corner.y) * size;
    float fade = clamp(life * 1.5, 0.0, 1.0);
    float speed = length(record.velocity.xyz);
    vec3 dust = mix(vec3(0.62, 0.6, 0.56), vec3(0.75, 0.85, 1.0), launched * clamp(speed * 0.05, 0.0, 1.0));
    vec3 heat = vec3(1.4, 0.55, 0.2) * record.info.z;
    // Motes brushing past the lens would veil the whole picture: they fade out close up.
    float range = length(record.position.xyz - rocheEye());
    float distanceFade = exp(-range * 0.004) * smoothstep(1.5, 6.0, range);
    float glow = 0.35 + 0.4 * roche.lane[5].w + 0.5 * launched;
    tint = vec4(dust * glow + heat, fade * distanceFade * (0.35 + 0.4 * launched));
    // A mote too faint to see (one at the lens covers the picture) is not rasterised.
    gl_Position = tint.a < 1.0 / 1024.0 ? vec4(0.0, 0.0, 2.0, 1.0) : rocheProject(world);
}

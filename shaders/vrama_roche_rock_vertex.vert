#version 450 core
// One rock per instance, 192 vertices: a lumpy sphere of 8 × 4 quads whose
// radius is hashed per lattice point, tumbling with its record's spin. Rock
// instance i is debris record 32 i, the heavy record of each group of 32.

#include "vrama_roche_common.glsl"

layout(std430, binding = 1) readonly buffer RocheDebrisRecords {
    RocheDebris records[];
};

layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 normal;
layout(location = 2) out float glow;

vec3 latticePoint(int segment, int stack, uint seed)
{
    float theta = float(segment % 8) / 8.0 * 6.2831853;
    float phi = float(stack) / 4.0 * 3.1415927;
    vec3 dir = vec3(sin(phi) * cos(theta), cos(phi), sin(phi) * sin(theta));
    uint key = (stack == 0 || stack == 4) ? uint(stack) : uint(stack * 8 + segment % 8);
    float lump = 0.65 + 0.55 * runRandom(seed * 131u + key);
    return dir * lump * vec3(1.0, 0.75, 1.1);
}

void main()
{
    int recordIndex = gl_InstanceID * 32;
    RocheDebris record = records[recordIndex];
    int v = gl_VertexID;
    int triangle = v / 3;
    int corner = v % 3;
    int quad = triangle / 2;
    int segment = quad % 8;
    int stack = quad / 8;
    // Two triangles per quad: (0,0) (1,0) (0,1) and (0,1) (1,0) (1,1).
    const ivec2 corners[6] = ivec2[6](ivec2(0, 0), ivec2(1, 0), ivec2(0, 1), ivec2(0, 1), ivec2(1, 0), ivec2(1, 1));
    ivec2 offset = corners[(triangle % 2) * 3 + corner];
    uint seed = floatBitsToUint(record.info.w);
    vec3 local = latticePoint(segment + offset.x, stack + offset.y, seed);
    vec3 a = latticePoint(segment, stack, seed);
    vec3 b = latticePoint(segment + 1, stack, seed);
    vec3 c = latticePoint(segment, stack + 1, seed);
    vec3 d = latticePoint(segment + 1, stack + 1, seed);
    vec3 faceNormal = normalize(cross(d - a, b - c));
    if (dot(faceNormal, a + b + c + d) < 0.0) faceNormal = -faceNormal;

    float angle = record.info.x;
    float ca = cos(angle), sa = sin(angle);
    mat3 spin = mat3(ca, sa * 0.6, sa * 0.8, -sa, ca * 0.6, ca * 0.8, 0.0, -0.8, 0.6);
    bool alive = record.position.w > 0.0 && record.info.y > 0.5;
    float size = alive ? record.velocity.w : 0.0;
    worldPosition = record.position.xyz + spin * local * size;
    normal = spin * faceNormal;
    glow = record.info.z;
    gl_Position = alive ? rocheProject(worldPosition) : vec4(0.0, 0.0, 2.0, 1.0);
}

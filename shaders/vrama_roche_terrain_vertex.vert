#version 450 core
// The lunar ground as a lattice of (columns + 1) × (rows + 1) vertices numbered
// row by row, derived from the vertex index alone: rows run from just behind
// the camera to the horizon, closer together near the camera, and the lattice
// is snapped to whole steps of the route so the ground does not swim as the
// camera travels. Heights come from the same function the camera follows.

#include "vrama_roche_common.glsl"

layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 normal;
layout(location = 2) out vec4 crater;   // strongest rim, deepest bowl, crater value, ridge
// The impacts whose light can reach this vertex's triangles, one bit each: the
// fragments look at those only.
layout(location = 3) flat out uint impactMask;
layout(location = 4) out float tidalStream;

const float reachBehind = 6.0;
const float reachAhead = 1400.0;

void main()
{
    int columns = int(roche.lane[4].y);
    int rows = int(roche.lane[4].z);
    int c = gl_VertexID % (columns + 1);
    int r = gl_VertexID / (columns + 1);
    vec3 eye = rocheEye();

    // Rows: quadratic spacing ahead; snapping the start to the nearest step keeps rows still.
    float t = float(r) / float(rows);
    float firstStep = (reachBehind + reachAhead) / float(rows * rows);
    float base = floor((eye.z - reachBehind) / (firstStep * 2.0)) * firstStep * 2.0;
    float z = base + (reachBehind + reachAhead) * t * t;
    // Columns widen with distance so the ground reaches the edges of the view.
    float u = float(c) / float(columns) * 2.0 - 1.0;
    float halfWidth = 30.0 + max(z - eye.z, 0.0) * 2.2;
    float spacing = 2.0 * halfWidth / float(columns);
    float centreX = floor(eye.x / max(spacing, 0.5)) * max(spacing, 0.5);
    float x = centreX + u * halfWidth;

    vec2 p = vec2(x, z);
    // One-sided differences: vertex shading runs on one thread of a software rasteriser.
    // The rows' spacing here, or the columns', whichever is wider.
    float along = (reachBehind + reachAhead) * (2.0 * t + 1.0) / float(rows * rows);
    float lattice = max(spacing, along);
    vec4 field = rocheCraterField(p, lattice);
    float h = rocheGroundOver(field.x, p);
    float e = max(spacing * 0.5, 0.35);
    float hx = rocheGroundOver(rocheCraterField(p + vec2(e, 0.0), lattice).x, p + vec2(e, 0.0)) - h;
    float hz = rocheGroundOver(rocheCraterField(p + vec2(0.0, e), lattice).x, p + vec2(0.0, e)) - h;
    normal = normalize(vec3(-hx, e, -hz));
    crater = vec4(field.yzw, rocheRidge(p) * rocheRidgeWeight());
    float cell = max(spacing, (reachBehind + reachAhead) * (2.0 * t + 1.0) / float(rows * rows)) * 2.5;
    impactMask = 0u;
    for (int n = 0; n < 8; ++n) {
        vec4 impact = rocheImpactList.impacts[n];
        float reach = 3.8 + max(impact.z, 0.0) * 9.0 + 10.0 + cell;
        if (impact.w > 0.0 && impact.z >= -0.8 && length(p - impact.xy) < reach) impactMask |= 1u << uint(n);
    }
    tidalStream = rocheTidalStream(vec2(x, z));
    worldPosition = vec3(x, h, z);
    gl_Position = rocheProject(worldPosition);
}

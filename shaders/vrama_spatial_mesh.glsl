// Placing a scene-mesh vertex of a spatial procedural world (vertex stage):
// the 64-byte record of its vertex, moved by its material:
//   2 water            the material field's capillary height
//   3 plants           the retained botanical springs (plant index in detail.w)
//   4 fabric styles    the hybrid cloth surface (1 curtains, 5 loom threads,
//                      11 silk canopies, 22 ribbons), by the vertex's u, v
//   4 in style 15      the electric filaments (stem 5k + j in detail.w)
//   7 in style 9       the thermal surface's height (the lava folding)
// A function built for some materials alone (SPATIAL_DRAWS) moves only those.
// Needs vrama_spatial_common.glsl first.

// The records come in as the vertex stage's attributes 0 to 3 (position,
// normal, colour, detail) from the mesh's buffer, the one the storage binding
// 3 also holds: a software rasteriser reads a storage buffer at a vertex's
// own index one lane and one component at a time, where it fetches
// attributes whole.
layout(location = 0) in vec4 meshPosition;
layout(location = 1) in vec4 meshNormal;
layout(location = 2) in vec4 meshColor;
layout(location = 3) in vec4 meshDetail;
layout(std430, binding = 6) readonly buffer SpatialDisplacements { vec4 displacements[]; };
layout(binding = 0) uniform sampler2D materialField;
layout(binding = 1) uniform sampler2D hybridSurface;

// The rest shape the fabric kernels hang each look on.
vec3 spatialClothAnchor(int style, vec2 uv)
{
    if (style == 5) return vec3(mix(-0.8, 0.8, uv.x), mix(0.65, -0.55, uv.y), 0.0);
    if (style == 11) return vec3(mix(-0.9, 0.9, uv.x), 0.45, mix(-0.6, 0.6, uv.y));
    if (style == 22) return vec3(mix(-0.9, 0.9, uv.x), mix(0.35, -0.15, uv.y), 0.1 * sin(6.0 * uv.x));
    return vec3(mix(-0.9, 0.9, uv.x), mix(0.7, -0.5, uv.y), 0.0);
}

vec4 spatialSafe(vec4 v) { return any(isnan(v)) || any(isinf(v)) ? vec4(0.0) : v; }

struct SpatialPlaced {
    vec3 world;
    vec3 normal;
    vec4 color;
    vec4 detail;
    float material;
    float normalW;
    float motion;   // how far the vertex moved, for highlights
};

SpatialPlaced spatialPlace(int style)
{
    SpatialVertex v = SpatialVertex(meshPosition, meshNormal, meshColor, meshDetail);
    SpatialPlaced placed;
    placed.world = v.position.xyz;
    placed.normal = normalize(v.normal.xyz + vec3(0.0, 1e-5, 0.0));
    placed.color = v.color;
    placed.detail = v.detail;
    placed.material = v.position.w;
    placed.normalW = v.normal.w;
    placed.motion = 0.0;
    int m = int(v.position.w + 0.5);
    vec3 offset = vec3(0.0);
    if (SPATIAL_DRAWS(2) && m == 2) {
        vec4 f = spatialSafe(textureLod(materialField, spatialFieldUV(placed.world.xz), 0.0));
        // The field kernel keeps heights within ±2; clamped here too, so the
        // backend's culling can bound how far water moves.
        offset.y = 0.16 * clamp(f.x, -2.0, 2.0);
        placed.motion = f.x;
    } else if (SPATIAL_DRAWS(3) && m == 3) {
        int plant = int(mod(max(v.detail.w, 0.0), float(max(displacements.length(), 1))));
        // The sway grows along the stem: the tip moves, the root stays.
        float along = clamp(v.detail.y, 0.0, 1.0);
        vec4 d = spatialSafe(displacements[plant]);
        offset = d.xyz * along * along * 1.6;
        placed.motion = length(d.xyz);
    } else if (SPATIAL_DRAWS(4) && m == 4 && style == 15) {
        int stem = int(max(v.detail.w, 0.0) + 0.5);
        float along = clamp(v.detail.x, 0.0, 1.0) * 4.0;
        int node = stem * 5 + int(floor(along));
        int count = displacements.length();
        vec4 a = spatialSafe(displacements[clamp(node, 0, count - 1)]);
        vec4 b = spatialSafe(displacements[clamp(min(node + 1, stem * 5 + 4), 0, count - 1)]);
        offset = mix(a.xyz, b.xyz, fract(along));
        placed.motion = length(offset);
    } else if (SPATIAL_DRAWS(4) && m == 4 && (style == 1 || style == 5 || style == 11 || style == 22)) {
        vec2 uv = clamp(v.detail.xy, 0.0, 1.0);
        vec4 s = spatialSafe(textureLod(hybridSurface, uv, 0.0));
        vec3 moved = s.xyz - spatialClothAnchor(style, uv);
        // A surface that has not been written yet reads 0: keep the rest shape.
        if (dot(s.xyz, s.xyz) < 1e-8) moved = vec3(0.0);
        float reach = style == 11 ? 3.0 : style == 5 ? 1.6 : 4.5;
        offset = clamp(moved, vec3(-1.0), vec3(1.0)) * reach;
        placed.motion = length(moved) + s.w;
    } else if (SPATIAL_DRAWS(7) && m == 7 && style == 9) {
        vec2 uv = clamp(spatialFieldUV(placed.world.xz), 0.0, 1.0);
        vec4 s = spatialSafe(textureLod(hybridSurface, uv, 0.0));
        offset.y = 0.35 * clamp(s.z, -1.0, 1.0);   // the thermal height stays well inside ±1
        placed.motion = s.x;
    }
    placed.world += offset;
    return placed;
}

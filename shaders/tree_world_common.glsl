// The tree world's per-frame block and the helpers its shaders share. A
// shader defines TREE_FRAME_BINDING (its stage's slot for the block) and
// TREE_FRAME_BLOCK (a block name of its own stage) before including this.
//
// Lanes (see TreeWorldFrameUniforms): 0–3 camera position and basis (w: time,
// tan of the half field of view, aspect, near plane), 4 sun direction and
// strength, 5 moon direction and light, 6 sun colour, 7 sky colour and night,
// 8 warm horizon colour and pollen, 9–10 audio, 11 chapter grade, 12 journey,
// 13–14 world parameters and release, 15–18 the sun's shadow basis, extents,
// centre and bias; 19 counts; 20 wind and leaf flags, flutter and motion
// time; 21 complete forest, grass count, sourced materials, scene motion;
// 22 gust age, kick, activity and the common parameters' departures.

layout(std140, binding = TREE_FRAME_BINDING) uniform TREE_FRAME_BLOCK {
    vec4 lanes[19];
    uvec4 counts;     // radial sides, branches, leaves, canopies
    vec4 motion[3];   // lanes 20–22
} tree;

struct TreeBranch {
    vec4 startAndRadius;
    vec4 endAndRadius;
    vec4 material;    // species, generation, seed, leaf deflection
};

struct TreeCanopy {
    uvec4 metadata;   // branch index, species
    vec4 shape;       // radius, seed
};

struct TreeLeaf {
    vec4 offsetAndSize;
    vec4 normalAndSeed;
    uvec4 metadata;   // branch index, species
};

const float TREE_PI = 3.14159265;
const float TREE_FAR = 220.0;

float treeTime() { return tree.lanes[0].w; }
vec3 treeCamera() { return tree.lanes[0].xyz; }
// The sun and moon lanes hold unit vectors.
vec3 treeSun() { return tree.lanes[4].xyz; }
float treeWindOn() { return tree.motion[0].x; }

// How far the common bass, mids and highs sensitivities and the scale lie
// from their defaults, each −1…1: four signed bytes in lane 22's w, which
// holds 0 when all four are at their defaults.
vec4 treeCommonOffsets()
{
    int bits = floatBitsToInt(tree.motion[2].w);
    return vec4(bitfieldExtract(bits, 0, 8), bitfieldExtract(bits, 8, 8), bitfieldExtract(bits, 16, 8),
                bitfieldExtract(bits, 24, 8)) / 127.0;
}

// The push the bands give the forest beyond what the default sensitivities
// let them: a sensitivity raised above its default makes the trees dance
// with its band (below it the band itself is weaker). 0 at the defaults.
float treeBandPush()
{
    return dot(tree.lanes[9].xyz, max(treeCommonOffsets().xyz, vec3(0.0)));
}

// The size of the trees by the common scale: 1 at its default, 0.6–1.4.
float treeScale() { return 1.0 + 0.8 * treeCommonOffsets().w; }

// The wind's strength `wind` on the trees and ferns as the forest flex and
// the branch articulation scale it about their defaults (a forest with
// neither stands stiff) and the bands' push strengthens it. Factors of
// exactly 1 at the defaults, so the default wind is left as it is.
float treeFlexWind(float wind)
{
    float flex = 2.3 * (tree.lanes[14].x - 0.46) + 2.4 * (tree.lanes[13].y - 0.64);
    return wind * max(1.0 + flex, 0.0) * (1.0 + 2.5 * treeBandPush());
}

// How the branch articulation shapes a tree's bend at `height`: above its
// default the crown bends further than the trunk below it, below its
// default the tree bends more as one piece. 1 at the default.
float treeArticulation(float height)
{
    return max(1.0 + 0.6 * (tree.lanes[13].y - 0.64) * (height - 1.5), 0.2);
}

// The way the wind sways a tree (per unit of bend): its lean and a slower
// roll. `phase` keeps neighbours out of step.
vec3 treeSwayShape(float phase)
{
    float t = treeTime();
    return vec3(sin(1.3 * t + phase) + 0.4 * sin(2.9 * t + 1.7 * phase), 0.0, 0.5 * cos(1.1 * t + 0.6 * phase));
}

// The wind on the trees before flex, articulation and the bands: a base,
// the forest flex, the kick and the latest gust.
float treeBaseWind()
{
    float gust = exp(-tree.motion[2].x * 0.9);
    return treeWindOn() * (0.35 + 0.45 * tree.lanes[14].x + 0.5 * tree.motion[2].y + 0.6 * gust);
}

// A point of the generated trees, grown to the scale from the ground up and
// swayed by what flex, articulation and the bands add to the wind
// simulation's own sway (nothing at their defaults), growing with height as
// the shipped trees' sway does.
vec3 treeGrown(vec3 p)
{
    float wind = treeBaseWind();
    float h = max(p.y, 0.0);
    return vec3(p.x, p.y * treeScale(), p.z) +
           treeSwayShape(0.3 * (p.x + p.z)) * (h * h * 0.02 * (treeFlexWind(wind * treeArticulation(h)) - wind));
}

// The solar bloom: the weight of the chapter's bloom (grade z) in the
// sunlight, pulsing with the kick; 1 at its default or when the chapter has
// no bloom.
float treeSolarBloom()
{
    return max(1.0 + tree.lanes[11].z * (tree.lanes[13].z - 0.68) * (0.6 + 0.4 * tree.motion[2].y), 0.0);
}

// World point to the camera's clip space.
vec4 treeProject(vec3 world)
{
    vec3 d = world - tree.lanes[0].xyz;
    float x = dot(d, tree.lanes[1].xyz);
    float y = dot(d, tree.lanes[2].xyz);
    float z = dot(d, tree.lanes[3].xyz);
    float tanHalf = tree.lanes[1].w;
    float aspect = max(tree.lanes[2].w, 1.0e-3);
    float near = tree.lanes[3].w;
    return vec4(x / (tanHalf * aspect), y / tanHalf, (z * (TREE_FAR + near) - 2.0 * TREE_FAR * near) / (TREE_FAR - near), z);
}

// World point to the sun shadow map's clip space (orthographic, depth 0–1 mapped to GL's −1…1).
// Where a world point falls in the sun's orthographic shadow space, its
// depth not yet clamped to the map's range.
vec3 treeShadowSpace(vec3 world)
{
    vec3 d = world - tree.lanes[18].xyz;
    return vec3(dot(d, tree.lanes[15].xyz) / tree.lanes[15].w, dot(d, tree.lanes[16].xyz) / tree.lanes[16].w,
                dot(d, tree.lanes[17].xyz) / tree.lanes[17].w);
}

vec4 treeShadowProject(vec3 world)
{
    vec3 p = treeShadowSpace(world);
    return vec4(p.xy, clamp(p.z, -1.0, 1.0), 1.0);
}

float treeHash(float n) { return fract(sin(n * 12.9898) * 43758.5453); }

// The ground's height at p and its slope (its rise along x and along z): a
// slow swell that ripples with the bass (the more as the bass sensitivity
// rises above its default). The slope costs a cosine of each wave, where
// differences would cost four heights more; a caller that takes the height
// alone leaves the cosines to the compiler to drop.
vec3 treeGroundHeightAndSlope(vec2 p)
{
    float t = treeTime();
    float bass = tree.lanes[9].x * (1.0 + 8.0 * max(treeCommonOffsets().x, 0.0));
    float a = 0.35 * p.x + 0.2 * p.y, b = 0.5 * p.y - 0.3 * p.x;
    vec2 fromCentre = p - vec2(0.0, -2.0);
    float r = length(fromCentre);
    float c = 2.2 * r - 3.0 * t;
    float height = 0.05 * sin(a) + 0.035 * sin(b) + 0.02 * bass * sin(c);
    vec2 slope = 0.05 * cos(a) * vec2(0.35, 0.2) + 0.035 * cos(b) * vec2(-0.3, 0.5) +
                 (0.02 * bass * 2.2 * cos(c) / max(r, 1.0e-4)) * fromCentre;
    return vec3(height, slope);
}

float treeGroundHeight(vec2 p) { return treeGroundHeightAndSlope(p).x; }

// A leaf card of 14 vertices: 0 the stem, rows 1–3, 4–6, 7–9, 10–12 from
// base to tip (left, middle, right), 13 the tip. Returns (across, along) in
// the card's plane, along running 0–1.
vec2 treeLeafCardPoint(int v)
{
    if (v == 0) return vec2(0.0, 0.0);
    if (v == 13) return vec2(0.0, 1.0);
    int row = (v - 1) / 3;
    int column = (v - 1) - 3 * row - 1;
    float along = 0.12 + 0.22 * float(row);
    float width = 0.5 * sin(TREE_PI * clamp(along, 0.0, 1.0)) * (1.0 - 0.25 * along);
    return vec2(float(column) * width, along);
}

// The sun's share of the light a surface gets, before its shadow. Light
// varies slowly over a surface, so the larger draws work it out per vertex
// and leave their pixels only the shadow and the texture.
vec3 treeSunLight(vec3 n)
{
    return tree.lanes[6].xyz * tree.lanes[6].w * (max(dot(n, treeSun()), 0.0) * tree.lanes[4].w * treeSolarBloom());
}

// The light no shadow takes away: sky ambient, and moonlight at night.
vec3 treeAmbientLight(vec3 n)
{
    vec3 sky = tree.lanes[7].xyz * (0.6 + 0.4 * n.y) * 1.6 + tree.lanes[8].xyz * 0.25;
    float moon = max(dot(n, tree.lanes[5].xyz), 0.0) * tree.lanes[5].w;
    return sky + vec3(0.12, 0.16, 0.28) * moon;
}

// The light a lit surface gets: sun (with its shadow factor) and sky ambient, moonlight at night.
vec3 treeLight(vec3 n, float shadow)
{
    return treeSunLight(n) * shadow + treeAmbientLight(n);
}

// The seasonal colour's tint of the air: warmer (and the blue drawn out) as
// the chapters' autumn comes the more seasonal colour there is above its
// default, cooler below it; 1 at the default.
vec3 treeSeasonTint()
{
    return max(vec3(1.0) + tree.lanes[11].w * (tree.lanes[13].w - 0.58) * vec3(1.6, 0.3, -1.2), vec3(0.0));
}

// The haze far things fade into, and how far a point has faded (0–0.7):
// the forest atmosphere ("pollen") thickens it, drawing it nearer.
vec3 treeHazeColour() { return (tree.lanes[7].xyz + tree.lanes[8].xyz * 0.5) * treeSeasonTint(); }
float treeHazeAt(vec3 world)
{
    float thick = tree.lanes[14].y - 0.48;
    float reach = max(1.0 + 6.0 * thick, 0.05);
    return smoothstep(10.0, 30.0, length(world - treeCamera()) * reach) * (0.7 + 0.5 * max(thick, 0.0));
}

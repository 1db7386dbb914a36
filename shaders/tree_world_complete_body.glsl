// The complete forest's trees: the shipped trunk, branch and leaf meshes
// placed by the draw's model matrix (a turn, a scale and the tree's spot),
// all of a tree swaying together from the root up so the leaves stay on
// their branches. Vertex buffer 4 holds, for the leaves, one identity per
// vertex (the same for every vertex of a leaf card, so a card flutters as
// one), and for trunk and branches the wind-driven branch records, whose
// leaf deflection makes the outer wood shiver with the gusts. Instance data:
// (leaves, instance, scale, part). In the camera pass the light, the haze and
// a card's own shade and autumn turn (its identity is the same at every
// corner) are worked out here, per vertex, leaving the pixels their texture
// and the shadow. Shared with the shadow pass (TREE_SHADOW_PASS).

#define TREE_FRAME_BINDING 1
#define TREE_FRAME_BLOCK TreeCompleteFrame
#include "tree_world_complete_style.glsl"
#include "tree_world_common.glsl"
#include "tree_world_mesh_inputs.glsl"

layout(std430, binding = 4) readonly buffer TreeCompleteMotion { float motionWords[]; };

layout(location = 2) out vec2 coordinate;
// The texel alpha below which a pixel is cut out: 0.5 for leaf cards, lower
// for a canopy density above its default; 0 for bark, which is never cut
// (the pixels read nothing of the blocks: llvmpipe pays for every such read
// at every pixel).
layout(location = 7) flat out float leafCut;
#ifndef TREE_SHADOW_PASS
#include "tree_world_shadow_lookup.glsl"
// What a pixel makes of its texel t: albedo = t.rgb * texelShare.x +
// turnedColour * (0.6 + t.g * texelShare.y), lit by sunLight (through the
// shadow) and ambientLight, both already faded by the haze, plus the haze's
// colour by its share. A card's shade and turn are the same at its every
// corner (and fixed for bark), and the haze's colour is the frame's, so they
// come flat: llvmpipe sets up every other value for every triangle and
// interpolates it at every pixel, and the crowns are many small triangles.
layout(location = 3) flat out vec2 texelShare;
layout(location = 5) flat out vec3 turnedColour;
#ifdef TREE_CORNER_LIT
// Style 1, the economy's leaf cards and branches: the shadow is read at the
// corners and the light comes whole (sunLight × shadow + ambientLight), the
// haze's colour already by its share, so a pixel neither gathers the map nor
// interpolates its coordinate. A card or a limb is a few pixels across.
layout(location = 0) out vec3 light;
layout(location = 1) out vec3 hazeLight;
#else
layout(location = 0) out vec3 sunLight;
layout(location = 1) out vec3 ambientLight;
layout(location = 4) out vec3 shadowCoord;
layout(location = 6) out float hazeShare;
layout(location = 8) flat out vec3 hazeColour;
#endif
#endif

// The trees of the generated forest stand in the records' branch order, each
// tree owning an equal run of records: roots first, then the trunk.
float treeBranchShiver(int treeIndex, float along)
{
    int branches = int(tree.counts.y);
    if (branches <= 0) return 0.0;
    int trees = max(int(tree.motion[1].y / 256.0) + 2, 1);
    int run = max(branches / trees, 1);
    int record = clamp((treeIndex % trees) * run + 8 + int(along * 10.0), 0, branches - 1);
    return record * 12 + 11 < motionWords.length() ? motionWords[record * 12 + 11] : 0.0;
}

void main()
{
    bool leaves = instanceData.x > 0.5;
    float instance = instanceData.y;
    float scale = max(instanceData.z, 1.0e-3);
    vec3 local = meshPosition;
    float height = max(local.y, 0.0) * scale;
    vec4 world = modelMatrix * vec4(local, 1.0);
    // The common scale sizes each tree about its root.
    world.xyz += (world.xyz - modelMatrix[3].xyz) * (treeScale() - 1.0);
    world.xyz += treeMeshSway(local, height, 2.399963 * instance, 0.035);

    float id = 0.0;
    if (leaves) {
        id = gl_VertexID < motionWords.length() ? motionWords[gl_VertexID] : 0.0;
        // Each card flutters out of step with the next, harder with the kick and the flutter drive.
        float flutter = (0.25 + tree.motion[0].z + 0.6 * tree.motion[2].y) * treeWindOn();
        float phase = 6.2831853 * id;
        world.xyz += vec3(sin(7.3 * treeTime() + phase), 0.6 * sin(9.1 * treeTime() + 2.0 * phase),
                          cos(6.1 * treeTime() + phase)) * (0.02 * flutter * scale);
    } else {
        float shiver = treeBranchShiver(int(instance), clamp(local.y * 0.2, 0.0, 1.0));
        world.xyz += vec3(0.7, 0.0, 0.4) * shiver * height * height * 0.02;
    }
    world.y += treeGroundHeight(modelMatrix[3].xz);
    coordinate = meshCoordinate;
    // The canopy density: below its default the cards with the highest
    // identities drop out (none at 0); above it each card shows more of its
    // picture. Every corner of a card has its identity, so a card goes whole.
    float density = tree.lanes[13].x - 0.72;
    bool dropped = leaves && id >= 1.0 + density / 0.72;
    leafCut = leaves ? 0.5 - 1.6 * max(density, 0.0) : 0.0;
#ifdef TREE_SHADOW_PASS
    gl_Position = dropped ? vec4(2.0, 2.0, 2.0, 1.0) : treeShadowProject(world.xyz);
#else
    vec3 n = normalize(mat3(modelMatrix) * meshNormal);
    // A leaf card is lit on the face the camera sees, and by the sun through it from behind.
    if (leaves && dot(n, treeCamera() - world.xyz) < 0.0) n = -n;
    vec3 through = leaves ? tree.lanes[6].xyz * (max(dot(-n, treeSun()), 0.0) * tree.lanes[4].w * 0.5) : vec3(0.0);
    float haze = treeHazeAt(world.xyz);
#ifdef TREE_CORNER_LIT
    light = ((treeSunLight(n) + through) * treeShadowAt(world.xyz) + treeAmbientLight(n)) * (1.0 - haze);
    hazeLight = treeHazeColour() * haze;
#else
    sunLight = (treeSunLight(n) + through) * (1.0 - haze);
    ambientLight = treeAmbientLight(n) * (1.0 - haze);
    hazeShare = haze;
    hazeColour = treeHazeColour();
    shadowCoord = treeShadowCoord(world.xyz);
#endif

    // Leaves: the card's own shade, turning gold and rust with the autumn
    // grade, the cards with the lowest identities first, and lifted by the
    // bloom; bark keeps its texel.
    float leaf = leaves ? 1.0 : 0.0;
    float shade = 1.0 + leaf * (0.36 * id - 0.18);
    float autumn = clamp(tree.lanes[11].w * tree.lanes[13].w * 1.6, 0.0, 1.0);
    float turned = smoothstep(id - 0.08, id + 0.08, autumn) * leaf;
    float lift = 1.0 + leaf * 0.25 * tree.lanes[11].z;
    texelShare = vec2(lift * (1.0 - turned) * shade, shade);
    turnedColour = mix(vec3(0.55, 0.38, 0.05), vec3(0.5, 0.14, 0.04), id) * (lift * turned);
    gl_Position = dropped ? vec4(2.0, 2.0, 2.0, 1.0) : treeProject(world.xyz);
#endif
}

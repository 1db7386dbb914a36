// The complete forest's trees: the shipped trunk, branch and leaf meshes
// placed by the draw's model matrix (a turn, a scale and the tree's spot),
// all of a tree swaying together from the root up so the leaves stay on
// their branches. Vertex buffer 4 holds, for the leaves, one identity per
// vertex (the same for every vertex of a leaf card, so a card flutters as
// one), and for trunk and branches the wind-driven branch records, whose
// leaf deflection makes the outer wood shiver with the gusts. Instance data:
// (leaves, instance, scale, part). In the camera pass the light is worked
// out here, per vertex, leaving the pixels their texture and the shadow.
// Shared with the shadow pass (TREE_SHADOW_PASS).

#define TREE_FRAME_BINDING 1
#define TREE_FRAME_BLOCK TreeCompleteFrame
#include "tree_world_common.glsl"
#include "tree_world_mesh_inputs.glsl"

layout(std430, binding = 4) readonly buffer TreeCompleteMotion { float motionWords[]; };

layout(location = 2) out vec2 coordinate;
layout(location = 3) out vec2 identity;   // card identity (leaves), instance
#ifndef TREE_SHADOW_PASS
#include "tree_world_shadow_lookup.glsl"
layout(location = 0) out vec4 sunLight;   // the sun's light before the shadow; w: haze
layout(location = 1) out vec3 ambientLight;
layout(location = 4) out vec3 shadowCoord;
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
    world.xyz += treeMeshSway(local, height, 2.399963 * instance, 0.035);

    if (leaves) {
        float id = gl_VertexID < motionWords.length() ? motionWords[gl_VertexID] : 0.0;
        identity = vec2(id, instance);
        // Each card flutters out of step with the next, harder with the kick and the flutter drive.
        float flutter = (0.25 + tree.motion[0].z + 0.6 * tree.motion[2].y) * treeWindOn();
        float phase = 6.2831853 * id;
        world.xyz += vec3(sin(7.3 * treeTime() + phase), 0.6 * sin(9.1 * treeTime() + 2.0 * phase),
                          cos(6.1 * treeTime() + phase)) * (0.02 * flutter * scale);
    } else {
        identity = vec2(0.0, instance);
        float shiver = treeBranchShiver(int(instance), clamp(local.y * 0.2, 0.0, 1.0));
        world.xyz += vec3(0.7, 0.0, 0.4) * shiver * height * height * 0.02;
    }
    world.y += treeGroundHeight(modelMatrix[3].xz);
    coordinate = meshCoordinate;
#ifdef TREE_SHADOW_PASS
    gl_Position = treeShadowProject(world.xyz);
#else
    vec3 n = normalize(mat3(modelMatrix) * meshNormal);
    // A leaf card is lit on the face the camera sees, and by the sun through it from behind.
    if (leaves && dot(n, treeCamera() - world.xyz) < 0.0) n = -n;
    vec3 through = leaves ? tree.lanes[6].xyz * (max(dot(-n, treeSun()), 0.0) * tree.lanes[4].w * 0.5) : vec3(0.0);
    sunLight = vec4(treeSunLight(n) + through, treeHazeAt(world.xyz));
    ambientLight = treeAmbientLight(n);
    shadowCoord = treeShadowCoord(world.xyz);
    gl_Position = treeProject(world.xyz);
#endif
}

// A branch tube from its record: radialSides sides in two sections along the
// segment (radialSides × 12 indices), tapering from the start radius to the
// end radius. Every branch is drawn by one indexed draw of radialSides × 12
// indices per branch, branch after branch: the software rasteriser runs each
// instance of an instanced draw as a draw of its own. Shared by the branch
// pass and its shadow pass (TREE_SHADOW_PASS).

#define TREE_FRAME_BINDING 1
#define TREE_FRAME_BLOCK TreeBranchFrame
#include "tree_world_common.glsl"

layout(std430, binding = 0) readonly buffer TreeBranches { TreeBranch branches[]; };

layout(location = 3) out vec2 barkCoordinate;
#ifndef TREE_SHADOW_PASS
#include "tree_world_shadow_lookup.glsl"
// Lit per vertex: the pixels keep the bark's furrows and the shadow.
layout(location = 0) out vec3 sunLight;
layout(location = 1) out vec3 ambientLight;
// A colour per species, paler on young twigs; w: the branch's seed. The
// same at every corner of a branch's triangles, so flat: llvmpipe sets up
// every other value for every triangle and interpolates it at every pixel.
layout(location = 2) flat out vec4 barkColour;
layout(location = 4) out vec3 shadowCoord;
// With sourced materials 1: handed on flat, as llvmpipe pays for every read of
// the frame block at every pixel.
layout(location = 5) flat out float sourcedShare;
#endif

void main()
{
    // The draw's indices name ring vertices: 12 × sides a branch, of which
    // the three rings of sides + 1 (the last repeats the first, for the bark's
    // wrap) are used.
    int sides = max(int(tree.counts.x), 3);
    int perBranch = 12 * sides;
    TreeBranch branch = branches[gl_VertexID / perBranch];
    int local = gl_VertexID % perBranch;
    int ring = local / (sides + 1);
    int side = local % (sides + 1);
    float t = float(ring) * 0.5;

    vec3 start = treeGrown(branch.startAndRadius.xyz);
    vec3 end = treeGrown(branch.endAndRadius.xyz);
    vec3 axis = end - start;
    float len = max(length(axis), 1.0e-5);
    vec3 along = axis / len;
    vec3 helper = abs(along.y) < 0.9 ? vec3(0.0, 1.0, 0.0) : vec3(1.0, 0.0, 0.0);
    vec3 u = normalize(cross(along, helper));
    vec3 v = cross(along, u);
    float angle = 2.0 * TREE_PI * float(side) / float(sides);
    vec3 around = cos(angle) * u + sin(angle) * v;
    float radius = mix(branch.startAndRadius.w, branch.endAndRadius.w, t) * treeScale();
    // Twigs overlap their parent a little so joints stay closed as they bend.
    vec3 centre = start + axis * t - along * (radius * 0.5 * (1.0 - t));
    vec3 worldPosition = centre + around * radius;
    barkCoordinate = vec2(float(side) / float(sides), t * len * 4.0);
#ifdef TREE_SHADOW_PASS
    gl_Position = treeShadowProject(worldPosition);
#else
    int species = int(branch.material.x + 0.5);
    vec3 bark = species == 0 ? vec3(0.2, 0.14, 0.1)
              : species == 1 ? vec3(0.26, 0.2, 0.14)
              : species == 2 ? vec3(0.32, 0.3, 0.28)
                             : vec3(0.18, 0.15, 0.12);
    barkColour = vec4(mix(bark, vec3(0.3, 0.28, 0.16), 0.12 * branch.material.y), branch.material.z);
    sunLight = treeSunLight(around);
    ambientLight = treeAmbientLight(around);
    shadowCoord = treeShadowCoord(worldPosition);
    sourcedShare = tree.motion[1].z;
    gl_Position = treeProject(worldPosition);
#endif
}
